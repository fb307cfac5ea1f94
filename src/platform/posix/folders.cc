// The program's and the user's folders; see folders.h.
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vantorel {

std::string HomeFolder() {
  if (const char* env = getenv("HOME"); env != nullptr && *env != '\0') return env;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return std::string();
}

std::string UserStateFolder() {
  const char* state_home = getenv("XDG_STATE_HOME");
  // The XDG rules say a relative path there is to be ignored.
  if (state_home != nullptr && state_home[0] == '/') return state_home;
  return HomeFolder() + "/.local/state";
}

std::string ProgramFileFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string file(buffer.data(), static_cast<size_t>(n));
      const size_t slash = file.rfind('/');
      if (slash == std::string::npos) return std::string();
      return slash == 0 ? std::string("/") : file.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolderPath(const std::string& path) {
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string done = path.substr(0, next);
    pos = next + 1;
    if (done.empty()) continue;
    if (mkdir(done.c_str(), 0755) == 0) continue;
    if (errno == EEXIST && IsFolder(done)) continue;
    if (errno == EEXIST) errno = ENOTDIR;
    return false;
  }
  return true;
}

}  // namespace vantorel
