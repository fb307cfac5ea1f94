// The stand-in machine folder: finding it, making and seeding it, and mapping Windows paths onto
// its drives. See machine.h.
#include "platform/machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/machine_seed.h"
#include "platform/posix/sqlite_registry_store.h"
#include "platform/unicode.h"

namespace vantorel {

namespace {
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p. Throws naming the folder that could not be made.
void MakeFolders(const std::string& path) {
  std::string done;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    done = path.substr(0, next);
    pos = next + 1;
    if (done.empty() || done.back() == '/') continue;
    // Owner only: the machine holds the user's registry, settings included.
    if (mkdir(done.c_str(), 0700) == 0) continue;
    int err = errno;
    if (err == EEXIST && IsDirectory(done)) continue;
    if (err == EEXIST) err = ENOTDIR;
    throw EInOutError::FromErrno(err, "cannot create the machine folder '" + done + "'");
  }
}

// Writes a file only when there is none yet; a file the user edited is never replaced.
void WriteNewFile(const std::string& path, const char* text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return;
    throw EInOutError::FromErrno(errno, FileDoing::kCreating, path);
  }
  std::string_view rest(text);
  while (!rest.empty()) {
    ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      close(fd);
      throw EInOutError::FromErrno(err, FileDoing::kWriting, path);
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (close(fd) != 0) throw EInOutError::FromErrno(errno, FileDoing::kWriting, path);
}

// The entry of `dir` whose name equals `name` without regard to ASCII case; the exact name wins.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name) {
  if (Exists(dir + "/" + name)) return name;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(d)) {
    if (EqualsNoCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::string Machine::DefaultFolder() {
  const char* machine = getenv("VANTOREL_MACHINE");
  if (machine != nullptr && *machine != '\0') return machine;
  const char* data_home = getenv("XDG_DATA_HOME");
  // The XDG rules say a relative XDG_DATA_HOME is to be ignored.
  if (data_home != nullptr && data_home[0] == '/') {
    return std::string(data_home) + "/vantorel/machine";
  }
  return HomeFolder() + "/.local/share/vantorel/machine";
}

Machine::Machine(const std::string& folder, const StoreFront& front) : folder_(folder) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  if (folder_.empty()) throw EInOutError("Invalid filename: the machine folder is empty");

  // The tree is made whenever a part of it is missing; the seeds (keys, INI files) only when the
  // registry itself is new, so that what the user deleted on purpose stays deleted.
  MakeFolders(WindowsDir());
  MakeFolders(folder_ + "/dosdevices");
  std::string drive_c = folder_ + "/dosdevices/c:";
  if (!Exists(drive_c) && symlink("../drive_c", drive_c.c_str()) != 0 && errno != EEXIST) {
    throw EInOutError::FromErrno(errno, "cannot link drive C: at '" + drive_c + "'");
  }

  bool fresh = !Exists(RegistryPath());
  StoreStatus status;
  store_ = SqliteRegistryStore::Open(RegistryPath(), &status);
  if (!status.ok()) throw EInOutError(status.message);
  // A store without a single key (its first seeding failed halfway) counts as new as well.
  if (!fresh) {
    fresh = true;
    for (int i = 0; i < kRootCount && fresh; ++i) {
      std::vector<std::string> names;
      store_->ListSubkeys(RootKeyId(static_cast<Root>(i)), &names);
      fresh = names.empty();
    }
  }
  const std::string level_file = folder_ + "/" + kSeedLevelFile;
  if (fresh) {
    status = SeedRegistry(*store_);
    if (!status.ok()) throw EInOutError(status.message);
    WriteNewFile(WindowsDir() + "/win.ini", kFreshWinIni);
    WriteNewFile(WindowsDir() + "/system.ini", kFreshSystemIni);
    WriteSeedLevel(level_file, kSeedLevel);
  } else if (ReadSeedLevel(level_file) < kSeedLevel) {
    // Made by an earlier build: the places seeded since then are added where they are missing,
    // once, so that a place the user deletes afterwards stays deleted.
    if (UpgradeAutostartPlaces(*store_)) WriteSeedLevel(level_file, kSeedLevel);
  }
  if (front) front_ = front(*store_);
}

Machine::~Machine() = default;

std::unique_ptr<RegistryStore> Machine::OpenConnection(StoreStatus* status) const {
  return SqliteRegistryStore::Open(RegistryPath(), status);
}

std::string Machine::RegistryPath() const { return folder_ + "/registry.db"; }

std::string Machine::WindowsDir() const { return folder_ + "/drive_c/windows"; }

namespace {

// The drive letter (lower case) and the components of a Windows path; false when it names no drive.
bool SplitWindowsPath(const std::string& windows_path, char* letter,
                      std::vector<std::string>* parts) {
  if (windows_path.size() < 2 || windows_path[1] != ':') return false;
  *letter = windows_path[0];
  if (*letter >= 'A' && *letter <= 'Z') *letter = static_cast<char>(*letter - 'A' + 'a');
  if (*letter < 'a' || *letter > 'z') return false;

  // Components as Windows reads them: either separator, empty parts and "." skipped, ".." going
  // up (never above the drive's root).
  // The path ends at its first NUL, as Windows reads it: the file system would cut it there too,
  // after the checks below, and could then be handed a ".." they never saw.
  std::string_view rest(windows_path);
  rest = rest.substr(0, rest.find('\0'));
  rest.remove_prefix(2);
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    parts->emplace_back(part);
  }
  return true;
}

}  // namespace

std::optional<std::string> Machine::MapWindowsPath(const std::string& windows_path) const {
  char letter = 0;
  std::vector<std::string> parts;
  if (!SplitWindowsPath(windows_path, &letter, &parts)) return std::nullopt;
  std::string result = folder_ + "/dosdevices/" + letter + ":";
  if (!Exists(result)) return std::nullopt;

  bool matching = true;  // the folder so far exists, so its entries can be compared
  for (const std::string& part : parts) {
    std::optional<std::string> real;
    if (matching) real = FindEntry(result, part);
    if (!real) matching = false;
    result += "/" + (real ? *real : part);
  }
  return result;
}

bool Machine::WindowsPathExists(const std::string& windows_path) const {
  // The path as written is what names the file nearly always: one look, and the search without
  // regard to case only when that finds nothing. Where the written names exist, the search would
  // take exactly them (the exact name wins), so the answer is the same.
  char letter = 0;
  std::vector<std::string> parts;
  if (!SplitWindowsPath(windows_path, &letter, &parts)) return false;
  std::string direct = folder_ + "/dosdevices/" + letter + ":";
  for (const std::string& part : parts) direct += "/" + part;
  struct stat st;
  if (stat(direct.c_str(), &st) == 0) return true;
  std::optional<std::string> path = MapWindowsPath(windows_path);
  if (!path) return false;
  return stat(path->c_str(), &st) == 0;
}

}  // namespace vantorel
