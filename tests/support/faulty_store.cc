// The fault-injecting registry store; see faulty_store.h.
#include "support/faulty_store.h"

#include <algorithm>
#include <memory>

#include "platform/unicode.h"

namespace vantorel {

// Puts a store that fails on demand before a real one. The calls that can be failed pass through
// Inject first, which runs the test's hook, counts the call and looks for a rule with calls left;
// only when it finds none does the call go on to the inner store. FailNext and Heal write those
// rules, and StatusOf turns the fault into the answer. Injected damage is remembered for Damage.
// The front built here writes through `faulty` on each run, so the pointer it refers to must still
// exist then.
Machine::StoreFront FaultyFront(FaultyStore** faulty) {
  return [faulty](RegistryStore& connection) {
    auto front = std::make_unique<FaultyStore>(connection);
    *faulty = front.get();
    // The caller owns the store; `*faulty` only observes it, and a second run of the front makes
    // it point at the newer one.
    return front;
  };
}

const char* StoreOpName(StoreOp op) {
  // Indexed by the enum's value, so the names must stand in the order of StoreOp. The array size
  // refuses a name too many, but not two swapped ones.
  static const char* const kNames[kStoreOpCount] = {
      "FindKey",     "CreateKey",   "DeleteKey",      "KeyAlive",   "KeyPath",     "ListSubkeys",
      "SetReadOnly", "IsWritable",  "ListValueNames", "ListValues", "GetValue",    "SetValue",
      "DeleteValue", "RenameValue", "Begin",          "Commit",     "ChangeStamp", "KeysChangedSince",
      "any"};
  return kNames[static_cast<int>(op)];
}

StoreStatus FaultyStore::StatusOf(StoreFault fault) {
  const std::string store = "The registry store (injected fault) ";
  switch (fault) {
    case StoreFault::kBusy:
      return {StoreCode::kBusy, store + "is locked by another process; gave up after waiting"};
    case StoreFault::kIo:
      return {StoreCode::kIo, store + "failed: disk I/O error"};
    case StoreFault::kDiskFull:
      // The third field is set only here; it tells a full disk from kIo, as both answer
      // StoreCode::kIo.
      return {StoreCode::kIo, store + "failed: database or disk is full", true};
    case StoreFault::kKeyDeleted:
      return {StoreCode::kNotFound, "The key no longer exists"};
    case StoreFault::kDamaged:
      return {StoreCode::kDamaged, store + "is damaged (database disk image is malformed)"};
  }
  return {StoreCode::kIo, store + "failed"};
}

void FaultyStore::FailNext(StoreOp op, StoreFault fault, int count) {
  // Replaces the operation's former rule instead of adding to it: a count of 2 followed by a count
  // of 1 leaves 1. A count of 0 switches the rule off.
  rules_[static_cast<int>(op)] = {count, fault};
}

// Only the rules go. The call counts, the remembered damage and the stamp bumps stay.
void FaultyStore::Heal() { rules_.fill({}); }

bool FaultyStore::Inject(StoreOp op, StoreStatus* status) {
  // The hook runs before the rules are read, so a rule it sets can already fail this very call.
  if (before_call) before_call(op);
  ++calls_[static_cast<int>(op)];
  ++calls_[static_cast<int>(StoreOp::kAny)];
  // At most one rule is spent per call. With one failure left for kGetValue and one for kAny, the
  // first GetValue uses its own and the next call of any operation uses the other.
  for (Rule* rule : {&rules_[static_cast<int>(op)], &rules_[static_cast<int>(StoreOp::kAny)]}) {
    if (rule->left == 0) continue;
    // A negative count is not lowered, so it lasts until it is replaced or healed.
    if (rule->left > 0) --rule->left;
    ++failed_;
    *status = StatusOf(rule->fault);
    // The first damage is kept; later ones do not overwrite it.
    if (rule->fault == StoreFault::kDamaged && damage_.ok()) damage_ = *status;
    return true;
  }
  return false;
}

StoreStatus FaultyStore::FindKey(KeyId parent, std::string_view path, KeyId* id) {
  StoreStatus st;
  if (Inject(StoreOp::kFindKey, &st)) return st;
  return inner_.FindKey(parent, path, id);
}

StoreStatus FaultyStore::CreateKey(KeyId parent, std::string_view path, KeyId* id, bool* created) {
  StoreStatus st;
  // Cleared before the injection, so a failed call cannot leave an old true behind.
  if (created != nullptr) *created = false;
  if (Inject(StoreOp::kCreateKey, &st)) return st;
  return inner_.CreateKey(parent, path, id, created);
}

StoreStatus FaultyStore::DeleteKey(KeyId id) {
  StoreStatus st;
  if (Inject(StoreOp::kDeleteKey, &st)) return st;
  return inner_.DeleteKey(id);
}

bool FaultyStore::KeyAlive(KeyId id) {
  StoreStatus st;
  // There is no status to return here, so an injected fault reads as a key that is gone, whichever
  // fault was chosen.
  if (Inject(StoreOp::kKeyAlive, &st)) return false;
  return inner_.KeyAlive(id);
}

StoreStatus FaultyStore::KeyPath(KeyId id, Root* root, std::string* path) {
  StoreStatus st;
  // Emptied first, so an injected failure does not leave the caller with an earlier path. The
  // listing calls below do the same.
  path->clear();
  if (Inject(StoreOp::kKeyPath, &st)) return st;
  return inner_.KeyPath(id, root, path);
}

StoreStatus FaultyStore::ListSubkeys(KeyId id, std::vector<std::string>* names) {
  StoreStatus st;
  names->clear();
  if (Inject(StoreOp::kListSubkeys, &st)) return st;
  return inner_.ListSubkeys(id, names);
}

StoreStatus FaultyStore::SetReadOnly(KeyId id, bool read_only) {
  StoreStatus st;
  if (Inject(StoreOp::kSetReadOnly, &st)) return st;
  return inner_.SetReadOnly(id, read_only);
}

bool FaultyStore::IsWritable(KeyId id) {
  StoreStatus st;
  if (Inject(StoreOp::kIsWritable, &st)) return false;
  return inner_.IsWritable(id);
}

StoreStatus FaultyStore::ListValueNames(KeyId id, std::vector<std::string>* names) {
  StoreStatus st;
  names->clear();
  if (Inject(StoreOp::kListValueNames, &st)) return st;
  st = inner_.ListValueNames(id, names);
  if (values_in_name_order) {
    // Names that differ only in case compare equal here, and the stable sort leaves them in the
    // inner store's order.
    std::stable_sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) {
      return UpperName(a) < UpperName(b);
    });
  }
  return st;
}

StoreStatus FaultyStore::ListValues(KeyId id, std::vector<RegValue>* values) {
  StoreStatus st;
  values->clear();
  if (Inject(StoreOp::kListValues, &st)) return st;
  st = inner_.ListValues(id, values);
  if (values_in_name_order) {
    std::stable_sort(values->begin(), values->end(), [](const RegValue& a, const RegValue& b) {
      return UpperName(a.name) < UpperName(b.name);
    });
  }
  return st;
}

StoreStatus FaultyStore::GetValue(KeyId id, std::string_view name, RegValue* value) {
  StoreStatus st;
  // On an injected fault `value` is left as the caller passed it.
  if (Inject(StoreOp::kGetValue, &st)) return st;
  return inner_.GetValue(id, name, value);
}

StoreStatus FaultyStore::SetValue(KeyId id, std::string_view name, uint32_t type,
                                  std::string_view data) {
  StoreStatus st;
  if (Inject(StoreOp::kSetValue, &st)) return st;
  return inner_.SetValue(id, name, type, data);
}

StoreStatus FaultyStore::DeleteValue(KeyId id, std::string_view name) {
  StoreStatus st;
  if (Inject(StoreOp::kDeleteValue, &st)) return st;
  return inner_.DeleteValue(id, name);
}

StoreStatus FaultyStore::RenameValue(KeyId id, std::string_view old_name,
                                     std::string_view new_name) {
  StoreStatus st;
  if (Inject(StoreOp::kRenameValue, &st)) return st;
  return inner_.RenameValue(id, old_name, new_name);
}

StoreStatus FaultyStore::Begin() {
  StoreStatus st;
  if (Inject(StoreOp::kBegin, &st)) return st;
  return inner_.Begin();
}

// A commit that fails has discarded its batch, as the real store's does.
StoreStatus FaultyStore::Commit() {
  StoreStatus st;
  if (Inject(StoreOp::kCommit, &st)) {
    // Without this the inner store would still hold the open batch after the caller was told that
    // the commit failed.
    inner_.Rollback();
    return st;
  }
  return inner_.Commit();
}

StoreStatus FaultyStore::Damage() {
  // Injected damage hides the inner store's own answer. This call is neither counted nor failed by
  // a rule.
  if (!damage_.ok()) return damage_;
  return inner_.Damage();
}

// A store that cannot tell says that something changed, so callers read afresh.
uint64_t FaultyStore::ChangeStamp() {
  StoreStatus st;
  // The bump is permanent: with an inner stamp of 7, one fault makes this and later answers 8
  // until the inner stamp moves. Dropping back to 7 would look like another change.
  if (Inject(StoreOp::kChangeStamp, &st)) ++stamp_bumps_;
  return inner_.ChangeStamp() + stamp_bumps_;
}

StoreStatus FaultyStore::KeysChangedSince(uint64_t since, uint64_t* counter,
                                          std::vector<KeyId>* keys) {
  StoreStatus st;
  if (Inject(StoreOp::kKeysChangedSince, &st)) {
    // The keys are emptied but `counter` is not written, so the caller still has its old position
    // to ask from again.
    if (keys != nullptr) keys->clear();
    return st;
  }
  return inner_.KeysChangedSince(since, counter, keys);
}

}  // namespace vantorel
