// The registry as the program sees it: the five root keys, their key trees and values. Every back
// end keeps the promises real registry callers rely on: names compare without regard to case and
// keep their case, values enumerate in creation order and subkeys in name order, a key id names one
// key for ever (ids are never reused), a read-only key cannot be opened for writing, and several
// processes may read and write at once. The stand-in machine's back end is SqliteRegistryStore
// (posix/sqlite_registry_store.h), the Windows one Win32RegistryStore (win32/). One RegistryStore
// object is one connection; it is not shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

enum class Root : int {
  kClassesRoot = 0,
  kCurrentUser = 1,
  kLocalMachine = 2,
  kUsers = 3,
  kCurrentConfig = 4,
};
inline constexpr int kRootCount = 5;

// The roots' names, all kept here. The full name: "HKEY_LOCAL_MACHINE".
const char* RootFullName(Root root);
// The program's own abbreviations, which entries, the control list and the key browser use:
// "HKLM", "HKCU", "HU" (HKEY_USERS), "HKCC", "HKCR".
const char* RootAbbreviation(Root root);
// The root whose abbreviation `text` is, compared exactly as written; none for any other text.
std::optional<Root> RootFromAbbreviation(std::string_view text);
// A root as reg.exe names it: the full name or its short form ("HKLM", "HKCU", "HKU", "HKCR",
// "HKCC"), without regard to case; none for any other text.
std::optional<Root> ParseRootName(std::string_view name);

// Value types as the registry numbers them; any other number is kept as it is.
enum RegType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegDwordBigEndian = 5,
  kRegLink = 6,
  kRegMultiSz = 7,
  kRegQword = 11,
};

// Limits as on Windows.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;
inline constexpr size_t kMaxKeyDepth = 512;

// Key id. The five roots have fixed ids; every other key gets a fresh id when it is created.
using KeyId = int64_t;
KeyId RootKeyId(Root root);

struct RegValue {
  std::string name;  // UTF-8; empty is the unnamed default value
  uint32_t type = kRegNone;
  // Bytes as the registry stores them: the string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) in
  // UTF-16LE with their terminating NUL units (see StringData and DataText).
  std::string data;
};

// The stored bytes of a REG_SZ or REG_EXPAND_SZ: the UTF-16LE of `text` and one NUL unit.
std::string StringData(std::string_view text);
// The text of stored string data (REG_SZ, REG_EXPAND_SZ, also the first item of a REG_MULTI_SZ):
// its UTF-16LE up to the first NUL unit, or to the end when there is none.
std::string DataText(std::string_view data);
// The stored bytes of a REG_MULTI_SZ: each item and a NUL unit, then one more NUL unit.
std::string MultiStringData(const std::vector<std::string>& items);
// The items of stored REG_MULTI_SZ data, up to the empty item that ends the list (or the end).
std::vector<std::string> MultiStringItems(std::string_view data);

enum class StoreCode {
  kOk = 0,
  kNotFound,      // key or value missing, or the key was deleted
  kAccessDenied,  // the key (or one above it) is read-only for the user
  kInvalidName,   // empty key name component, a name over its limit, a tree too deep
  kExists,        // rename onto a name that is taken
  kBusy,          // the database stayed locked past the busy timeout
  kIo,            // any other failure of the store; the message says which
  kDamaged,       // the store's file is damaged: nothing read from it can be trusted
};

struct StoreStatus {
  StoreCode code = StoreCode::kOk;
  std::string message;  // for people; empty on success
  // With kIo: the file system had no room (a full disk, a used-up quota). The same write may go
  // through once there is room again; the store itself may have made some (a checkpoint).
  bool no_room = false;
  bool ok() const { return code == StoreCode::kOk; }
  static StoreStatus Ok() { return {}; }
};

// The store's operations. Failures come back as a StoreStatus and change nothing; no call throws.
class RegistryStore {
 public:
  RegistryStore() = default;
  virtual ~RegistryStore() = default;
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // --- Keys. A path is a backslash-separated list of key names below `parent`; leading,
  // trailing and doubled backslashes are ignored, so "" names `parent` itself.
  // Finds an existing key; kNotFound when any component is missing.
  virtual StoreStatus FindKey(KeyId parent, std::string_view path, KeyId* id) = 0;
  // Creates the missing components (an existing key is found, not an error). Fails with
  // kAccessDenied when the deepest existing key is read-only, kInvalidName past the limits.
  virtual StoreStatus CreateKey(KeyId parent, std::string_view path, KeyId* id,
                                bool* created = nullptr) = 0;
  // Deletes the key with everything below it. The roots cannot be deleted (kAccessDenied).
  virtual StoreStatus DeleteKey(KeyId id) = 0;
  // True while the key exists (a deleted key's id stays dead even if the path is created again).
  // False also when the store cannot be read.
  virtual bool KeyAlive(KeyId id) = 0;
  // The key's own name (as created) and its full path below its root, without leading backslash.
  virtual StoreStatus KeyPath(KeyId id, Root* root, std::string* path) = 0;
  // Subkey names in name order (compared upper-cased). A dead key lists nothing (kNotFound).
  virtual StoreStatus ListSubkeys(KeyId id, std::vector<std::string>* names) = 0;

  // --- Access. A read-only key cannot be written, and neither can anything below it.
  virtual StoreStatus SetReadOnly(KeyId id, bool read_only) = 0;
  // False when the key or a key above it is read-only, the key is dead, or the store cannot be
  // read.
  virtual bool IsWritable(KeyId id) = 0;

  // --- Values.
  // Value names in creation order. A dead key lists nothing (kNotFound).
  virtual StoreStatus ListValueNames(KeyId id, std::vector<std::string>* names) = 0;
  // All values of a key in creation order, with type and data.
  virtual StoreStatus ListValues(KeyId id, std::vector<RegValue>* values) = 0;
  virtual StoreStatus GetValue(KeyId id, std::string_view name, RegValue* value) = 0;
  // Creates or rewrites a value; a rewrite keeps its place in the order.
  virtual StoreStatus SetValue(KeyId id, std::string_view name, uint32_t type,
                               std::string_view data) = 0;
  virtual StoreStatus DeleteValue(KeyId id, std::string_view name) = 0;
  // Gives a value a new name; it then enumerates last. kExists when the new name is taken by
  // another value (a change of case only is allowed).
  virtual StoreStatus RenameValue(KeyId id, std::string_view old_name,
                                  std::string_view new_name) = 0;

  // --- Batches. Everything between Begin and Commit is one transaction: other processes see all
  // of it or none. Rollback discards it. Calls outside a batch are each their own transaction. A
  // Commit that fails has discarded the batch.
  virtual StoreStatus Begin() = 0;
  virtual StoreStatus Commit() = 0;
  virtual void Rollback() = 0;

  // How long a write waits for another process's transaction before it answers kBusy (default
  // ten seconds). Tests shorten it to see the busy answer at once.
  virtual void SetBusyTimeout(int milliseconds) = 0;

  // The damage this connection has met (kDamaged, the message naming the file), or Ok. Once a
  // call found the file damaged this stays set for the connection's life: a store that cannot be
  // trusted must not look sound again because one later read happened to work.
  virtual StoreStatus Damage() = 0;

  // Whether the store at the path this connection opened is still the file it reads. On the
  // stand-in machine the file can be deleted, or replaced by another, while a connection goes on
  // reading the old one, which nobody else sees any more. One look at the path, cheap enough for
  // every tick. kOk: the same file; kNotFound: no file is there any more; kIo: another file is
  // there. A back end whose store cannot be swapped (the real registry) always answers kOk.
  virtual StoreStatus CheckFile() = 0;
  // True when this connection can only read: the store's file is read-only for the user (another
  // user's machine folder, a mounted image). Every write then answers kAccessDenied and changes
  // nothing; the keys' own read-only marks (IsWritable) are unaffected, so keys open as usual.
  virtual bool ReadOnly() { return false; }
  // Closes the file this connection reads and opens the store that is at its path now, without
  // ever creating one; the object stays the same, so that everything holding it goes on with the
  // new file (key ids of the old file mean nothing in the new one). On failure the connection is
  // closed and every call answers that failure, until a later Reopen succeeds. The change stamp
  // moves on either way.
  virtual StoreStatus Reopen() = 0;
  // The files on disk that make up the store at this connection's path, the main file first,
  // whether or not they exist now: what a watch on the store's files looks at, and whose sizes and
  // times tell whether anything new is at the path. Empty for a back end whose store is no file
  // of the program's (the real registry).
  virtual std::vector<std::string> Files() = 0;

  // A number that changes whenever anything in the store changed since the last call, by this
  // connection or another process, and also whenever the store could not tell. Cheap: no table is
  // read.
  virtual uint64_t ChangeStamp() = 0;

  // Per-key change stamps: a store-wide counter that every write moves on, by this connection or
  // another process, and for each key the count of its latest change. A key changes when one of
  // its values is created, rewritten, renamed or deleted, when a subkey is created or deleted
  // below it, and when it is itself deleted or marked read-only. Sets *counter to the counter now
  // and, when `keys` is given, *keys to every key (alive or deleted) changed after the count
  // `since`, each once, in no order. A caller that read a key after learning *counter = c sees
  // that key unchanged as long as a later call with since = c does not list it. On failure
  // *keys is empty and the caller must take every key as changed.
  virtual StoreStatus KeysChangedSince(uint64_t since, uint64_t* counter,
                                       std::vector<KeyId>* keys) = 0;
  // True where ChangeStamp() is the counter of KeysChangedSince(), both made by the same look
  // (the real registry's notifications, where each look costs calls into the system): a caller
  // that wants both asks KeysChangedSince() alone.
  virtual bool StampIsCounter() const { return false; }

  // Calls `listener`, from any thread, soon after a key that this connection has open was written
  // by any process, so that scans that sleep can wake; nullptr ends the calls (once it returns, no
  // call is running). A store whose files a watch looks at (Files()) tells nothing here: the
  // default does nothing.
  virtual void SetChangeListener(std::function<void()> listener) { (void)listener; }

  // How to open another connection to this store, for a thread of the caller's own: the opener may
  // be called on any thread, answers null when it cannot open one, and never makes a store where
  // there is none any more. Empty where the store offers none (the default): the caller then reads
  // through this connection.
  using Opener = std::function<std::unique_ptr<RegistryStore>()>;
  virtual Opener ConnectionOpener() { return {}; }
};

}  // namespace vantorel
