/*
 * Gives callers a view of the registry store with one current key, against which relative paths
 * and value names are resolved. Methods that take a path pass it through Base, which picks the
 * starting key, and then hand the rest to the store. The open key, its path and the chosen root
 * are the shared state; a key id of 0 means that none is open, so a key has to be opened before
 * values can be read or written. Typed reads build on ReadRaw and throw when the stored type does
 * not fit, while the Try methods hand back the store's own status.
 */
#include "registry/registry.h"

#include <cstring>

#include "platform/store_names.h"

namespace vantorel {
namespace {

std::string InvalidType(const std::string& name) { return "Invalid data type for '" + name + "'"; }

std::string StripLeading(const std::string& path) {
  size_t i = 0;
  while (i < path.size() && path[i] == '\\') ++i;
  return path.substr(i);
}

// Joins the open key's path and a relative path the way the wrapper reports it: one backslash
// between, none in front, trailing separators dropped.
std::string JoinPath(const std::string& base, const std::string& rest) {
  std::string tail = StripLeading(rest);
  while (!tail.empty() && tail.back() == '\\') tail.pop_back();
  if (base.empty()) return tail;
  if (tail.empty()) return base;
  return base + "\\" + tail;
}

}  // namespace

TRegistry::TRegistry(RegistryStore& store) : store_(store) {}

// An open key belongs to the old root, so a change of root closes it; setting the same root again
// leaves it open.
void TRegistry::SetRootKey(Root root) {
  if (root != root_) CloseKey();
  root_ = root;
}

// With a key open, "Sub" starts at that key and "\Sub" at the root; with none open, both start at
// the root.
KeyId TRegistry::Base(const std::string& path, std::string* rest) const {
  const bool relative = path.empty() || path[0] != '\\';
  *rest = StripLeading(path);
  if (relative && key_ != 0) return key_;
  return RootKeyId(root_);
}

// On failure the previously open key stays open with its path. A key that is found but not
// writable counts as a failure too.
bool TRegistry::OpenKey(const std::string& path, bool create) {
  std::string rest;
  const KeyId base = Base(path, &rest);
  KeyId id = 0;
  StoreStatus st = create ? store_.CreateKey(base, rest, &id) : store_.FindKey(base, rest, &id);
  if (!st.ok() || !store_.IsWritable(id)) return false;
  // Must run before key_ changes, since it compares `base` with the old key. With "Software" open,
  // "Sub\" gives "Software\Sub", while "\Sub" gives just "Sub".
  current_path_ = JoinPath(base == key_ ? current_path_ : std::string(), rest);
  key_ = id;
  return true;
}

bool TRegistry::CreateKey(const std::string& path) {
  std::string rest;
  const KeyId base = Base(path, &rest);
  KeyId id = 0;
  return store_.CreateKey(base, rest, &id).ok();
}

void TRegistry::CloseKey() {
  key_ = 0;
  current_path_.clear();
}

bool TRegistry::KeyExists(const std::string& path) {
  std::string rest;
  const KeyId base = Base(path, &rest);
  KeyId id = 0;
  return store_.FindKey(base, rest, &id).ok();
}

namespace {

// A listing that failed because the key is gone is an empty key; any other failure is not.
bool ListingAnswered(const StoreStatus& status, std::vector<std::string>& list) {
  if (status.ok()) return true;
  // Drops names gathered before the failure, so that callers never see a partial list.
  list.clear();
  return status.code == StoreCode::kNotFound;
}

}  // namespace

bool TRegistry::GetValueNames(std::vector<std::string>& list) {
  list.clear();
  return key_ == 0 || ListingAnswered(store_.ListValueNames(key_, &list), list);
}

bool TRegistry::GetKeyNames(std::vector<std::string>& list) {
  list.clear();
  return key_ == 0 || ListingAnswered(store_.ListSubkeys(key_, &list), list);
}

bool TRegistry::GetValues(std::vector<RegValue>& values) {
  if (key_ == 0) {
    values.clear();
    return true;
  }
  const StoreStatus status = store_.ListValues(key_, &values);
  if (status.ok()) return true;
  values.clear();
  return status.code == StoreCode::kNotFound;
}

// Folds every failure into false, whether no key is open, the value is missing or the store
// failed; TryReadRaw keeps them apart.
bool TRegistry::ReadRaw(const std::string& name, RegValue* value) {
  return key_ != 0 && store_.GetValue(key_, name, value).ok();
}

namespace {
StoreStatus NoKeyOpen() { return {StoreCode::kNotFound, "No key is open"}; }
}  // namespace

StoreStatus TRegistry::TryReadRaw(const std::string& name, RegValue* value) {
  if (key_ == 0) return NoKeyOpen();
  return store_.GetValue(key_, name, value);
}

StoreStatus TRegistry::TryDeleteValue(const std::string& name) {
  if (key_ == 0) return NoKeyOpen();
  return store_.DeleteValue(key_, name);
}

StoreStatus TRegistry::TryDeleteSubkey(const std::string& name,
                                       const std::function<StoreStatus(KeyId)>& may_delete) {
  if (key_ == 0) return NoKeyOpen();
  if (!HoldableKeyName(name)) {
    return {StoreCode::kInvalidName,
            "no registry key can have this name: the registry store is damaged"};
  }
  // A holdable name is one path component: the lookup finds exactly that child of the open key.
  KeyId id = 0;
  StoreStatus st = store_.FindKey(key_, name, &id);
  if (!st.ok()) return st;
  // The callback sees the child's id before anything is deleted, and a status other than ok from
  // it stops the deletion and goes back to the caller. An empty function skips this step.
  if (may_delete) {
    st = may_delete(id);
    if (!st.ok()) return st;
  }
  return store_.DeleteKey(id);
}

bool TRegistry::ValueExists(const std::string& name) {
  RegValue v;
  return ReadRaw(name, &v);
}

TRegDataType TRegistry::GetDataType(const std::string& name) {
  RegValue v;
  if (!ReadRaw(name, &v)) return TRegDataType::rdUnknown;
  switch (v.type) {
    case kRegSz:
      return TRegDataType::rdString;
    case kRegExpandSz:
      return TRegDataType::rdExpandString;
    case kRegDword:
      return TRegDataType::rdInteger;
    case kRegBinary:
      return TRegDataType::rdBinary;
    default:
      return TRegDataType::rdUnknown;
  }
}

std::string TRegistry::ReadString(const std::string& name) {
  RegValue v;
  // A missing or empty value reads as "" before the type is looked at, so even an empty binary
  // value does not throw.
  if (!ReadRaw(name, &v) || v.data.empty()) return std::string();
  if (v.type != kRegSz && v.type != kRegExpandSz) throw ERegistryException(InvalidType(name));
  return DataText(v.data);
}

// Unlike ReadString, a missing value throws here. Data longer than four bytes is accepted and the
// rest ignored.
int32_t TRegistry::ReadInteger(const std::string& name) {
  RegValue v;
  if (!ReadRaw(name, &v) || v.type != kRegDword || v.data.size() < 4) {
    throw ERegistryException(InvalidType(name));
  }
  uint32_t u = 0;
  // Runs from the highest byte down because the data is little-endian: 78 56 34 12 becomes
  // 0x12345678. The unsigned cast keeps bytes of 0x80 and above from being sign-extended into the
  // higher bits.
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(v.data[i]);
  return static_cast<int32_t>(u);
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int size) {
  RegValue v;
  if (!ReadRaw(name, &v)) return 0;
  const bool binary_like = v.type != kRegSz && v.type != kRegExpandSz && v.type != kRegDword;
  // Data larger than the buffer throws instead of being cut short. The test for a negative size
  // comes first, as the cast would turn it into a huge limit.
  if (!binary_like || size < 0 || v.data.size() > static_cast<size_t>(size)) {
    throw ERegistryException(InvalidType(name));
  }
  // Empty data skips the copy, so `buffer` may be null in that case.
  if (!v.data.empty()) std::memcpy(buffer, v.data.data(), v.data.size());
  return static_cast<int>(v.data.size());
}

void TRegistry::WriteString(const std::string& name, const std::string& text) {
  if (key_ == 0 || !store_.SetValue(key_, name, kRegSz, StringData(text)).ok()) {
    throw ERegistryException("Failed to set data for '" + name + "'");
  }
}

void TRegistry::WriteRaw(const std::string& name, uint32_t type, const std::string& data) {
  if (key_ == 0 || !store_.SetValue(key_, name, type, data).ok()) {
    throw ERegistryException("Failed to set data for '" + name + "'");
  }
}

bool TRegistry::DeleteValue(const std::string& name) {
  return key_ != 0 && store_.DeleteValue(key_, name).ok();
}

bool TRegistry::DeleteKey(const std::string& path) {
  std::string rest;
  const KeyId base = Base(path, &rest);
  KeyId id = 0;
  if (!store_.FindKey(base, rest, &id).ok()) return false;
  return store_.DeleteKey(id).ok();
}

}  // namespace vantorel
