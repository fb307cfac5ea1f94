// A registry store that forwards every call to another store and makes chosen calls fail, as a
// machine whose store is locked, broken, full or changed by someone else would. Tests put it in
// front of a real store (a machine opened with FaultyFront, or hand it to what takes a
// RegistryStore&).
#pragma once

#include <array>
#include <functional>
#include <string>

#include "platform/machine.h"
#include "platform/registry_store.h"

namespace vantorel {

// The operations of RegistryStore, one each, plus kAny for "whatever is called next".
enum class StoreOp {
  kFindKey,
  kCreateKey,
  kDeleteKey,
  kKeyAlive,
  kKeyPath,
  kListSubkeys,
  kSetReadOnly,
  kIsWritable,
  kListValueNames,
  kListValues,
  kGetValue,
  kSetValue,
  kDeleteValue,
  kRenameValue,
  kBegin,
  kCommit,
  kChangeStamp,
  kKeysChangedSince,
  kAny,
};
inline constexpr int kStoreOpCount = static_cast<int>(StoreOp::kAny) + 1;
const char* StoreOpName(StoreOp op);

// How an injected failure answers. Each changes nothing in the store it forwards to.
enum class StoreFault {
  kBusy,        // kBusy: another process held the write lock past the timeout
  kIo,          // kIo: "disk I/O error"
  kDiskFull,    // kIo: "database or disk is full"
  kKeyDeleted,  // kNotFound: the key no longer exists (another process deleted it)
  kDamaged,     // kDamaged: "database disk image is malformed"; Damage() stays set after it
};

class FaultyStore : public RegistryStore {
 public:
  explicit FaultyStore(RegistryStore& inner) : inner_(inner) {}

  // The next `count` calls of `op` fail with `fault`; count < 0 fails every call until Heal().
  // Rules add up: a call fails when its own rule or the kAny rule has calls left (its own first).
  void FailNext(StoreOp op, StoreFault fault, int count = 1);
  void FailAlways(StoreOp op, StoreFault fault) { FailNext(op, fault, -1); }
  // Drops every rule; calls forward again.
  void Heal();

  // Runs before each call is forwarded (or failed), with the operation: a test makes another
  // process's write land between two reads of one tick here.
  std::function<void(StoreOp)> before_call;

  // Lists values by name (upper-cased, as Wine's registry does) instead of as the inner store
  // lists them: the registry promises no order, and nothing may rely on creation order.
  bool values_in_name_order = false;

  // How many calls of `op` were made (kAny: all of them), and how many of them were failed.
  int calls(StoreOp op) const { return calls_[static_cast<int>(op)]; }
  int failed() const { return failed_; }

  // The status an injected fault answers, as the real store words it.
  static StoreStatus StatusOf(StoreFault fault);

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
  void Rollback() override { inner_.Rollback(); }
  void SetBusyTimeout(int milliseconds) override { inner_.SetBusyTimeout(milliseconds); }
  StoreStatus Damage() override;
  StoreStatus CheckFile() override { return inner_.CheckFile(); }
  bool ReadOnly() override { return inner_.ReadOnly(); }
  StoreStatus Reopen() override { return inner_.Reopen(); }
  std::vector<std::string> Files() override { return inner_.Files(); }
  uint64_t ChangeStamp() override;
  StoreStatus KeysChangedSince(uint64_t since, uint64_t* counter,
                               std::vector<KeyId>* keys) override;

 private:
  struct Rule {
    int left = 0;  // < 0: for ever
    StoreFault fault = StoreFault::kIo;
  };
  // Counts the call and answers the fault to inject, if any.
  bool Inject(StoreOp op, StoreStatus* status);

  RegistryStore& inner_;
  std::array<Rule, kStoreOpCount> rules_{};
  std::array<int, kStoreOpCount> calls_{};
  int failed_ = 0;
  uint64_t stamp_bumps_ = 0;
  StoreStatus damage_;  // set by the first injected kDamaged
};

// A front for Machine's constructor: a FaultyStore before the machine's own connection, which
// forwards everything until told otherwise. `*faulty` points at it while the machine lives.
Machine::StoreFront FaultyFront(FaultyStore** faulty);

}  // namespace vantorel
