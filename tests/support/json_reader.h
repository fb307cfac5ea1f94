// A strict JSON reader for tests that check what the program writes for collectors: the whole
// text must be one JSON value (RFC 8259), strings valid UTF-8 without raw control characters.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's value, UTF-8
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;
  int duplicate_keys = 0;  // members named twice in this object (the reader keeps the first)

  // The member at a dotted path ("registry.data.type"); null when any step is missing.
  const JsonValue* At(std::string_view dotted) const;
  // The string at `dotted`, or nothing.
  std::optional<std::string> Text(std::string_view dotted) const;
};

// The value of `text`, or nothing with *error saying where the text stopped being JSON.
std::optional<JsonValue> ParseJson(std::string_view text, std::string* error = nullptr);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace vantorel
