// The machine on Windows. Machine("") is the running system: the real registry, the Windows
// folder that GetWindowsDirectoryW answers, and Windows paths used as they are. A machine with a
// folder is a private machine that never touches the system's own keys (tests make these in
// temporary folders): its registry is a tree of its own below
// HKEY_CURRENT_USER\Software\Vantorel machines\<a name made from the folder's path>, its Windows
// folder is <folder>\drive_c\windows with fresh win.ini and system.ini, its drive C is
// <folder>\drive_c (no other drive letter is mapped), and <folder>\registry.key
// names its tree. Without that file the machine counts as new: whatever an older machine of the
// same folder left in its tree is removed before the tree is seeded.
#include "platform/machine.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/errors.h"
#include "platform/machine_seed.h"
#include "platform/text_lines.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_registry_store.h"

namespace vantorel {

namespace {

constexpr char kPrivateTrees[] = "Software\\Vantorel machines\\";

bool Exists(const std::string& path) {
  return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes the folder and those above it. Throws naming the folder that could not be made.
void MakeFolders(const std::string& path) {
  for (size_t pos = 0; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '\\' && path[pos] != '/') continue;
    const std::string done = path.substr(0, pos);
    // "C:" and "\\server\share" name no folder that could be made.
    if (done.empty() || done.back() == ':' || done.back() == '\\' || IsDirectory(done)) continue;
    if (done.rfind("\\\\", 0) == 0 && done.find('\\', 2) == std::string::npos) continue;
    if (CreateDirectoryW(WidePath(done).c_str(), nullptr)) continue;
    DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS && IsDirectory(done)) continue;
    if (err == ERROR_ALREADY_EXISTS) err = ERROR_DIRECTORY;
    throw FileErrorFromWin32(err, "cannot create the machine folder '" + done + "'");
  }
}

// Writes a file only when there is none yet (binary: the text carries its own CR LF).
void WriteNewFile(const std::string& path, std::string_view text) {
  HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return;
    throw FileErrorFromWin32(err, FileDoing::kCreating, path);
  }
  DWORD written = 0;
  const bool ok =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  const DWORD err = ok ? 0 : GetLastError();
  CloseHandle(file);
  if (!ok) throw FileErrorFromWin32(err, FileDoing::kWriting, path);
}

// A key name for the folder's tree: the folder's path does not fit the key name rules (length,
// backslashes), its hash does.
std::string TreeFor(const std::string& folder) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : folder) {
    char folded = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (folded == '/') folded = '\\';
    hash = (hash ^ static_cast<unsigned char>(folded)) * 1099511628211ull;
  }
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(kPrivateTrees) + name;
}

bool IsDrivePath(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char letter = path[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

std::string Machine::DefaultFolder() {
  const char* machine = std::getenv("VANTOREL_MACHINE");
  if (machine != nullptr && *machine != '\0') return machine;
  return std::string();  // the running system
}

namespace {

// Opens (and on first use seeds) the private machine of `machine`, whose folder is not empty.
std::unique_ptr<Win32RegistryStore> OpenPrivateMachine(const Machine& machine) {
  MakeFolders(machine.WindowsDir());
  const std::string tree = TreeFor(machine.folder());
  bool fresh = !Exists(machine.RegistryPath());
  if (fresh) {
    StoreStatus status = Win32RegistryStore::DeletePrivateTree(tree);
    if (!status.ok()) throw EInOutError(status.message);
  }
  StoreStatus status;
  std::unique_ptr<Win32RegistryStore> store = Win32RegistryStore::OpenPrivate(tree, &status);
  if (!status.ok()) throw EInOutError(status.message);
  if (!fresh) {
    fresh = true;
    for (int i = 0; i < kRootCount && fresh; ++i) {
      std::vector<std::string> names;
      store->ListSubkeys(RootKeyId(static_cast<Root>(i)), &names);
      fresh = names.empty();
    }
  }
  if (fresh) {
    status = SeedRegistry(*store);
    if (!status.ok()) throw EInOutError(status.message);
    WriteNewFile(machine.WindowsDir() + "\\win.ini", kFreshWinIni);
    WriteNewFile(machine.WindowsDir() + "\\system.ini", kFreshSystemIni);
    WriteNewFile(machine.RegistryPath(),
                 std::string(RootFullName(Root::kCurrentUser)) + "\\" + tree + "\r\n");
  }
  return store;
}

}  // namespace

Machine::Machine(const std::string& folder, const StoreFront& front) : folder_(folder) {
  while (folder_.size() > 3 && (folder_.back() == '\\' || folder_.back() == '/')) {
    folder_.pop_back();
  }
  store_ = folder_.empty() ? Win32RegistryStore::OpenSystem() : OpenPrivateMachine(*this);
  if (front) front_ = front(*store_);
}

Machine::~Machine() = default;

std::unique_ptr<RegistryStore> Machine::OpenConnection(StoreStatus* status) const {
  *status = StoreStatus::Ok();
  if (folder_.empty()) return Win32RegistryStore::OpenSystem();
  return Win32RegistryStore::OpenPrivate(TreeFor(folder_), status);
}

std::string Machine::RegistryPath() const {
  return folder_.empty() ? std::string() : folder_ + "\\registry.key";
}

std::string Machine::WindowsDir() const {
  if (!folder_.empty()) return folder_ + "\\drive_c\\windows";
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const UINT length = GetWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length == 0) return "C:\\Windows";
    if (length < buffer.size()) return WideToUtf8(std::wstring_view(buffer.data(), length));
    buffer.resize(length + 1);
  }
}

std::optional<std::string> Machine::MapWindowsPath(const std::string& windows_path) const {
  if (!IsDrivePath(windows_path)) return std::nullopt;
  if (folder_.empty()) return windows_path;
  // A private machine has a drive C of its own, as the stand-in machine has; no other drive.
  if (windows_path[0] != 'c' && windows_path[0] != 'C') return std::nullopt;
  // Components as Windows reads them: either separator, empty parts and "." skipped, ".." going
  // up, never above the drive's root.
  std::vector<std::string> parts;
  size_t start = 2;
  while (start <= windows_path.size()) {
    size_t end = windows_path.find_first_of("\\/", start);
    if (end == std::string::npos) end = windows_path.size();
    const std::string part = windows_path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string mapped = folder_ + "\\drive_c";
  for (const std::string& part : parts) mapped += "\\" + part;
  return mapped;
}

bool Machine::WindowsPathExists(const std::string& windows_path) const {
  const std::optional<std::string> path = MapWindowsPath(windows_path);
  return path.has_value() && Exists(*path);
}

}  // namespace vantorel
