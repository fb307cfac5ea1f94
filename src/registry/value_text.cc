// The shared rendering of value data.
#include "registry/value_text.h"

#include <cstdio>

#include "platform/registry_store.h"

namespace vantorel {
namespace {

std::string HexUpper(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  // The unsigned type matters: a byte of 0x80 or more in a signed char would be negative, and the
  // shift would index outside the digits. Byte 0x1F gives "1F".
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

}  // namespace

std::string FormatValueData(uint32_t type, std::string_view bytes) {
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      return DataText(bytes);
    case kRegMultiSz: {
      std::string text;
      for (const std::string& item : MultiStringItems(bytes)) {
        if (!text.empty()) text += "\\0";
        text += item;
      }
      return text;
    }
    case kRegDword:
    case kRegDwordBigEndian:
    case kRegQword: {
      const size_t size = type == kRegQword ? 8 : 4;
      // Data of the wrong length goes to the hex dump below, so the loop never reads past its end:
      // a REG_DWORD holding only 01 02 shows as "0102".
      if (bytes.size() != size) break;
      uint64_t value = 0;
      for (size_t i = 0; i < size; ++i) {
        // Takes the last byte first: 10 00 00 00 gives 0x10.
        value = (value << 8) | static_cast<unsigned char>(bytes[size - 1 - i]);
      }
      char text[24];
      std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
      return text;
    }
    default:
      break;
  }
  return HexUpper(bytes);
}

}  // namespace vantorel
