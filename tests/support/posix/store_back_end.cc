// The stand-in machine's SQLite store keeps every promise of the store.
#include "support/store_back_end.h"

#include <filesystem>

namespace vantorel {

const char* StoreCannotKeep(StorePromise) { return nullptr; }

void DeleteStoreOf(Machine& machine) {
  for (const std::string& file : machine.store().Files()) std::filesystem::remove(file);
}

bool StoreIsThere(const Machine& machine) { return std::filesystem::exists(machine.RegistryPath()); }

}  // namespace vantorel
