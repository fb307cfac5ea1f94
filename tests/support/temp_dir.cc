// A temporary folder for one test; see temp_dir.h.
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace vantorel {

TempDir::TempDir() {
  namespace fs = std::filesystem;
  const char* env = std::getenv("TMPDIR");
  std::error_code ec;
  std::string base = (env != nullptr && *env != '\0') ? env : fs::temp_directory_path(ec).string();
  if (base.empty()) base = "/tmp";
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  // A name no other test process picks: create_directory fails on a folder that exists.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "vantorel-test-%08x", static_cast<unsigned>(random()));
    std::string path = base + "/" + name;
    if (fs::create_directory(path, ec)) {
      path_ = path;
      return;
    }
    if (ec) break;
  }
  std::fprintf(stderr, "TempDir: cannot make a folder below %s: %s\n", base.c_str(),
               ec.message().c_str());
  std::abort();
}

TempDir::~TempDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // A test may have taken rights away inside the folder; give them back so that removal works.
  auto options = fs::directory_options::skip_permission_denied;
  for (auto it = fs::recursive_directory_iterator(path_, options, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ec);
}

}  // namespace vantorel
