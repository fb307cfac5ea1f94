// What every registry store shares: the names and ids of the five roots.
#include "platform/registry_store.h"

namespace vantorel {

namespace {

const char* const kRootNames[kRootCount] = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
    "HKEY_USERS",        "HKEY_CURRENT_CONFIG",
};

}  // namespace

const char* RootFullName(Root root) {
  int index = static_cast<int>(root);
  if (index < 0 || index >= kRootCount) return "";
  return kRootNames[index];
}

KeyId RootKeyId(Root root) { return static_cast<KeyId>(root) + 1; }

}  // namespace vantorel
