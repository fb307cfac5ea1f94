// Name rules shared by the registry stores; see store_names.h.
#include "platform/store_names.h"

#include "platform/unicode.h"

namespace vantorel {

std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string ShownName(std::string_view name) {
  constexpr size_t kShown = 40;
  // Cut after 40 characters, never inside one; malformed bytes are shown as U+FFFD.
  size_t cut = 0;
  for (size_t count = 0; cut < name.size() && count < kShown; ++count) {
    ++cut;
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
  }
  if (cut >= name.size()) return ValidUtf8(name);
  return ValidUtf8(name.substr(0, cut)) + "...";
}

namespace {

// A name is Unicode text, at most `limit` UTF-16 units long as the registry counts.
StoreStatus CheckName(const char* kind, std::string_view name, size_t limit) {
  if (!IsUtf8Text(name)) {
    return {StoreCode::kInvalidName,
            std::string("The ") + kind + " name '" + ShownName(name) + "' is not valid UTF-8 text"};
  }
  // Only a name with more bytes than the limit can have more units than it.
  const size_t length = name.size() > limit ? Utf16Length(name) : name.size();
  if (length > limit) {
    return {StoreCode::kInvalidName, std::string("The ") + kind + " name '" + ShownName(name) +
                                         "' is " + std::to_string(length) + " characters long; a " +
                                         kind + " name may have at most " + std::to_string(limit)};
  }
  return StoreStatus::Ok();
}

}  // namespace

StoreStatus CheckKeyNames(const std::vector<std::string_view>& parts) {
  for (std::string_view part : parts) {
    StoreStatus st = CheckName("key", part, kMaxKeyNameLength);
    if (!st.ok()) return st;
  }
  return StoreStatus::Ok();
}

bool HoldableKeyName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos && IsUtf8Text(name) &&
         (name.size() <= kMaxKeyNameLength || Utf16Length(name) <= kMaxKeyNameLength);
}

StoreStatus CheckValueName(std::string_view name) {
  return CheckName("value", name, kMaxValueNameLength);
}

StoreStatus CheckKeyDepth(std::string_view path, size_t depth) {
  if (depth <= kMaxKeyDepth) return StoreStatus::Ok();
  return {StoreCode::kInvalidName,
          "The key '" + ShownName(path) + "' would lie " + std::to_string(depth) +
              " levels deep; keys may nest at most " + std::to_string(kMaxKeyDepth) + " levels"};
}

}  // namespace vantorel
