// The registry store on the Windows registry; see win32_registry_store.h for what it promises.
#include "platform/win32/win32_registry_store.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/store_names.h"
#include "platform/unicode.h"
#include "platform/win32/wide.h"

// Deletes the key a handle names, whatever path it is reached by now, and tells a key's full name
// in the kernel's namespace ("\REGISTRY\MACHINE\SOFTWARE\..."), with each name's case as created.
// Windows declares them only in its driver kit headers.
extern "C" LONG NTAPI NtDeleteKey(HANDLE key);
extern "C" LONG NTAPI NtQueryKey(HANDLE key, int information_class, void* information, ULONG length,
                                 ULONG* result_length);

namespace vantorel {

namespace {

// Read and write access as the wrapper opens keys. DELETE is asked for only by a deletion, on a
// handle of its own, so that a user who may change a key but not delete it can still watch and
// fix it.
constexpr REGSAM kWriteAccess = KEY_READ | KEY_WRITE;
constexpr int kKeyNameInformation = 3;
constexpr DWORD kWatchFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
#ifndef REG_NOTIFY_THREAD_AGNOSTIC
#define REG_NOTIFY_THREAD_AGNOSTIC 0x10000000L
#endif
// How often a listing is read again while the key changes under it.
constexpr int kListAttempts = 8;
constexpr LONG kStatusCannotDelete = static_cast<LONG>(0xC0000121);

const HKEY kPredefined[kRootCount] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
                                      HKEY_USERS, HKEY_CURRENT_CONFIG};

std::string Narrow(const wchar_t* wide, size_t length) {
  return WideToUtf8(std::wstring_view(wide, length));
}

// The store's data is the registry's own bytes (UTF-16LE for the string types): it goes through
// unchanged both ways, so that what a scan writes back is exactly what it read.
// The types whose data the system takes as UTF-16 text.
bool IsStringType(uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::string DataFromRegistry(const BYTE* data, DWORD size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::string SystemText(LONG code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result = length > 0 ? Narrow(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.')) {
    result.pop_back();
  }
  if (result.empty()) result = "system error";
  return result;
}

bool IsRoot(KeyId id) {
  return id >= RootKeyId(Root::kClassesRoot) && id < RootKeyId(Root::kClassesRoot) + kRootCount;
}

StoreStatus Fail(StoreCode code, std::string message) { return {code, std::move(message)}; }

StoreStatus KeyGone() { return Fail(StoreCode::kNotFound, "The key no longer exists"); }

// A registry that says its hive cannot be read or written is damaged; everything else is the
// failure of one call.
bool IsDamage(LONG code) {
  return code == ERROR_BADDB || code == ERROR_BADKEY || code == ERROR_CANTOPEN ||
         code == ERROR_CANTREAD || code == ERROR_CANTWRITE || code == ERROR_REGISTRY_CORRUPT ||
         code == ERROR_REGISTRY_IO_FAILED;
}

StoreStatus Failed(LONG code, const std::string& doing) {
  if (code == ERROR_KEY_DELETED) return KeyGone();
  // Denied access is a matter of rights (another user's key, a machine key without administrator
  // rights), not a mark on the key.
  if (code == ERROR_ACCESS_DENIED) {
    return Fail(StoreCode::kAccessDenied, "Access was denied " + doing);
  }
  const std::string text = SystemText(code) + " (error " + std::to_string(code) + ")";
  if (IsDamage(code)) return Fail(StoreCode::kDamaged, "The registry is damaged (" + text + ")");
  return Fail(StoreCode::kIo, "The registry failed " + doing + ": " + text);
}

std::string Join(const std::vector<std::string_view>& parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (!joined.empty()) joined.push_back('\\');
    joined.append(part);
  }
  return joined;
}

// The machine's 32-bit view: "Software\WOW6432Node\<rest>" below HKLM, as the registry editor
// shows it, is "Software\<rest>" in that view; anything else gives nothing.
std::optional<std::string> ThirtyTwoBitPath(const std::vector<std::string_view>& parts) {
  if (parts.size() < 2 || UpperName(parts[0]) != "SOFTWARE" ||
      UpperName(parts[1]) != "WOW6432NODE") {
    return std::nullopt;
  }
  std::string plain(parts[0]);
  for (size_t i = 2; i < parts.size(); ++i) {
    plain.push_back('\\');
    plain.append(parts[i]);
  }
  return plain;
}

// The key's name in the kernel's namespace, with the case each name was created with; empty when
// the system does not tell.
std::wstring KernelName(HKEY key) {
  std::vector<unsigned char> buffer(1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    ULONG needed = 0;
    const LONG status = NtQueryKey(key, kKeyNameInformation, buffer.data(),
                                   static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) {
      ULONG bytes = 0;
      std::memcpy(&bytes, buffer.data(), sizeof bytes);
      bytes = std::min<ULONG>(bytes, static_cast<ULONG>(buffer.size() - sizeof(ULONG)));
      std::wstring name(bytes / sizeof(wchar_t), L'\0');
      std::memcpy(name.data(), buffer.data() + sizeof(ULONG), name.size() * sizeof(wchar_t));
      return name;
    }
    if (needed <= buffer.size()) return std::wstring();
    buffer.resize(needed);
  }
  return std::wstring();
}

struct KeyInfo {
  DWORD subkeys = 0, max_subkey = 0, values = 0, max_value_name = 0, max_data = 0;
  FILETIME written{};
  bool operator==(const KeyInfo& o) const {
    return subkeys == o.subkeys && values == o.values &&
           written.dwLowDateTime == o.written.dwLowDateTime &&
           written.dwHighDateTime == o.written.dwHighDateTime;
  }
};

LONG QueryInfo(HKEY key, KeyInfo* info) {
  return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &info->subkeys, &info->max_subkey,
                          nullptr, &info->values, &info->max_value_name, &info->max_data, nullptr,
                          &info->written);
}

}  // namespace

std::unique_ptr<Win32RegistryStore> Win32RegistryStore::OpenSystem() {
  return OpenSystemConnection(true);
}

std::unique_ptr<Win32RegistryStore> Win32RegistryStore::OpenSystemConnection(bool watching) {
  std::unique_ptr<Win32RegistryStore> store(new Win32RegistryStore());
  store->system_ = true;
  store->watching_ = watching;
  for (int i = 0; i < kRootCount; ++i) {
    HKEY handle = nullptr;
    bool writable = true;
    if (RegOpenKeyExW(kPredefined[i], nullptr, 0, kWriteAccess, &handle) != ERROR_SUCCESS) {
      writable = false;
      if (RegOpenKeyExW(kPredefined[i], nullptr, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        handle = nullptr;
      }
    }
    Key root;
    root.root = static_cast<Root>(i);
    root.owned = handle != nullptr;
    root.handle = handle != nullptr ? handle : kPredefined[i];
    root.writable = writable && handle != nullptr;
    store->ArmKey(root);
    store->keys_[RootKeyId(root.root)] = std::move(root);
    store->AddWatch(store->keys_[RootKeyId(static_cast<Root>(i))].handle);
  }
  return store;
}

std::unique_ptr<Win32RegistryStore> Win32RegistryStore::OpenPrivate(const std::string& tree,
                                                                    StoreStatus* status) {
  return OpenPrivateConnection(tree, true, status);
}

std::unique_ptr<Win32RegistryStore> Win32RegistryStore::OpenPrivateConnection(
    const std::string& tree, bool watching, StoreStatus* status) {
  std::unique_ptr<Win32RegistryStore> store(new Win32RegistryStore());
  store->tree_ = tree;
  store->watching_ = watching;
  *status = StoreStatus::Ok();
  // Another connection (watching false) never makes a private registry where there is none any
  // more: it opens what is there.
  auto open = [watching](HKEY parent, const std::wstring& name, HKEY* key) {
    return watching ? RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, kWriteAccess, nullptr,
                                      key, nullptr)
                    : RegOpenKeyExW(parent, name.c_str(), 0, kWriteAccess, key);
  };
  HKEY top = nullptr;
  LONG rc = open(HKEY_CURRENT_USER, Utf8ToWide(tree), &top);
  if (rc != ERROR_SUCCESS) {
    *status = Failed(rc, "creating the private registry 'HKEY_CURRENT_USER\\" + tree + "'");
    store->unusable_ = *status;
    return store;
  }
  store->AddWatch(top);
  for (int i = 0; i < kRootCount && status->ok(); ++i) {
    Key root;
    root.root = static_cast<Root>(i);
    rc = open(top, Utf8ToWide(RootFullName(root.root)), &root.handle);
    if (rc != ERROR_SUCCESS) {
      *status = Failed(rc, "creating the private registry 'HKEY_CURRENT_USER\\" + tree + "'");
      store->unusable_ = *status;
      break;
    }
    root.owned = true;
    root.writable = true;
    store->ArmKey(root);
    store->keys_[RootKeyId(root.root)] = std::move(root);
  }
  // The watch keeps its own handle open; the top key is needed no further.
  RegCloseKey(top);
  return store;
}

StoreStatus Win32RegistryStore::DeletePrivateTree(const std::string& tree) {
  LONG rc = RegDeleteTreeW(HKEY_CURRENT_USER, Utf8ToWide(tree).c_str());
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return StoreStatus::Ok();
  return Failed(rc, "deleting the private registry 'HKEY_CURRENT_USER\\" + tree + "'");
}

Win32RegistryStore::~Win32RegistryStore() {
  for (auto& [id, key] : keys_) {
    DropWatch(key);
    if (key.owned) RegCloseKey(key.handle);
  }
  for (Watch& watch : watches_) {
    if (watch.event != nullptr) CloseHandle(watch.event);
    RegCloseKey(watch.handle);
  }
}

RegistryStore::Opener Win32RegistryStore::ConnectionOpener() {
  if (!unusable_.ok()) return {};
  if (system_) {
    return []() -> std::unique_ptr<RegistryStore> { return OpenSystemConnection(false); };
  }
  return [tree = tree_]() -> std::unique_ptr<RegistryStore> {
    StoreStatus status;
    std::unique_ptr<Win32RegistryStore> store = OpenPrivateConnection(tree, false, &status);
    if (!status.ok()) return nullptr;
    return store;
  };
}

void Win32RegistryStore::AddWatch(HKEY handle) {
  if (!watching_) {
    blind_ = true;
    return;
  }
  // The watch gets a handle of its own, so that closing a key never ends it.
  Watch watch;
  if (RegOpenKeyExW(handle, nullptr, 0, KEY_NOTIFY, &watch.handle) != ERROR_SUCCESS) {
    blind_ = true;
    return;
  }
  watch.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  watch.armed =
      watch.event != nullptr &&
      RegNotifyChangeKeyValue(watch.handle, TRUE, kWatchFilter, watch.event, TRUE) == ERROR_SUCCESS;
  if (!watch.armed) blind_ = true;
  watches_.push_back(watch);
}

void Win32RegistryStore::SetChangeListener(std::function<void()> listener) {
  const std::lock_guard<std::mutex> hold(listener_->mutex);
  listener_->call = std::move(listener);
}

void Win32RegistryStore::ArmKey(Key& key) {
  if (!watching_) return;  // no notification: the key counts as changed at every look
  if (key.watch == nullptr) {
    key.watch = std::make_unique<KeyWatch>();
    if (RegOpenKeyExW(key.handle, nullptr, 0, KEY_NOTIFY, &key.watch->handle) != ERROR_SUCCESS) {
      key.watch->handle = nullptr;
    }
    key.watch->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  KeyWatch& watch = *key.watch;
  watch.armed = false;
  if (watch.handle == nullptr || watch.event == nullptr) return;
  // The one-shot wait of the last arming has fired or never will: it goes without waiting.
  if (watch.wait != nullptr) {
    UnregisterWaitEx(watch.wait, nullptr);
    watch.wait = nullptr;
  }
  ResetEvent(watch.event);
  LONG rc = RegNotifyChangeKeyValue(watch.handle, FALSE, kWatchFilter | REG_NOTIFY_THREAD_AGNOSTIC,
                                    watch.event, TRUE);
  // Before Windows 8 the flag is unknown; the notification is then the arming thread's.
  if (rc == ERROR_INVALID_PARAMETER) {
    rc = RegNotifyChangeKeyValue(watch.handle, FALSE, kWatchFilter, watch.event, TRUE);
  }
  if (rc != ERROR_SUCCESS) return;
  watch.armed = true;
  RegisterWaitForSingleObject(
      &watch.wait, watch.event,
      [](void* context, BOOLEAN) {
        auto* listener = static_cast<Listener*>(context);
        const std::lock_guard<std::mutex> hold(listener->mutex);
        if (listener->call) listener->call();
      },
      listener_.get(), INFINITE, WT_EXECUTEONLYONCE);
}

void Win32RegistryStore::DropWatch(Key& key) {
  if (key.watch == nullptr) return;
  KeyWatch& watch = *key.watch;
  if (watch.wait != nullptr) UnregisterWaitEx(watch.wait, INVALID_HANDLE_VALUE);
  if (watch.event != nullptr) CloseHandle(watch.event);
  if (watch.handle != nullptr) RegCloseKey(watch.handle);
  key.watch.reset();
}

namespace {

// The indexes of the handles in `events` that are signalled, asking the system once per 64
// handles (WaitForMultipleObjects names the first signalled one of a group, so a group with one
// signalled handle costs two asks) instead of once per handle: on Wine every ask is a round trip
// to the wine server, and a program watching a hundred keys would otherwise spend milliseconds on
// each look. A group the system cannot wait for is asked handle by handle.
std::vector<size_t> Signalled(const std::vector<HANDLE>& events) {
  std::vector<size_t> fired;
  size_t from = 0;
  while (from < events.size()) {
    const DWORD count =
        static_cast<DWORD>(std::min<size_t>(events.size() - from, MAXIMUM_WAIT_OBJECTS));
    const DWORD rc = WaitForMultipleObjects(count, events.data() + from, FALSE, 0);
    if (rc >= WAIT_OBJECT_0 && rc < WAIT_OBJECT_0 + count) {
      fired.push_back(from + (rc - WAIT_OBJECT_0));
      from = fired.back() + 1;
    } else if (rc == WAIT_TIMEOUT) {
      from += count;
    } else {
      for (size_t i = from; i < from + count; ++i) {
        if (WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0) fired.push_back(i);
      }
      from += count;
    }
  }
  return fired;
}

}  // namespace

uint64_t Win32RegistryStore::ChangeStamp() {
  bool changed = blind_;
  // Each open key's own notification: a key written since it was armed is armed again before
  // anyone reads it, and counts as changed now; one without a notification always does.
  const uint64_t now = stamp_ + 1;
  std::vector<Key*> armed;
  std::vector<HANDLE> events;
  for (auto& [id, key] : keys_) {
    if (key.watch != nullptr && key.watch->armed) {
      armed.push_back(&key);
      events.push_back(key.watch->event);
      continue;
    }
    key.changed = now;
    changed = true;
  }
  for (size_t i : Signalled(events)) {
    ArmKey(*armed[i]);
    armed[i]->changed = now;
    changed = true;
  }
  std::vector<Watch*> trees;
  events.clear();
  for (Watch& watch : watches_) {
    if (!watch.armed) {
      changed = true;
      continue;
    }
    trees.push_back(&watch);
    events.push_back(watch.event);
  }
  for (size_t i : Signalled(events)) {
    Watch& watch = *trees[i];
    // Set the watch again before anyone reads, so that a write after this point fires it anew.
    ResetEvent(watch.event);
    watch.armed = RegNotifyChangeKeyValue(watch.handle, TRUE, kWatchFilter, watch.event, TRUE) ==
                  ERROR_SUCCESS;
    changed = true;
  }
  if (changed) stamp_ = now;
  return stamp_;
}

StoreStatus Win32RegistryStore::KeysChangedSince(uint64_t since, uint64_t* counter,
                                                 std::vector<KeyId>* keys) {
  if (keys != nullptr) keys->clear();
  if (!unusable_.ok()) return unusable_;
  *counter = ChangeStamp();
  if (keys == nullptr || *counter <= since) return StoreStatus::Ok();
  for (const auto& [id, key] : keys_) {
    if (key.changed > since) keys->push_back(id);
  }
  for (const auto& [stamp, id] : forgotten_) {
    if (stamp > since) keys->push_back(id);
  }
  return StoreStatus::Ok();
}

Win32RegistryStore::Key* Win32RegistryStore::Live(KeyId id, StoreStatus* status) {
  if (!unusable_.ok()) {
    *status = unusable_;
    return nullptr;
  }
  auto it = keys_.find(id);
  if (it == keys_.end()) {
    *status = KeyGone();
    return nullptr;
  }
  return &it->second;
}

void Win32RegistryStore::Forget(KeyId id) {
  auto it = keys_.find(id);
  if (it == keys_.end() || IsRoot(id)) return;  // the roots stay
  DropWatch(it->second);
  if (it->second.owned) RegCloseKey(it->second.handle);
  forgotten_.emplace_back(++stamp_, id);
  by_path_.erase(std::to_string(static_cast<int>(it->second.root)) + ":" +
                 UpperName(it->second.path));
  keys_.erase(it);
}

StoreStatus Win32RegistryStore::Open(KeyId parent, std::string_view path, bool create, KeyId* id,
                                     bool* created) {
  if (created != nullptr) *created = false;
  StoreStatus st;
  Key* base = Live(parent, &st);
  if (base == nullptr) return st;
  const std::vector<std::string_view> parts = SplitKeyPath(path);
  st = CheckKeyNames(parts);
  if (!st.ok()) return st;
  const Root root = base->root;
  if (parts.empty()) {
    if (!KeyAlive(parent)) return KeyGone();
    if (create && !keys_[parent].writable) {
      return Fail(StoreCode::kAccessDenied, "The key is read-only");
    }
    *id = parent;
    return StoreStatus::Ok();
  }
  const std::string joined = Join(parts);
  const std::string full = base->path.empty() ? joined : base->path + "\\" + joined;
  const size_t depth = base->depth + parts.size();
  const std::string cache_key = std::to_string(static_cast<int>(root)) + ":" + UpperName(full);
  HKEY parent_handle = base->handle;

  if (auto it = by_path_.find(cache_key); it != by_path_.end()) {
    const KeyId known = it->second;
    if (KeyAlive(known)) {
      if (create && !keys_[known].writable) {
        return Fail(StoreCode::kAccessDenied, "The key '" + ShownName(path) + "' is read-only");
      }
      *id = known;
      return StoreStatus::Ok();
    }
    Forget(known);
  }

  // A key of the machine's 32-bit view is opened from the root through that view, whatever key
  // the caller started from; the handle then names the key itself, so keys opened below it need
  // no view.
  std::string opened_path = joined;
  std::vector<std::string_view> opened_parts = parts;
  REGSAM view = 0;
  const std::vector<std::string_view> full_parts = SplitKeyPath(full);
  if (system_ && root == Root::kLocalMachine) {
    if (std::optional<std::string> plain = ThirtyTwoBitPath(full_parts)) {
      view = KEY_WOW64_32KEY;
      parent_handle = keys_[RootKeyId(root)].handle;
      opened_path = std::move(*plain);
      opened_parts = SplitKeyPath(opened_path);
    }
  }
  const std::wstring wide = Utf8ToWide(opened_path);
  HKEY handle = nullptr;
  bool writable = true;
  LONG rc;
  DWORD disposition = 0;
  if (create) {
    st = CheckKeyDepth(path, depth);
    if (!st.ok()) return st;
    rc = RegCreateKeyExW(parent_handle, wide.c_str(), 0, nullptr, 0, kWriteAccess | view, nullptr,
                         &handle, &disposition);
    if (rc == ERROR_ACCESS_DENIED) {
      return Fail(StoreCode::kAccessDenied, "The key '" + ShownName(path) + "' is read-only");
    }
  } else {
    rc = RegOpenKeyExW(parent_handle, wide.c_str(), 0, kWriteAccess | view, &handle);
    if (rc == ERROR_ACCESS_DENIED) {
      writable = false;
      rc = RegOpenKeyExW(parent_handle, wide.c_str(), 0, KEY_READ | view, &handle);
    }
    if (rc == ERROR_FILE_NOT_FOUND) {
      // Name the first key of the path that is missing, as the caller wrote it.
      std::string prefix;
      for (std::string_view part : opened_parts) {
        if (!prefix.empty()) prefix.push_back('\\');
        prefix.append(part);
        HKEY probe = nullptr;
        if (RegOpenKeyExW(parent_handle, Utf8ToWide(prefix).c_str(), 0, KEY_READ | view, &probe) !=
            ERROR_SUCCESS) {
          return Fail(StoreCode::kNotFound, "The key '" + ShownName(part) + "' does not exist");
        }
        RegCloseKey(probe);
      }
      return Fail(StoreCode::kNotFound, "The key '" + ShownName(path) + "' does not exist");
    }
  }
  if (rc == ERROR_KEY_DELETED) {
    Forget(parent);
    return KeyGone();
  }
  if (rc != ERROR_SUCCESS) return Note(Failed(rc, create ? "creating a key" : "opening a key"));

  const KeyId fresh = next_id_++;
  Key key;
  key.handle = handle;
  key.owned = true;
  key.writable = writable;
  key.root = root;
  key.path = full;
  key.depth = depth;
  ArmKey(key);
  // New to this connection: a caller that counted from before has not read it.
  key.changed = ++stamp_;
  if (disposition == REG_CREATED_NEW_KEY) base->changed = stamp_;
  keys_[fresh] = std::move(key);
  by_path_[cache_key] = fresh;
  if (disposition == REG_CREATED_NEW_KEY) {
    ++stamp_;
    if (created != nullptr) *created = true;
  }
  *id = fresh;
  return StoreStatus::Ok();
}

StoreStatus Win32RegistryStore::FindKey(KeyId parent, std::string_view path, KeyId* id) {
  return Open(parent, path, false, id, nullptr);
}

StoreStatus Win32RegistryStore::CreateKey(KeyId parent, std::string_view path, KeyId* id,
                                          bool* created) {
  return Open(parent, path, true, id, created);
}

StoreStatus Win32RegistryStore::DeleteKey(KeyId id) {
  if (IsRoot(id)) {
    if (!unusable_.ok()) return unusable_;
    return Fail(StoreCode::kAccessDenied, "A root key cannot be deleted");
  }
  StoreStatus st;
  Key* key = Live(id, &st);
  if (key == nullptr) return st;
  if (!key->writable) return Fail(StoreCode::kAccessDenied, "The key is read-only");
  // A handle of its own with the right to delete, to the same key (not to whatever its path
  // names now).
  HKEY doomed = nullptr;
  LONG rc = RegOpenKeyExW(key->handle, nullptr, 0, kWriteAccess | DELETE, &doomed);
  if (rc != ERROR_SUCCESS) {
    st = Note(Failed(rc, "deleting a key"));
    if (rc == ERROR_KEY_DELETED) Forget(id);
    return st;
  }
  // The tree below is emptied first, since a key is only deleted without subkeys. Another process
  // may add a subkey in between; the key is then emptied again, a few times at most.
  st = Fail(StoreCode::kBusy,
            "The key '" + ShownName(key->path) + "' kept getting new subkeys while it was deleted");
  for (int attempt = 0; attempt < kListAttempts; ++attempt) {
    rc = RegDeleteTreeW(doomed, nullptr);
    if (rc != ERROR_SUCCESS) {
      st = Note(Failed(rc, "deleting a key"));
      if (rc == ERROR_KEY_DELETED) Forget(id);
      break;
    }
    const LONG status = NtDeleteKey(doomed);
    if (status == 0) {
      ++stamp_;
      Forget(id);
      st = StoreStatus::Ok();
      break;
    }
    if (status != kStatusCannotDelete) {
      st = Fail(StoreCode::kIo, "The registry failed deleting a key (status " +
                                    std::to_string(static_cast<unsigned long>(status)) + ")");
      break;
    }
  }
  RegCloseKey(doomed);
  return st;
}

bool Win32RegistryStore::KeyAlive(KeyId id) {
  StoreStatus st;
  Key* key = Live(id, &st);
  if (key == nullptr) return false;
  KeyInfo info;
  LONG rc = QueryInfo(key->handle, &info);
  if (rc == ERROR_KEY_DELETED) Forget(id);
  return rc == ERROR_SUCCESS;
}

StoreStatus Win32RegistryStore::KeyPath(KeyId id, Root* root, std::string* path) {
  path->clear();
  StoreStatus st;
  Key* key = Live(id, &st);
  if (key == nullptr) return st;
  if (!KeyAlive(id)) return KeyGone();
  *root = key->root;
  // The kernel tells the key's whole name with each name's case as created; its end is the path.
  // Where the two do not line up (an ancestor renamed or reached through a link) the path stays
  // as the caller spelled it.
  *path = key->path;
  const std::wstring spelled = Utf8ToWide(key->path);
  const std::wstring name = KernelName(key->handle);
  if (name.size() <= spelled.size() || name[name.size() - spelled.size() - 1] != L'\\') {
    return StoreStatus::Ok();
  }
  const std::string found = Narrow(name.data() + name.size() - spelled.size(), spelled.size());
  if (EqualsNoCase(found, key->path)) *path = found;
  return StoreStatus::Ok();
}

StoreStatus Win32RegistryStore::List(KeyId id, bool subkeys, std::vector<std::string>* names,
                                     std::vector<RegValue>* values) {
  if (names != nullptr) names->clear();
  if (values != nullptr) values->clear();
  StoreStatus st;
  Key* key = Live(id, &st);
  if (key == nullptr) return st;
  const char* doing = subkeys ? "listing subkeys" : "listing values";
  for (int attempt = 0; attempt < kListAttempts; ++attempt) {
    KeyInfo before;
    LONG rc = QueryInfo(key->handle, &before);
    if (rc != ERROR_SUCCESS) {
      st = Note(Failed(rc, doing));
      if (rc == ERROR_KEY_DELETED) Forget(id);
      return st;
    }
    std::vector<std::string> found_names;
    std::vector<RegValue> found_values;
    std::vector<wchar_t> name(
        (subkeys ? std::max<DWORD>(before.max_subkey, kMaxKeyNameLength) : before.max_value_name) +
        2);
    std::vector<BYTE> data(values != nullptr ? before.max_data + 2 : 0);
    bool stable = true;
    for (DWORD i = 0;; ++i) {
      DWORD length = static_cast<DWORD>(name.size());
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(data.size());
      if (subkeys) {
        rc =
            RegEnumKeyExW(key->handle, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      } else {
        rc = RegEnumValueW(key->handle, i, name.data(), &length, nullptr, &type,
                           values != nullptr ? data.data() : nullptr,
                           values != nullptr ? &size : nullptr);
      }
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc == ERROR_MORE_DATA) {  // a longer name or data arrived since the counts were read
        stable = false;
        break;
      }
      if (rc != ERROR_SUCCESS) {
        st = Note(Failed(rc, doing));
        if (rc == ERROR_KEY_DELETED) Forget(id);
        return st;
      }
      if (values != nullptr) {
        found_values.push_back(
            {Narrow(name.data(), length), type, DataFromRegistry(data.data(), size)});
      } else {
        found_names.push_back(Narrow(name.data(), length));
      }
    }
    KeyInfo after;
    rc = QueryInfo(key->handle, &after);
    const size_t count = values != nullptr ? found_values.size() : found_names.size();
    if (stable && rc == ERROR_SUCCESS && before == after &&
        count == (subkeys ? after.subkeys : after.values)) {
      if (subkeys) {
        std::stable_sort(
            found_names.begin(), found_names.end(),
            [](const std::string& a, const std::string& b) { return UpperName(a) < UpperName(b); });
      }
      if (names != nullptr) names->swap(found_names);
      if (values != nullptr) values->swap(found_values);
      return StoreStatus::Ok();
    }
  }
  return Fail(StoreCode::kBusy,
              "The key '" + ShownName(key->path) + "' kept changing while it was listed");
}

StoreStatus Win32RegistryStore::ListSubkeys(KeyId id, std::vector<std::string>* names) {
  return List(id, true, names, nullptr);
}

StoreStatus Win32RegistryStore::ListValueNames(KeyId id, std::vector<std::string>* names) {
  return List(id, false, names, nullptr);
}

StoreStatus Win32RegistryStore::ListValues(KeyId id, std::vector<RegValue>* values) {
  return List(id, false, nullptr, values);
}

StoreStatus Win32RegistryStore::SetReadOnly(KeyId id, bool /*read_only*/) {
  StoreStatus st;
  if (Live(id, &st) == nullptr) return st;
  return Fail(StoreCode::kAccessDenied,
              "On the Windows registry read-only is an access right that the administrator "
              "grants; a program cannot mark a key read-only");
}

bool Win32RegistryStore::IsWritable(KeyId id) {
  StoreStatus st;
  Key* key = Live(id, &st);
  return key != nullptr && key->writable && KeyAlive(id);
}

StoreStatus Win32RegistryStore::GetValue(KeyId id, std::string_view name, RegValue* value) {
  StoreStatus st = CheckValueName(name);
  if (!st.ok()) return st;
  Key* key = Live(id, &st);
  if (key == nullptr) return st;
  const std::wstring wide = Utf8ToWide(name);
  std::vector<BYTE> data(256);
  for (;;) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    LONG rc = RegQueryValueExW(key->handle, wide.c_str(), nullptr, &type, data.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      data.resize(size + 2);
      continue;
    }
    if (rc == ERROR_FILE_NOT_FOUND) {
      return Fail(StoreCode::kNotFound, "The value '" + ShownName(name) + "' does not exist");
    }
    if (rc != ERROR_SUCCESS) {
      st = Note(Failed(rc, "reading a value"));
      if (rc == ERROR_KEY_DELETED) Forget(id);
      return st;
    }
    value->name = std::string(name);
    value->type = type;
    value->data = DataFromRegistry(data.data(), size);
    return StoreStatus::Ok();
  }
}

StoreStatus Win32RegistryStore::SetValue(KeyId id, std::string_view name, uint32_t type,
                                         std::string_view data) {
  StoreStatus st = CheckValueName(name);
  if (!st.ok()) return st;
  Key* key = Live(id, &st);
  if (key == nullptr) return st;
  if (!key->writable) {
    std::string shown =
        std::string(RootFullName(key->root)) + (key->path.empty() ? "" : "\\") + key->path;
    return Fail(StoreCode::kAccessDenied, "The key '" + ShownName(shown) + "' is read-only");
  }
  // The system counts in a text's ending NUL when the caller's count left it out and a NUL
  // follows in memory; a text written without one must stay without, so a string type's bytes
  // go from a copy that ends in a unit that is not NUL.
  std::string guarded;
  if (IsStringType(type) && !data.empty()) {
    guarded.reserve(data.size() + 2);
    guarded.append(data);
    guarded.append("\xff\xff");
    data = std::string_view(guarded.data(), data.size());
  }
  LONG rc =
      RegSetValueExW(key->handle, Utf8ToWide(name).c_str(), 0, type,
                     reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  if (rc != ERROR_SUCCESS) {
    st = Note(Failed(rc, "writing a value"));
    if (rc == ERROR_KEY_DELETED) Forget(id);
    return st;
  }
  key->changed = ++stamp_;
  return StoreStatus::Ok();
}

StoreStatus Win32RegistryStore::DeleteValue(KeyId id, std::string_view name) {
  StoreStatus st = CheckValueName(name);
  if (!st.ok()) return st;
  Key* key = Live(id, &st);
  if (key == nullptr) return st;
  LONG rc = RegDeleteValueW(key->handle, Utf8ToWide(name).c_str());
  if (rc == ERROR_FILE_NOT_FOUND) {
    return Fail(StoreCode::kNotFound, "The value '" + ShownName(name) + "' does not exist");
  }
  if (rc != ERROR_SUCCESS) {
    st = Note(Failed(rc, "deleting a value"));
    if (rc == ERROR_KEY_DELETED) Forget(id);
    return st;
  }
  key->changed = ++stamp_;
  return StoreStatus::Ok();
}

StoreStatus Win32RegistryStore::RenameValue(KeyId id, std::string_view old_name,
                                            std::string_view new_name) {
  StoreStatus st = CheckValueName(old_name);
  if (st.ok()) st = CheckValueName(new_name);
  if (!st.ok()) return st;
  RegValue value;
  st = GetValue(id, old_name, &value);
  if (!st.ok()) return st;
  const bool case_only = UpperName(old_name) == UpperName(new_name);
  if (!case_only) {
    RegValue taken;
    if (GetValue(id, new_name, &taken).ok()) {
      return Fail(StoreCode::kExists, "A value named '" + ShownName(new_name) + "' already exists");
    }
    st = SetValue(id, new_name, value.type, value.data);
    if (!st.ok()) return st;
    st = DeleteValue(id, old_name);
    if (!st.ok()) DeleteValue(id, new_name);  // leave the value as it was found
    return st;
  }
  // The registry keeps a name's first spelling when it is written again, so a change of case
  // deletes the value and writes it anew; should the write fail, the old value is put back.
  st = DeleteValue(id, old_name);
  if (!st.ok()) return st;
  st = SetValue(id, new_name, value.type, value.data);
  if (!st.ok()) SetValue(id, old_name, value.type, value.data);
  return st;
}

StoreStatus Win32RegistryStore::Begin() {
  if (!unusable_.ok()) return unusable_;
  ++batch_depth_;
  return StoreStatus::Ok();
}

StoreStatus Win32RegistryStore::Commit() {
  if (!unusable_.ok()) return unusable_;
  if (batch_depth_ == 0) return Fail(StoreCode::kIo, "No batch of registry writes is open");
  --batch_depth_;
  return StoreStatus::Ok();
}

void Win32RegistryStore::Rollback() {
  if (batch_depth_ > 0) --batch_depth_;
}

void Win32RegistryStore::SetBusyTimeout(int /*milliseconds*/) {}

StoreStatus Win32RegistryStore::Damage() { return damage_; }

StoreStatus Win32RegistryStore::Note(StoreStatus status) {
  if (status.code == StoreCode::kDamaged && damage_.ok()) damage_ = status;
  return status;
}

}  // namespace vantorel
