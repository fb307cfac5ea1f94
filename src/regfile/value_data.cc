// Conversion of value data between its text forms and the store's bytes; see value_data.h.
#include "regfile/value_data.h"

#include <cstdio>
#include <vector>

#include "platform/registry_store.h"
#include "platform/unicode.h"
#include "registry/value_text.h"

namespace vantorel::regfile {

namespace {

struct TypeAlias {
  const char* name;
  uint32_t type;
};

constexpr TypeAlias kTypeNames[] = {
    {"REG_NONE", kRegNone},
    {"REG_SZ", kRegSz},
    {"REG_EXPAND_SZ", kRegExpandSz},
    {"REG_BINARY", kRegBinary},
    {"REG_DWORD", kRegDword},
    {"REG_DWORD_BIG_ENDIAN", kRegDwordBigEndian},
    {"REG_LINK", kRegLink},
    {"REG_MULTI_SZ", kRegMultiSz},
    {"REG_RESOURCE_LIST", 8},
    {"REG_FULL_RESOURCE_DESCRIPTOR", 9},
    {"REG_RESOURCE_REQUIREMENTS_LIST", 10},
    {"REG_QWORD", kRegQword},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits, or 0x followed by hex digits; no sign. Nothing when malformed or above `max`.
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    if (value > (max - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

}  // namespace

std::optional<uint32_t> ParseTypeName(std::string_view name) {
  static constexpr TypeAlias kAddTypes[] = {
      {"REG_SZ", kRegSz},
      {"REG_EXPAND_SZ", kRegExpandSz},
      {"REG_MULTI_SZ", kRegMultiSz},
      {"REG_DWORD", kRegDword},
      {"REG_DWORD_LITTLE_ENDIAN", kRegDword},
      {"REG_DWORD_BIG_ENDIAN", kRegDwordBigEndian},
      {"REG_QWORD", kRegQword},
      {"REG_BINARY", kRegBinary},
      {"REG_NONE", kRegNone},
  };
  for (const TypeAlias& alias : kAddTypes) {
    if (EqualsNoCase(name, alias.name)) return alias.type;
  }
  return std::nullopt;
}

std::string TypeName(uint32_t type) {
  for (const TypeAlias& alias : kTypeNames) {
    if (alias.type == type) return alias.name;
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", type);
  return text;
}

std::string LittleEndian(uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

std::optional<std::string> EncodeData(uint32_t type, const std::optional<std::string>& data,
                                      std::string_view separator, std::string* error,
                                      DataError* kind) {
  DataError ignored = DataError::kNone;
  if (kind == nullptr) kind = &ignored;
  *kind = DataError::kNone;
  const std::string text = data.value_or("");
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      if (text.find('\0') != std::string::npos) {
        *error = "A string cannot hold a NUL character.";
        *kind = DataError::kStringNul;
        return std::nullopt;
      }
      return StringData(text);
    case kRegNone:
      // Text, as reg.exe stores it: UTF-16 with its terminating NUL; without /d only the NUL.
      if (text.find('\0') != std::string::npos) {
        *error = "A string cannot hold a NUL character.";
        *kind = DataError::kStringNul;
        return std::nullopt;
      }
      return StringData(text);
    case kRegMultiSz: {
      std::string_view items = text;
      // One separator may end the list ("a#" is the one item a); a lone one is the empty list.
      if (!separator.empty() && items.size() >= separator.size() &&
          items.substr(items.size() - separator.size()) == separator) {
        items.remove_suffix(separator.size());
      }
      std::vector<std::string> list;
      if (!items.empty()) {
        size_t start = 0;
        for (;;) {
          const size_t end = separator.empty() ? std::string::npos : items.find(separator, start);
          const std::string_view item =
              items.substr(start, end == std::string::npos ? std::string::npos : end - start);
          if (item.empty() || item.find('\0') != std::string_view::npos) {
            *error = "A REG_MULTI_SZ item cannot be empty.";
            *kind = DataError::kEmptyItem;
            return std::nullopt;
          }
          list.emplace_back(item);
          if (end == std::string::npos) break;
          start = end + separator.size();
        }
      }
      // The empty list is two NUL units, as reg.exe stores it: the empty item that ends a list,
      // after an empty first item.
      if (list.empty()) return std::string(4, '\0');
      return MultiStringData(list);
    }
    case kRegDword:
    case kRegDwordBigEndian:
    case kRegQword: {
      const bool qword = type == kRegQword;
      if (!data && !qword) {
        *error = TypeName(type) + " needs its number after /d.";
        *kind = DataError::kNumberMissing;
        return std::nullopt;
      }
      std::optional<uint64_t> value = uint64_t{0};
      if (data) {
        // A QWORD may be negative and then stands for its two's complement ("-1" is all ones),
        // but only in decimal: reg.exe refuses "-0x1".
        if (qword && !text.empty() && text[0] == '-') {
          const std::string_view digits = std::string_view(text).substr(1);
          const bool hex = digits.size() > 1 && digits[0] == '0' && (digits[1] | 0x20) == 'x';
          value = hex ? std::nullopt : ParseNumber(digits, uint64_t{1} << 63);
          if (value) value = ~*value + 1;
        } else {
          value = ParseNumber(text, qword ? UINT64_MAX : UINT32_MAX);
        }
      }
      if (!value) {
        *error = qword ? "REG_QWORD data must be a decimal or 0x hexadecimal number "
                         "that fits 64 bits."
                       : "REG_DWORD data must be a decimal or 0x hexadecimal number "
                         "that fits 32 bits.";
        *kind = qword ? DataError::kQwordNumber : DataError::kDwordNumber;
        return std::nullopt;
      }
      // REG_DWORD_BIG_ENDIAN differs from REG_DWORD only in its type number: reg.exe stores
      // its data little-endian as well.
      return LittleEndian(*value, qword ? 8 : 4);
    }
    default: {
      // REG_BINARY: hex digits, two for each byte; an odd count pads the first byte's high
      // nibble ("abc" is 0A BC).
      const std::string digits = text.size() % 2 != 0 ? "0" + text : text;
      std::string bytes;
      bool ok = true;
      for (size_t i = 0; ok && i < digits.size(); i += 2) {
        const int high = HexDigit(digits[i]);
        const int low = HexDigit(digits[i + 1]);
        ok = high >= 0 && low >= 0;
        bytes += static_cast<char>(high * 16 + low);
      }
      if (!ok) {
        *error = TypeName(type) + " data must be hexadecimal digits (fe340ead).";
        *kind = DataError::kHexDigits;
        return std::nullopt;
      }
      return bytes;
    }
  }
}

std::string FormatData(uint32_t type, std::string_view bytes) {
  return FormatValueData(type, bytes);
}

}  // namespace vantorel::regfile
