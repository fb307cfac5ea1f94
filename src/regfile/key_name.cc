// Parsing and writing of registry key names; see key_name.h.
#include "regfile/key_name.h"

#include "platform/unicode.h"

namespace vantorel::regfile {

std::optional<KeyName> ParseKeyName(std::string_view text) {
  if (text.empty() || text.front() == '\\') return std::nullopt;
  // Only one backslash goes: "HKLM\Sub\\" still ends in one, so its last component is empty and
  // the loop refuses it.
  if (text.back() == '\\') text.remove_suffix(1);
  const size_t slash = text.find('\\');
  // With no backslash, slash is npos and substr takes the whole text as the root.
  const std::optional<Root> root = ParseRootName(text.substr(0, slash));
  if (!root) return std::nullopt;
  KeyName key;
  key.root = *root;
  if (slash == std::string_view::npos) return key;
  std::string_view rest = text.substr(slash + 1);
  size_t depth = 0;
  for (;;) {
    const size_t next = rest.find('\\');
    const std::string_view component = rest.substr(0, next);
    if (component.empty() || component.size() > kMaxKeyNameLength) return std::nullopt;
    // The root is not counted, so exactly kMaxKeyDepth components below it still pass.
    if (++depth > kMaxKeyDepth) return std::nullopt;
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  // The loop has eaten into rest, so the path is cut from text again.
  key.path = std::string(text.substr(slash + 1));
  return key;
}

std::string FullKeyName(Root root, std::string_view path) {
  std::string name = RootFullName(root);
  if (!path.empty()) {
    name += '\\';
    name += path;
  }
  return name;
}

}  // namespace vantorel::regfile
