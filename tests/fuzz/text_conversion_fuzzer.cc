// The text conversions between UTF-8, UTF-16 and Windows-1252, and the registry's upper-casing.
// Beyond not crashing: well-formed text converts without loss both ways, any UTF-16 from the
// registry (lone surrogates included) comes back unit for unit, malformed UTF-8 is refused by
// IsUtf8Text and replaced by well-formed text, two different names never become one, and the
// program's data files read back what was written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/registry_store.h"
#include "platform/unicode.h"

namespace {

using vantorel::fuzz::Check;

void CheckOne(const std::string& bytes) {
  using namespace vantorel;
  const bool valid = IsUtf8Text(bytes);
  const std::string fixed = ValidUtf8(bytes);
  Check(IsUtf8Text(fixed), "ValidUtf8 gave malformed text");
  Check((fixed == bytes) == valid, "ValidUtf8 changed well-formed text or kept a malformed one");
  const std::u16string utf16 = Utf8ToUtf16(bytes);
  Check(Utf16ToUtf8(utf16) == fixed, "UTF-16 does not give back the replaced text");
  Check(Utf16Length(bytes) == utf16.size(), "Utf16Length counts otherwise than the conversion");
  Check(Utf16LeToUtf8(Utf8ToUtf16Le(bytes)) == fixed, "UTF-16LE does not give back the text");

  // The bytes as UTF-16LE, as registry data: back unit for unit.
  const std::string even = bytes.substr(0, bytes.size() & ~size_t{1});
  const std::string from_registry = Utf16LeToUtf8(even);
  Check(IsUtf8Text(from_registry), "registry UTF-16 became malformed UTF-8");
  Check(Utf8ToUtf16Le(from_registry) == even, "registry UTF-16 does not come back unit for unit");
  Check(DataText(StringData(from_registry)) == from_registry.substr(0, from_registry.find('\0')),
        "string data does not give back its text");

  // Windows-1252: every byte has a form and comes back.
  const std::string as_cp1252 = Cp1252ToUtf8(bytes);
  Check(IsUtf8Text(as_cp1252), "Windows-1252 became malformed UTF-8");
  Check(Utf8ToCp1252(as_cp1252) == bytes, "Windows-1252 does not come back byte for byte");
  if (const auto cp1252 = Utf8ToCp1252(bytes)) {
    Check(valid && Cp1252ToUtf8(*cp1252) == bytes, "a code page form that is not the text");
  }
  if (valid) {
    Check(DecodeDataFile(EncodeDataFile(bytes)) == bytes, "a data file reads back another text");
  }
  Check(IsUtf8Text(DecodeDataFile(bytes)), "a data file read as malformed text");

  // Upper-casing keeps a name a name of the same length, and is done once and for all.
  const std::string upper = UpperName(bytes);
  Check(UpperName(upper) == upper, "upper-casing twice changes the name again");
  if (valid) {
    Check(IsUtf8Text(upper), "upper-casing made a malformed name");
    Check(Utf16Length(upper) == utf16.size(), "upper-casing changed the length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  const std::vector<std::string> parts =
      fuzz::SplitInput(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  for (const std::string& part : parts) CheckOne(part);
  if (parts.size() == 2) {
    const std::string& a = parts[0];
    const std::string& b = parts[1];
    // Two different well-formed names stay two in UTF-16 and in the registry's data.
    if (IsUtf8Text(a) && IsUtf8Text(b) && a != b) {
      Check(Utf8ToUtf16(a) != Utf8ToUtf16(b), "two names became one in UTF-16");
    }
    Check(EqualsNoCase(a, b) == (UpperName(a) == UpperName(b)),
          "EqualsNoCase disagrees with UpperName");
    const std::string ea = a.substr(0, a.size() & ~size_t{1});
    const std::string eb = b.substr(0, b.size() & ~size_t{1});
    if (ea != eb) Check(Utf16LeToUtf8(ea) != Utf16LeToUtf8(eb), "two registry names became one");
  }
  return 0;
}
