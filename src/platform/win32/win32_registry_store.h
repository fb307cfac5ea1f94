// The registry store on the real Windows registry, through the Reg*W functions. Names go between
// the program's UTF-8 and the registry's UTF-16; data is the registry's own bytes, UTF-16 string
// data included, passed through unchanged. A key id stands
// for one open handle, so it names a key by identity: once the key is deleted, the id answers as
// deleted, and a key created again at the same path gets a new id.
//
// What the real registry cannot promise, per operation, and what this store does instead:
// - Enumeration order: values come in the order RegEnumValueW gives them. Windows gives creation
//   order in practice; Wine gives name order. Subkeys are sorted here by their upper-cased names.
// - Listings are not atomic: another process may write between two RegEnum* calls. A listing is
//   read again while the key's value and subkey counts or its last write time changed under it;
//   a key that keeps changing answers kBusy, so that a caller never takes half a listing for the
//   key.
// - RenameValue is not atomic: the value is written under its new name, then the old name is
//   deleted. If the delete fails, the new copy is removed again and the failure answered.
// - Batches are not transactions: Begin and Commit only count, every write lands at once, and
//   Rollback cannot take anything back (other processes may have seen it).
// - Read-only is an access right the administrator grants, not a mark a program sets: SetReadOnly
//   answers kAccessDenied; IsWritable says whether the key could be opened for writing.
// - DeleteKey empties the key's tree, then deletes the key by its handle; a subkey that another
//   process creates in between makes it answer kBusy with the key still there.
// - The change stamp comes from RegNotifyChangeKeyValue events on the roots' whole trees; when a
//   watch cannot be set, every call counts as a change.
// - Per-key change stamps: every open key has a notification of its own (its values and its direct
//   subkeys, not its subtree), so KeysChangedSince names exactly the open keys that were written
//   (and those found deleted), and a busy part of the registry that nobody watches costs no
//   reads. A key whose notification cannot be set counts as changed at every call. The
//   notifications are thread-agnostic (REG_NOTIFY_THREAD_AGNOSTIC) and each one, once it fires,
//   calls the change listener from the system's thread pool.
// - SetBusyTimeout has nothing to set: the registry does not lock out other processes.
// - Both views of the machine's keys: on 64-bit Windows, 32-bit programs that write
//   HKLM\Software\<key> reach HKLM\Software\WOW6432Node\<key>. The running system's store names
//   that view's keys by that path, as the registry editor shows them, and opens them through the
//   32-bit view (KEY_WOW64_32KEY), so that the control list's
//   "HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Run" is the Run key of the
//   32-bit programs. A private registry
//   (tests) has one view: there the path is a path like any other.
// - KeyPath gives each name's case from the kernel's name of the open key (NtQueryKey), one call
//   instead of a listing per level; a key reached through a link keeps the caller's spelling.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry_store.h"

namespace vantorel {

class Win32RegistryStore final : public RegistryStore {
 public:
  // The running system's registry: the roots are the predefined keys.
  static std::unique_ptr<Win32RegistryStore> OpenSystem();
  // A registry of its own below HKEY_CURRENT_USER\`tree`: each root is the subkey named after it
  // ("HKEY_LOCAL_MACHINE", ...), created when missing. For machines that must not touch the
  // system's keys (tests). On failure *status says why and every call answers that failure.
  static std::unique_ptr<Win32RegistryStore> OpenPrivate(const std::string& tree,
                                                         StoreStatus* status);
  // Removes a private registry with everything in it; a missing one is no error.
  static StoreStatus DeletePrivateTree(const std::string& tree);

  ~Win32RegistryStore() override;

  StoreStatus FindKey(KeyId parent, std::string_view path, KeyId* id) override;
  StoreStatus CreateKey(KeyId parent, std::string_view path, KeyId* id,
                        bool* created = nullptr) override;
  StoreStatus DeleteKey(KeyId id) override;
  bool KeyAlive(KeyId id) override;
  StoreStatus KeyPath(KeyId id, Root* root, std::string* path) override;
  StoreStatus ListSubkeys(KeyId id, std::vector<std::string>* names) override;
  StoreStatus SetReadOnly(KeyId id, bool read_only) override;
  bool IsWritable(KeyId id) override;
  StoreStatus ListValueNames(KeyId id, std::vector<std::string>* names) override;
  StoreStatus ListValues(KeyId id, std::vector<RegValue>* values) override;
  StoreStatus GetValue(KeyId id, std::string_view name, RegValue* value) override;
  StoreStatus SetValue(KeyId id, std::string_view name, uint32_t type,
                       std::string_view data) override;
  StoreStatus DeleteValue(KeyId id, std::string_view name) override;
  StoreStatus RenameValue(KeyId id, std::string_view old_name, std::string_view new_name) override;
  StoreStatus Begin() override;
  StoreStatus Commit() override;
  void Rollback() override;
  void SetBusyTimeout(int milliseconds) override;
  // Set once a call met a hive the registry reports as unreadable or corrupt.
  StoreStatus Damage() override;
  // The registry cannot be swapped under a running program: always Ok.
  StoreStatus CheckFile() override { return StoreStatus::Ok(); }
  StoreStatus Reopen() override { return StoreStatus::Ok(); }
  // The hives are the system's files, not the program's to watch.
  std::vector<std::string> Files() override { return {}; }
  uint64_t ChangeStamp() override;
  StoreStatus KeysChangedSince(uint64_t since, uint64_t* counter,
                               std::vector<KeyId>* keys) override;
  bool StampIsCounter() const override { return true; }
  void SetChangeListener(std::function<void()> listener) override;
  // Another connection to the same registry, for a thread of its own (the state writer's): its
  // keys have no notifications of their own, so it counts every key as changed at every look,
  // and for a private registry it opens the tree that is there and never creates one.
  Opener ConnectionOpener() override;

 private:
  // What the notifications call, shared with the pool's callbacks.
  struct Listener {
    std::mutex mutex;
    std::function<void()> call;
  };
  // One open key's own notification.
  struct KeyWatch {
    HKEY handle = nullptr;   // a handle of its own, KEY_NOTIFY
    HANDLE event = nullptr;  // manual reset: set by the registry, reset when armed again
    HANDLE wait = nullptr;   // the pool's one-shot wait on the event, which calls the listener
    bool armed = false;
  };
  struct Key {
    HKEY handle = nullptr;
    bool owned = false;     // false for the predefined roots, which are never closed
    bool writable = false;  // opened with write access
    Root root = Root::kCurrentUser;
    std::string path;  // below the root, as the caller spelled it
    size_t depth = 0;
    std::unique_ptr<KeyWatch> watch;
    uint64_t changed = 0;  // the stamp of the key's latest change that this store learnt of
  };
  struct Watch {
    HKEY handle = nullptr;
    HANDLE event = nullptr;
    bool armed = false;
  };

  Win32RegistryStore() = default;
  // `watching`: the keys get their notifications (the store the program watches through).
  static std::unique_ptr<Win32RegistryStore> OpenSystemConnection(bool watching);
  static std::unique_ptr<Win32RegistryStore> OpenPrivateConnection(const std::string& tree,
                                                                   bool watching,
                                                                   StoreStatus* status);
  void AddWatch(HKEY handle);
  // Sets the key's own notification (again), after resetting its event.
  void ArmKey(Key& key);
  // Ends the key's notification; its pool callback has finished when this returns.
  static void DropWatch(Key& key);
  // The open key of an id; nullptr (and *status kNotFound) for an unknown or deleted id.
  Key* Live(KeyId id, StoreStatus* status);
  // Opens `path` below `parent` (or creates it), reusing the id of a live handle to the same key.
  StoreStatus Open(KeyId parent, std::string_view path, bool create, KeyId* id, bool* created);
  // Reads the key's names, again while the key changes under the listing.
  StoreStatus List(KeyId id, bool subkeys, std::vector<std::string>* names,
                   std::vector<RegValue>* values);
  void Forget(KeyId id);
  // Keeps the first damage met, and passes the status on.
  StoreStatus Note(StoreStatus status);

  StoreStatus damage_;
  StoreStatus unusable_;  // why OpenPrivate failed; every call then answers this
  std::map<KeyId, Key> keys_;
  std::map<std::string, KeyId> by_path_;  // root number and upper-cased path -> id
  std::vector<Watch> watches_;
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
  std::vector<std::pair<uint64_t, KeyId>> forgotten_;  // stamp when a key was found deleted
  KeyId next_id_ = RootKeyId(Root::kClassesRoot) + kRootCount;
  uint64_t stamp_ = 1;
  bool blind_ = false;  // a watch could not be set: every ChangeStamp counts as a change
  bool system_ = false;  // the running system's registry (OpenSystem), with both views of HKLM
  bool watching_ = true;  // false for another connection (ConnectionOpener): no notifications
  std::string tree_;      // a private registry's tree below HKEY_CURRENT_USER
  int batch_depth_ = 0;
};

}  // namespace vantorel
