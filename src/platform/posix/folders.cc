// The program's and the user's folders; see folders.h.
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

std::string UserDataFolder() {
  const char* data_home = getenv("XDG_DATA_HOME");
  // The XDG rules say a relative path there is to be ignored.
  if (data_home != nullptr && data_home[0] == '/') return data_home;
  return HomeFolder() + "/.local/share";
}

namespace {

std::string Failure(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// Copies `from` to `to` through a file beside `to`, so that `to` is either missing or whole.
bool CopyFile(const std::string& from, const std::string& to, std::string* error) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = Failure("cannot read", from, errno);
    return false;
  }
  const std::string temp = to + ".new";
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    *error = Failure("cannot make", temp, errno);
    close(in);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = Failure("cannot read", from, errno);
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        *error = Failure("cannot write", temp, errno);
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  close(in);
  if (ok && fsync(out) != 0) {
    *error = Failure("cannot write", temp, errno);
    ok = false;
  }
  if (close(out) != 0 && ok) {
    *error = Failure("cannot write", temp, errno);
    ok = false;
  }
  if (ok && rename(temp.c_str(), to.c_str()) != 0) {
    *error = Failure("cannot make", to, errno);
    ok = false;
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

// The files the program writes as it runs, beside its data: the journal ("vantlog.log", its older
// "vantlog.1.log") and the event files.
bool IsRunFile(const std::string& name) {
  auto ends_with = [&](const char* end) {
    const size_t n = std::strlen(end);
    return name.size() >= n && name.compare(name.size() - n, n, end) == 0;
  };
  return ends_with(".log") || ends_with(".jsonl");
}

}  // namespace

bool FillUserProgramFolder(const std::string& installed, const std::string& own,
                           const std::vector<std::string>& copied, std::string* error) {
  if (!MakeFolderPath(own)) {
    *error = Failure("cannot make the folder", own, errno);
    return false;
  }
  DIR* dir = opendir(installed.c_str());
  if (dir == nullptr) {
    *error = Failure("cannot read the folder", installed, errno);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st;
    if (name == "." || name == "..") continue;
    if (stat((installed + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string from = installed + "/" + name;
    const std::string to = own + "/" + name;
    // What the program writes as it runs (its journal and event files) is the user's own from the
    // start: a link to another user's file (root's journal, when root ran the installed program)
    // would lose every line once that file goes. Such a file is neither linked nor copied, and a
    // link to it is taken away.
    const bool written = IsRunFile(name);
    const bool is_copied = std::find(copied.begin(), copied.end(), name) != copied.end();
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) continue;  // the user's own file
      // A link where the user's own file belongs, or to another file than the shared one, goes;
      // a dangling link to the shared file is the user's too: the file may come back.
      std::vector<char> target(4096);
      const ssize_t n = readlink(to.c_str(), target.data(), target.size() - 1);
      const bool to_shared = n > 0 && std::string(target.data(), static_cast<size_t>(n)) == from;
      if (!written && !is_copied && to_shared) continue;
      if (unlink(to.c_str()) != 0) {
        *error = Failure("cannot replace the link", to, errno);
        return false;
      }
    }
    if (written) continue;
    if (is_copied) {
      if (!CopyFile(from, to, error)) return false;
    } else if (symlink(from.c_str(), to.c_str()) != 0) {
      *error = Failure("cannot make", to, errno);
      return false;
    }
  }
  return true;
}

std::string ProgramFilePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramFileFolder() {
  const std::string file = ProgramFilePath();
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

std::string DesktopAutostartFolder() {
  const char* config_home = getenv("XDG_CONFIG_HOME");
  // The XDG rules say a relative path there is to be ignored.
  if (config_home != nullptr && config_home[0] == '/')
    return std::string(config_home) + "/autostart";
  return HomeFolder() + "/.config/autostart";
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SetWorkingFolder(const std::string& path) { return chdir(path.c_str()) == 0; }

bool MakeFolderPath(const std::string& path) {
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string done = path.substr(0, next);
    pos = next + 1;
    if (done.empty()) continue;
    if (mkdir(done.c_str(), 0700) == 0) continue;  // the user's alone, as what goes in it
    if (errno == EEXIST && IsFolder(done)) continue;
    if (errno == EEXIST) errno = ENOTDIR;
    return false;
  }
  return true;
}

}  // namespace vantorel
