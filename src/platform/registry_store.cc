// What every registry store shares: the names and ids of the five roots.
#include "platform/registry_store.h"

#include "platform/unicode.h"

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

namespace {

// The offset of the first NUL unit at or after `from` (an even offset), or the data's size.
size_t NulUnit(std::string_view data, size_t from) {
  for (size_t i = from; i + 1 < data.size(); i += 2) {
    if (data[i] == '\0' && data[i + 1] == '\0') return i;
  }
  return data.size();
}

}  // namespace

std::string StringData(std::string_view text) { return Utf8ToUtf16Le(text) + std::string(2, '\0'); }

std::string DataText(std::string_view data) {
  return Utf16LeToUtf8(data.substr(0, NulUnit(data, 0)));
}

std::string MultiStringData(const std::vector<std::string>& items) {
  std::string data;
  for (const std::string& item : items) data += StringData(item);
  return data + std::string(2, '\0');
}

std::vector<std::string> MultiStringItems(std::string_view data) {
  std::vector<std::string> items;
  for (size_t start = 0; start < data.size();) {
    const size_t end = NulUnit(data, start);
    if (end == start) break;  // the empty item that ends the list
    items.push_back(Utf16LeToUtf8(data.substr(start, end - start)));
    start = end + 2;
  }
  return items;
}

}  // namespace vantorel
