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

#include "platform/ansi.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/sqlite_registry_store.h"

namespace vantorel {

namespace {

// The text a fresh Windows puts into its two start-up files.
constexpr char kWinIni[] =
    "; for 16-bit app support\r\n"
    "[fonts]\r\n"
    "[extensions]\r\n"
    "[mci extensions]\r\n"
    "[files]\r\n"
    "[Mail]\r\n"
    "MAPI=1\r\n";

constexpr char kSystemIni[] =
    "; for 16-bit app support\r\n"
    "[386Enh]\r\n"
    "woafont=dosapp.fon\r\n"
    "EGA80WOA.FON=EGA80WOA.FON\r\n"
    "EGA40WOA.FON=EGA40WOA.FON\r\n"
    "CGA80WOA.FON=CGA80WOA.FON\r\n"
    "CGA40WOA.FON=CGA40WOA.FON\r\n"
    "\r\n"
    "[drivers]\r\n"
    "wave=mmdrv.dll\r\n"
    "timer=timer.drv\r\n"
    "\r\n"
    "[mci]\r\n";

struct SeedKey {
  Root root;
  const char* path;
};

constexpr SeedKey kSeedKeys[] = {
    {Root::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {Root::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {Root::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {Root::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
    {Root::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
    {Root::kUsers, ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {Root::kUsers, ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {Root::kUsers, ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {Root::kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {Root::kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {Root::kCurrentUser, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices"},
};

// The autostart places beyond the built-in keys that the shipped control list watches, with the
// values a fresh Windows holds in them, so that their entries bind on a new machine. A machine
// made before these were seeded gets them once (see kSeedLevel).
struct SeedValue {
  const char* name;
  uint32_t type;
  const char* text;  // REG_SZ / REG_EXPAND_SZ text; for REG_DWORD the number in decimal
};

struct SeedPlace {
  Root root;
  const char* path;
  std::vector<SeedValue> values;
};

const std::vector<SeedPlace>& AutostartPlaces() {
  static const std::vector<SeedPlace> places = {
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
       {}},
      {Root::kCurrentUser,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
       {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
       {{"Userinit", kRegSz, "C:\\Windows\\system32\\userinit.exe,"},
        {"Shell", kRegSz, "explorer.exe"}}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Command Processor",
       {{"CompletionChar", kRegDword, "64"},
        {"DefaultColor", kRegDword, "0"},
        {"EnableExtensions", kRegDword, "1"},
        {"PathCompletionChar", kRegDword, "64"}}},
      {Root::kCurrentUser,
       "Software\\Microsoft\\Command Processor",
       {{"CompletionChar", kRegDword, "64"},
        {"DefaultColor", kRegDword, "0"},
        {"EnableExtensions", kRegDword, "1"},
        {"PathCompletionChar", kRegDword, "64"}}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
       {{"Common AppData", kRegExpandSz, "%ProgramData%"},
        {"Common Desktop", kRegExpandSz, "%PUBLIC%\\Desktop"},
        {"Common Documents", kRegExpandSz, "%PUBLIC%\\Documents"},
        {"Common Programs", kRegExpandSz,
         "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"Common Start Menu", kRegExpandSz, "%ProgramData%\\Microsoft\\Windows\\Start Menu"},
        {"Common Startup", kRegExpandSz,
         "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {"Common Templates", kRegExpandSz, "%ProgramData%\\Microsoft\\Windows\\Templates"}}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
       {{"Common AppData", kRegSz, "C:\\ProgramData"},
        {"Common Desktop", kRegSz, "C:\\Users\\Public\\Desktop"},
        {"Common Documents", kRegSz, "C:\\Users\\Public\\Documents"},
        {"Common Programs", kRegSz, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"Common Start Menu", kRegSz, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
        {"Common Startup", kRegSz,
         "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {"Common Templates", kRegSz, "C:\\ProgramData\\Microsoft\\Windows\\Templates"}}},
      {Root::kCurrentUser,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
       {{"AppData", kRegExpandSz, "%USERPROFILE%\\AppData\\Roaming"},
        {"Desktop", kRegExpandSz, "%USERPROFILE%\\Desktop"},
        {"Favorites", kRegExpandSz, "%USERPROFILE%\\Favorites"},
        {"Local AppData", kRegExpandSz, "%USERPROFILE%\\AppData\\Local"},
        {"My Music", kRegExpandSz, "%USERPROFILE%\\Music"},
        {"My Pictures", kRegExpandSz, "%USERPROFILE%\\Pictures"},
        {"My Video", kRegExpandSz, "%USERPROFILE%\\Videos"},
        {"Personal", kRegExpandSz, "%USERPROFILE%\\Documents"},
        {"Programs", kRegExpandSz,
         "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"Start Menu", kRegExpandSz,
         "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
        {"Startup", kRegExpandSz,
         "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {"Templates", kRegExpandSz,
         "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Templates"}}},
      {Root::kCurrentUser,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
       {{"AppData", kRegSz, "C:\\Users\\User\\AppData\\Roaming"},
        {"Desktop", kRegSz, "C:\\Users\\User\\Desktop"},
        {"Favorites", kRegSz, "C:\\Users\\User\\Favorites"},
        {"Local AppData", kRegSz, "C:\\Users\\User\\AppData\\Local"},
        {"My Music", kRegSz, "C:\\Users\\User\\Music"},
        {"My Pictures", kRegSz, "C:\\Users\\User\\Pictures"},
        {"My Video", kRegSz, "C:\\Users\\User\\Videos"},
        {"Personal", kRegSz, "C:\\Users\\User\\Documents"},
        {"Programs", kRegSz,
         "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"Start Menu", kRegSz, "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
        {"Startup", kRegSz,
         "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {"Templates", kRegSz, "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Templates"}}},
      {Root::kCurrentUser,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
       {{"Device", kRegSz, "Generic / Text Only,winspool,LPT1:"},
        {"DeviceNotSelectedTimeout", kRegSz, "15"},
        {"TransmissionRetryTimeout", kRegSz, "90"}}},
  };
  return places;
}

// How far a machine folder is seeded, kept in the file kSeedLevelFile: 1 the built-in autostart
// keys and the printer, 2 also the autostart places above. A folder without the file was made
// by a build before the file existed, so it is at level 1.
constexpr int kSeedLevel = 2;
constexpr char kSeedLevelFile[] = "seed_level";

std::string SeedData(const SeedValue& value) {
  if (value.type == kRegDword) {
    const uint32_t n = static_cast<uint32_t>(std::stoul(value.text));
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return data;
  }
  std::string data(value.text);
  data.push_back('\0');
  return data;
}

// Creates the place when it is missing, with its fresh values; a place that exists already is left
// exactly as it is. Part of the caller's transaction.
StoreStatus SeedOnePlace(RegistryStore& store, const SeedPlace& place) {
  KeyId id = 0;
  if (store.FindKey(RootKeyId(place.root), place.path, &id).ok()) return StoreStatus{};
  StoreStatus status = store.CreateKey(RootKeyId(place.root), place.path, &id);
  for (size_t i = 0; status.ok() && i < place.values.size(); ++i) {
    const SeedValue& value = place.values[i];
    status = store.SetValue(id, value.name, value.type, SeedData(value));
  }
  return status;
}

StoreStatus SeedAutostartPlaces(RegistryStore& store) {
  for (const SeedPlace& place : AutostartPlaces()) {
    StoreStatus status = SeedOnePlace(store, place);
    if (!status.ok()) return status;
  }
  return StoreStatus{};
}

// Adds the missing places to a machine made by an earlier build, each in a transaction of its own.
// A place that cannot be made (the user made its root read-only, say) is skipped, so the machine
// still opens; false then, and the next use tries again.
bool UpgradeAutostartPlaces(RegistryStore& store) {
  bool complete = true;
  for (const SeedPlace& place : AutostartPlaces()) {
    StoreStatus status = store.Begin();
    if (status.ok()) status = SeedOnePlace(store, place);
    if (status.ok()) status = store.Commit();
    if (!status.ok()) {
      store.Rollback();
      complete = false;
    }
  }
  return complete;
}

int ReadSeedLevel(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 1;
  int level = 1;
  if (std::fscanf(file, "%d", &level) != 1) level = 1;
  std::fclose(file);
  return level;
}

// Replaces the level file; a failure only means the next use seeds the missing places again,
// which changes nothing that exists.
void WriteSeedLevel(const std::string& path, int level) {
  const std::string fresh = path + ".tmp";
  FILE* file = std::fopen(fresh.c_str(), "wb");
  if (file == nullptr) return;
  const bool written = std::fprintf(file, "%d\n", level) > 0;
  if (std::fclose(file) == 0 && written) {
    std::rename(fresh.c_str(), path.c_str());
  } else {
    std::remove(fresh.c_str());
  }
}

constexpr char kDevicesPath[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices";
constexpr char kPrinterName[] = "Generic / Text Only";
constexpr char kPrinterPort[] = "winspool,LPT1:";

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
    if (mkdir(done.c_str(), 0755) == 0) continue;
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
    throw EInOutError::FromErrno(errno, "cannot create '" + path + "'");
  }
  std::string_view rest(text);
  while (!rest.empty()) {
    ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      close(fd);
      throw EInOutError::FromErrno(err, "cannot write '" + path + "'");
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (close(fd) != 0) throw EInOutError::FromErrno(errno, "cannot write '" + path + "'");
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

Machine::Machine(const std::string& folder) : folder_(folder) {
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
    WriteNewFile(WindowsDir() + "/win.ini", kWinIni);
    WriteNewFile(WindowsDir() + "/system.ini", kSystemIni);
    WriteSeedLevel(level_file, kSeedLevel);
  } else if (ReadSeedLevel(level_file) < kSeedLevel) {
    // Made by an earlier build: the places seeded since then are added where they are missing,
    // once, so that a place the user deletes afterwards stays deleted.
    if (UpgradeAutostartPlaces(*store_)) WriteSeedLevel(level_file, kSeedLevel);
  }
}

Machine::~Machine() = default;

std::string Machine::RegistryPath() const { return folder_ + "/registry.db"; }

std::string Machine::WindowsDir() const { return folder_ + "/drive_c/windows"; }

std::optional<std::string> Machine::MapWindowsPath(const std::string& windows_path) const {
  if (windows_path.size() < 2 || windows_path[1] != ':') return std::nullopt;
  char letter = windows_path[0];
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter < 'a' || letter > 'z') return std::nullopt;
  std::string result = folder_ + "/dosdevices/" + letter + ":";
  if (!Exists(result)) return std::nullopt;

  // Components as Windows reads them: either separator, empty parts and "." skipped, ".." going
  // up (never above the drive's root).
  // The path ends at its first NUL, as Windows reads it: the file system would cut it there too,
  // after the checks below, and could then be handed a ".." they never saw.
  std::vector<std::string> parts;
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
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(AnsiToUtf8(part));
  }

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
  std::optional<std::string> path = MapWindowsPath(windows_path);
  if (!path) return false;
  struct stat st;
  return stat(path->c_str(), &st) == 0;
}

StoreStatus SeedRegistry(RegistryStore& store) {
  StoreStatus status = store.Begin();
  if (!status.ok()) return status;
  for (const SeedKey& seed : kSeedKeys) {
    KeyId id = 0;
    if (store.FindKey(RootKeyId(seed.root), seed.path, &id).ok()) continue;
    status = store.CreateKey(RootKeyId(seed.root), seed.path, &id);
    if (!status.ok()) {
      store.Rollback();
      return status;
    }
  }
  status = SeedAutostartPlaces(store);
  if (!status.ok()) {
    store.Rollback();
    return status;
  }
  KeyId devices = 0;
  status = store.FindKey(RootKeyId(Root::kCurrentUser), kDevicesPath, &devices);
  RegValue existing;
  if (status.ok() && !store.GetValue(devices, kPrinterName, &existing).ok()) {
    std::string data(kPrinterPort);
    data.push_back('\0');
    status = store.SetValue(devices, kPrinterName, kRegSz, data);
  }
  if (!status.ok()) {
    store.Rollback();
    return status;
  }
  return store.Commit();
}

}  // namespace vantorel
