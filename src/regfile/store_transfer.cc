// .reg export and import over a registry store; see store_transfer.h.
#include "regfile/store_transfer.h"

#include "platform/store_names.h"

namespace vantorel::regfile {

// `body` may run twice, so whatever it writes outside the store has to be reset at its own start;
// the rollback undoes only the store's side. A failed Begin returns at once, without a rollback or
// a second try.
StoreStatus InBatch(RegistryStore& store, const std::function<StoreStatus()>& body) {
  StoreStatus status;
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = store.Begin();
    if (!status.ok()) return status;
    status = body();
    // A failed commit goes the same way as a failed body: rolled back, and repeated only when
    // no_room is set.
    if (status.ok()) status = store.Commit();
    if (status.ok()) return status;
    store.Rollback();
    if (!status.no_room) return status;
  }
  return status;
}

namespace {

// A subtree deeper than keys may nest, or a name no key can have, is what a writer did to the
// store past its rules (a loop in the parent links would never end): the walk stops there.
StoreStatus ListSubtreeFrom(RegistryStore& store, KeyId id, const std::string& name,
                            std::vector<std::pair<KeyId, std::string>>* keys, size_t depth) {
  // `depth` is 0 for the starting key, so a key exactly kMaxKeyDepth levels below it still passes.
  // Beyond that the levels above have already appended their keys, so front() has an element to
  // name.
  if (depth > kMaxKeyDepth) {
    return {StoreCode::kDamaged, "The registry store is damaged: the keys below " +
                                     keys->front().second + " nest deeper than " +
                                     std::to_string(kMaxKeyDepth) +
                                     " levels (their parent links form a loop)"};
  }
  keys->emplace_back(id, name);
  std::vector<std::string> names;
  StoreStatus status = store.ListSubkeys(id, &names);
  for (size_t i = 0; status.ok() && i < names.size(); ++i) {
    if (!HoldableKeyName(names[i])) {
      return {StoreCode::kDamaged, "The registry store is damaged: the key " + name +
                                       " holds a subkey named '" + ShownName(names[i]) +
                                       "', which the registry cannot hold"};
    }
    KeyId child = 0;
    status = store.FindKey(id, names[i], &child);
    if (status.ok()) {
      status = ListSubtreeFrom(store, child, name + "\\" + names[i], keys, depth + 1);
    }
  }
  return status;
}

}  // namespace

StoreStatus ListSubtree(RegistryStore& store, KeyId id, const std::string& name,
                        std::vector<std::pair<KeyId, std::string>>* keys) {
  return ListSubtreeFrom(store, id, name, keys, 0);
}

StoreStatus CollectExport(RegistryStore& store, Root root, const std::string& path,
                          std::vector<RegFileKey>* keys) {
  KeyId id = 0;
  StoreStatus status = store.FindKey(RootKeyId(root), path, &id);
  if (!status.ok()) return status;
  std::vector<std::pair<KeyId, std::string>> ids;
  std::string stored_path = path;
  // The spelling the caller gave is replaced by the stored one, and the names of the whole subtree
  // are built on it. For a root that name is empty, so its subkey Software is listed as \Software
  // until the loop below strips the backslash.
  status = store.KeyPath(id, &root, &stored_path);
  if (status.ok()) status = ListSubtree(store, id, stored_path, &ids);
  for (size_t i = 0; status.ok() && i < ids.size(); ++i) {
    RegFileKey entry;
    entry.root = root;
    entry.path = ids[i].second;
    // Below a root the subtree's names start with the separator that joined them to "".
    if (!entry.path.empty() && entry.path.front() == '\\') entry.path.erase(0, 1);
    status = store.ListValues(ids[i].first, &entry.values);
    // The entry is added even when listing its values failed; the loop then ends, so after a
    // failure `keys` may hold only part of the export.
    keys->push_back(std::move(entry));
  }
  return status;
}

StoreStatus ApplyRegFileOps(RegistryStore& store, const std::vector<RegFileOp>& ops,
                            int* failed_line) {
  *failed_line = 0;
  return InBatch(store, [&] {
    *failed_line = 0;
    KeyId current = 0;
    for (const RegFileOp& op : ops) {
      StoreStatus step;
      KeyId id = 0;
      switch (op.kind) {
        case RegFileOp::kCreateKey:
          step = store.CreateKey(RootKeyId(op.root), op.path, &current);
          break;
        case RegFileOp::kDeleteKey:
          step = store.FindKey(RootKeyId(op.root), op.path, &id);
          if (step.ok()) step = store.DeleteKey(id);
          if (step.code == StoreCode::kNotFound) step = StoreStatus::Ok();
          break;
        case RegFileOp::kSetValue:
          step = store.SetValue(current, op.name, op.type, op.data);
          break;
        case RegFileOp::kDeleteValue:
          step = store.DeleteValue(current, op.name);
          if (step.code == StoreCode::kNotFound) step = StoreStatus::Ok();
          break;
      }
      if (!step.ok()) {
        *failed_line = op.line;
        return step;
      }
    }
    return StoreStatus::Ok();
  });
}

}  // namespace vantorel::regfile
