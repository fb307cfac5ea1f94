// What the Windows registry cannot keep of the store's promises.
#include "support/store_back_end.h"

#include <windows.h>

#include <string>

#include "platform/text_lines.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_registry_store.h"

namespace vantorel {

namespace {

// The private tree below HKEY_CURRENT_USER, as the machine's registry.key file names it.
std::string TreeOf(const Machine& machine) {
  std::string line;
  // An unreadable file and a first key outside HKEY_CURRENT_USER both come back as an empty
  // string, which the callers take to mean that there is no private tree.
  if (!ReadWholeFile(machine.RegistryPath(), &line)) return std::string();
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  const std::string root = "HKEY_CURRENT_USER\\";
  // The root is cut off because the registry calls take it as a separate handle:
  // "HKEY_CURRENT_USER\Software\T" becomes "Software\T".
  return line.rfind(root, 0) == 0 ? line.substr(root.size()) : std::string();
}

}  // namespace

void DeleteStoreOf(Machine& machine) {
  const std::string tree = TreeOf(machine);
  // A fatal assertion returns from this function only, so the calling test runs on after a failure
  // here.
  ASSERT_FALSE(tree.empty()) << machine.RegistryPath() << " names no private tree";
  ASSERT_TRUE(Win32RegistryStore::DeletePrivateTree(tree).ok());
}

bool StoreIsThere(const Machine& machine) {
  const std::string tree = TreeOf(machine);
  HKEY key = nullptr;
  // The empty check has to come first: opening an empty subkey opens HKEY_CURRENT_USER itself, and
  // the store would seem to be there.
  if (tree.empty() ||
      RegOpenKeyExW(HKEY_CURRENT_USER, Utf8ToWide(tree).c_str(), 0, KEY_READ, &key) != 0) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

const char* StoreCannotKeep(StorePromise promise) {
  switch (promise) {
    case StorePromise::kCreationOrder:
      return "the registry enumerates values in an order of its own (Wine: by name), not "
             "necessarily in the order of their creation";
    case StorePromise::kReadOnlyMarks:
      return "read-only is an access right the administrator grants; a program cannot mark a key "
             "read-only";
    case StorePromise::kTransactions:
      return "the registry has no transactions: every write lands at once and no writer holds the "
             "others off";
    case StorePromise::kSharedKeyIds:
      return "a key id stands for an open handle of one connection";
  }
  // Reached only by a value outside the enum, since each promise above returns its reason.
  return nullptr;
}

}  // namespace vantorel
