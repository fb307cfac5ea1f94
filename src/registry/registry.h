// TRegistry, the registry wrapper every caller uses: a root, at most one open key and that key's
// path. It keeps the wrapper's rules exactly: a path with a leading backslash is taken from the
// root, any other path relative to the open key (or the root when none is open); a failed open
// keeps the open key; opening needs write access; only two errors are ever raised.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry_store.h"

namespace vantorel {

// "Invalid data type for '%s'" and "Failed to set data for '%s'".
class ERegistryException : public std::runtime_error {
 public:
  explicit ERegistryException(const std::string& text) : std::runtime_error(text) {}
};

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

class TRegistry {
 public:
  // Root HKEY_CURRENT_USER, no key open. No registry access yet. `store` outlives the object.
  explicit TRegistry(RegistryStore& store);

  Root RootKey() const { return root_; }
  // A change of root closes the open key.
  void SetRootKey(Root root);

  // True on success; the new key replaces the open one. On failure (missing without create, or
  // read-only for the user) the open key stays.
  bool OpenKey(const std::string& path, bool create);
  // Creates the key (same path rule); the open key is unchanged. False on failure.
  bool CreateKey(const std::string& path);
  void CloseKey();
  // True when the key exists and can be opened for reading; same path rule.
  bool KeyExists(const std::string& path);
  // True while a key is open (it may since have been deleted by someone else).
  bool HasCurrentKey() const { return key_ != 0; }
  // The store's id of the open key, 0 when none is open: what the scans ask the store's change
  // stamps about.
  KeyId CurrentKeyId() const { return key_; }
  // Path of the open key without a leading backslash; empty when none is open.
  const std::string& CurrentPath() const { return current_path_; }

  // The list is emptied, then filled in the registry's enumeration order; with no key open, or
  // the key deleted, it stays empty. False (and the list empty) only when the store could not be
  // read at all (locked past its timeout, an I/O error): callers that compare snapshots must not
  // take that for an empty key.
  bool GetValueNames(std::vector<std::string>& list);
  bool GetKeyNames(std::vector<std::string>& list);
  // Every value of the open key with its type and data, in enumeration order, read at one moment:
  // what GetValueNames and a read of each name would give when nobody writes in between, at the
  // cost of one read. Same answers as GetValueNames otherwise.
  bool GetValues(std::vector<RegValue>& values);
  bool ValueExists(const std::string& name);

  // String, expandable string, integer (DWORD), binary; unknown for a missing value and for
  // every other type.
  TRegDataType GetDataType(const std::string& name);
  // Text of a string or expandable string up to its first NUL; empty for a missing or empty value;
  // any other type raises "Invalid data type for '<name>'".
  std::string ReadString(const std::string& name);
  // A DWORD value; any other type (or a missing value) raises "Invalid data type for '<name>'".
  int32_t ReadInteger(const std::string& name);
  // Copies a binary value (or one of a type the wrapper does not know) into buffer and returns the
  // bytes copied; a missing value gives 0. A string or integer value, or data longer than `size`,
  // raises "Invalid data type for '<name>'".
  int ReadBinaryData(const std::string& name, void* buffer, int size);
  // Raw access for callers that show any type (value texts of additions).
  bool ReadRaw(const std::string& name, RegValue* value);
  // The same read with the store's answer, for scans that must tell a value that is gone
  // (kNotFound, also with no key open) from a store that could not be read (kBusy, kIo).
  StoreStatus TryReadRaw(const std::string& name, RegValue* value);

  // Stores a REG_SZ; failure (no key open, read-only, deleted key, store error) raises
  // "Failed to set data for '<name>'".
  void WriteString(const std::string& name, const std::string& text);
  // Stores `data` as it stands under `type` (the bytes the store keeps, as RegValue holds them);
  // fails as WriteString does.
  void WriteRaw(const std::string& name, uint32_t type, const std::string& data);
  // Removes the value; false on failure, never raises.
  bool DeleteValue(const std::string& name);
  // Removes the key and everything below it (same path rule); false on failure, never raises.
  bool DeleteKey(const std::string& path);
  // The same deletions with the store's answer: kNotFound when the name is already gone, kBusy
  // or kAccessDenied when it stays.
  StoreStatus TryDeleteValue(const std::string& name);
  // Deletes the subkey of the open key whose name is `name`, as a listing gave it: never a path
  // built from the name, so that no name can reach a key outside the open one. A name no key can
  // have (empty, holding a backslash, too long) is refused with kInvalidName and nothing is
  // touched: it comes from a damaged store. `may_delete`, when given, is asked about the subkey's
  // id first; what it answers other than Ok is the answer, and nothing is deleted.
  StoreStatus TryDeleteSubkey(const std::string& name,
                              const std::function<StoreStatus(KeyId)>& may_delete = {});

  RegistryStore& store() { return store_; }

 private:
  // Resolves the path rule to a parent id and the rest of the path.
  KeyId Base(const std::string& path, std::string* rest) const;

  RegistryStore& store_;
  Root root_ = Root::kCurrentUser;
  KeyId key_ = 0;  // 0: no key open
  std::string current_path_;
};

}  // namespace vantorel
