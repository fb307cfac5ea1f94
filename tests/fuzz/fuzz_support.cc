// Helpers of the fuzz targets; see fuzz_support.h.
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vantorel::fuzz {

namespace {

std::string MakeScratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vantorel-fuzz-XXXXXX";
  // mkdtemp fills in the X's within this very buffer, so the string returned below names the
  // folder it made.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

void RemoveScratch() {
  // With an error code, remove_all reports a failure here instead of throwing, which would
  // terminate the process inside an exit handler.
  std::error_code ignored;
  std::filesystem::remove_all(ScratchFolder(), ignored);
}

// Never destroyed, so that it is still there when the exit handler removes the folder.
const std::string* scratch = nullptr;

}  // namespace

const std::string& ScratchFolder() {
  if (scratch == nullptr) {
    scratch = new std::string(MakeScratch());
    std::atexit(RemoveScratch);
  }
  return *scratch;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so the check after it also catches a write that fails only
  // then.
  out.close();
  Check(static_cast<bool>(out), "cannot write the scratch file " + path);
}

std::vector<std::string> SplitInput(std::string_view bytes, size_t max_parts) {
  std::vector<std::string> parts;
  // With max_parts 3, "a\xffb\xffc\xffd" gives "a", "b" and "c\xffd"; empty input still gives one
  // empty part, so parts[0] exists.
  while (parts.size() + 1 < max_parts) {
    size_t cut = bytes.find('\xff');
    if (cut == std::string_view::npos) break;
    parts.emplace_back(bytes.substr(0, cut));
    bytes.remove_prefix(cut + 1);
  }
  parts.emplace_back(bytes);
  return parts;
}

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "PROPERTY FAILED: %s\n", what.c_str());
  // abort runs no atexit handlers, so the scratch folder outlives a failed check.
  std::abort();
}

}  // namespace vantorel::fuzz
