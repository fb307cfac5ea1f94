// Name rules shared by the registry stores; see store_names.h.
#include "platform/store_names.h"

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
  if (name.size() <= kShown) return std::string(name);
  return std::string(name.substr(0, kShown)) + "...";
}

StoreStatus CheckKeyNames(const std::vector<std::string_view>& parts) {
  for (std::string_view part : parts) {
    if (part.size() > kMaxKeyNameLength) {
      return {StoreCode::kInvalidName, "The key name '" + ShownName(part) + "' is " +
                                           std::to_string(part.size()) +
                                           " characters long; a key name may have at most " +
                                           std::to_string(kMaxKeyNameLength)};
    }
  }
  return StoreStatus::Ok();
}

bool HoldableKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameLength &&
         name.find('\\') == std::string_view::npos;
}

StoreStatus CheckValueName(std::string_view name) {
  if (name.size() > kMaxValueNameLength) {
    return {StoreCode::kInvalidName, "The value name '" + ShownName(name) + "' is " +
                                         std::to_string(name.size()) +
                                         " characters long; a value name may have at most " +
                                         std::to_string(kMaxValueNameLength)};
  }
  return StoreStatus::Ok();
}

StoreStatus CheckKeyDepth(std::string_view path, size_t depth) {
  if (depth <= kMaxKeyDepth) return StoreStatus::Ok();
  return {StoreCode::kInvalidName,
          "The key '" + ShownName(path) + "' would lie " + std::to_string(depth) +
              " levels deep; keys may nest at most " + std::to_string(kMaxKeyDepth) + " levels"};
}

}  // namespace vantorel
