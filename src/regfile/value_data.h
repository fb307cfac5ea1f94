// Value data between the forms people type and read (vreg add's /t and /d, vreg query's output,
// the registry editor's values) and the bytes the registry store holds: strings as UTF-16LE with
// one terminating NUL unit, multi-strings as NUL-terminated items plus a final NUL unit, numbers
// little-endian (also REG_DWORD_BIG_ENDIAN, as reg.exe stores it), binary raw, and REG_NONE text as
// UTF-16 as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::regfile {

// The type names vreg add accepts after /t (any case): REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ,
// REG_DWORD (also REG_DWORD_LITTLE_ENDIAN), REG_DWORD_BIG_ENDIAN, REG_QWORD, REG_BINARY, REG_NONE.
std::optional<uint32_t> ParseTypeName(std::string_view name);

// The name vreg query prints for a type; a number without a name prints as "0x12345".
std::string TypeName(uint32_t type);

// What is wrong with a data text, for a window that words it in its own language.
enum class DataError {
  kNone,
  kStringNul,      // a string with a NUL character
  kEmptyItem,      // a REG_MULTI_SZ item that is empty
  kNumberMissing,  // no /d for a REG_DWORD
  kDwordNumber,    // not a number that fits 32 bits (REG_DWORD, REG_DWORD_BIG_ENDIAN)
  kQwordNumber,    // not a number that fits 64 bits
  kHexDigits,      // binary data that is not hex digits
};

// Turns the data text (vreg add's /d, the registry editor's Edit Value; UTF-8; nothing when /d
// was not given) into the stored bytes of `type`. `separator` splits REG_MULTI_SZ items. On
// failure returns nothing and *error says what is wrong with the text, in one sentence for people
// ("REG_DWORD data must be a decimal or 0x hexadecimal number that fits 32 bits."), and *kind
// (when given) which fault it is.
std::optional<std::string> EncodeData(uint32_t type, const std::optional<std::string>& data,
                                      std::string_view separator, std::string* error,
                                      DataError* kind = nullptr);

// The data column of vreg query (UTF-8): strings up to their first NUL, multi-strings
// joined by the two characters "\0", numbers (read little-endian) as 0x hex, everything else as
// uppercase hex digits.
std::string FormatData(uint32_t type, std::string_view bytes);

// Little-endian number bytes.
std::string LittleEndian(uint64_t value, int size);

}  // namespace vantorel::regfile
