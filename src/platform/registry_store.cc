// What every registry store shares: the names and ids of the five roots.
#include "platform/registry_store.h"

#include "platform/ansi.h"

namespace vantorel {

namespace {

struct RootNames {
  const char* full;
  const char* abbreviation;  // the program's own
  const char* short_name;    // reg.exe's
};

// In the order of Root.
constexpr RootNames kRootNames[kRootCount] = {
    {"HKEY_CLASSES_ROOT", "HKCR", "HKCR"}, {"HKEY_CURRENT_USER", "HKCU", "HKCU"},
    {"HKEY_LOCAL_MACHINE", "HKLM", "HKLM"}, {"HKEY_USERS", "HU", "HKU"},
    {"HKEY_CURRENT_CONFIG", "HKCC", "HKCC"},
};

const RootNames* NamesOf(Root root) {
  const int index = static_cast<int>(root);
  return index < 0 || index >= kRootCount ? nullptr : &kRootNames[index];
}

}  // namespace

const char* RootFullName(Root root) {
  const RootNames* names = NamesOf(root);
  return names != nullptr ? names->full : "";
}

const char* RootAbbreviation(Root root) {
  const RootNames* names = NamesOf(root);
  return names != nullptr ? names->abbreviation : "";
}

std::optional<Root> RootFromAbbreviation(std::string_view text) {
  for (int i = 0; i < kRootCount; ++i) {
    if (text == kRootNames[i].abbreviation) return static_cast<Root>(i);
  }
  return std::nullopt;
}

std::optional<Root> ParseRootName(std::string_view name) {
  for (int i = 0; i < kRootCount; ++i) {
    if (EqualsNoCase(name, kRootNames[i].full) || EqualsNoCase(name, kRootNames[i].short_name)) {
      return static_cast<Root>(i);
    }
  }
  return std::nullopt;
}

KeyId RootKeyId(Root root) { return static_cast<KeyId>(root) + 1; }

}  // namespace vantorel
