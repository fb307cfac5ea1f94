// .reg export and import over a registry store, shared by vreg and the registry editor: the keys
// an export of one key holds, read from the store, and the operations of a read .reg file written
// to the store as one batch. Files and messages stay with the callers.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry_store.h"
#include "regfile/reg_file.h"

namespace vantorel::regfile {

// Runs `body` as one transaction; a failure rolls everything back. One that found no room on the
// disk is tried once more: the store may have made room meanwhile (see StoreStatus::no_room).
StoreStatus InBatch(RegistryStore& store, const std::function<StoreStatus()>& body);

// The key `id` and the keys below it in listing order (the key first, then each subkey's subtree
// in the store's order), each with its name: `name` for `id`, and below it the subkeys' names
// joined to it with backslashes. A subtree nested deeper than keys may (a loop in the parent
// links) or a subkey name no key can have stops the walk with kDamaged.
StoreStatus ListSubtree(RegistryStore& store, KeyId id, const std::string& name,
                        std::vector<std::pair<KeyId, std::string>>* keys);

// What an export of the key `path` below `root` holds: that key, with the case it was created
// with, and every key below it in listing order, each with its values in the store's order.
StoreStatus CollectExport(RegistryStore& store, Root root, const std::string& path,
                          std::vector<RegFileKey>* keys);

// Writes the operations of a read .reg file in one batch, all or nothing: a key line creates its
// key, and the values below it go to that key; deleting a key or value that is missing already
// counts as done. On failure *failed_line is the line of the operation that failed (0 when the
// batch itself failed to begin or to commit).
StoreStatus ApplyRegFileOps(RegistryStore& store, const std::vector<RegFileOp>& ops,
                            int* failed_line);

}  // namespace vantorel::regfile
