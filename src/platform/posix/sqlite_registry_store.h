// The stand-in machine's registry store: one SQLite database (registry.db) holding the five roots
// with their key trees and values. Several processes (the program, vreg, tests) open it at once;
// WAL and a busy timeout keep readers and writers apart, and every write is one transaction.
#pragma once

#include <memory>
#include <string>

#include "platform/registry_store.h"

namespace vantorel {

class SqliteRegistryStore final : public RegistryStore {
 public:
  // Opens (creating when missing) the database at `path`. On failure *status says why and the
  // store is unusable (every call answers that failure).
  static std::unique_ptr<RegistryStore> Open(const std::string& path, StoreStatus* status);
  ~SqliteRegistryStore() override;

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
  StoreStatus Damage() override;
  StoreStatus CheckFile() override;
  bool ReadOnly() override;
  StoreStatus Reopen() override;
  // The database and its write-ahead log.
  std::vector<std::string> Files() override;
  uint64_t ChangeStamp() override;
  // Opens the database at this store's path, never creating it.
  Opener ConnectionOpener() override;
  StoreStatus KeysChangedSince(uint64_t since, uint64_t* counter,
                               std::vector<KeyId>* keys) override;

 private:
  SqliteRegistryStore();
  StoreStatus ListNames(int which, const char* doing, KeyId id, std::vector<std::string>* names);
  struct Impl;
  // Opens the database at `path` into `impl`, creating and seeding an empty store only when
  // `may_create`. On failure `impl` is left unusable with the status it answers.
  static StoreStatus OpenFile(Impl& impl, const std::string& path, bool may_create);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantorel
