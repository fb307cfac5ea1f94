// The program's text: Unicode, UTF-8 in std::string. These functions convert at the edges (the
// registry's UTF-16, the Windows-1252 of the program's own data files and of REGEDIT4 files) and
// compare names without regard to case as the registry does.
//
// A name read from the real registry may hold a lone surrogate (UTF-16 that is no Unicode text).
// Such a unit is kept as its three-byte form (ED A0 80..ED BF BF), so that the name converts back
// to the very UTF-16 it came from and two such names never become one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
inline constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// True when `text` is UTF-8 as the program keeps it: well formed, shortest forms, code points up
// to U+10FFFF, lone surrogates in their three-byte form allowed but no surrogate pair written as
// two such forms (that is the four-byte form's job). The store refuses names that are not.
bool IsUtf8Text(std::string_view text);

// UTF-8 to UTF-16 and back. A byte that does not belong to a well-formed sequence becomes U+FFFD;
// lone surrogates go through both ways unchanged.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The same for UTF-16LE byte strings (registry string data, version 5 .reg files). An odd final
// byte becomes U+FFFD.
std::string Utf8ToUtf16Le(std::string_view utf8);
std::string Utf16LeToUtf8(std::string_view bytes);

// The number of UTF-16 units of a text: its length as the registry counts it.
size_t Utf16Length(std::string_view utf8);

// `text` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD; unchanged when
// it is well formed.
std::string ValidUtf8(std::string_view text);

// Windows-1252 to UTF-8: every byte has a form (the five the code page leaves undefined map to
// the C1 controls of the same number), so nothing is lost.
std::string Cp1252ToUtf8(std::string_view cp1252);
// UTF-8 to Windows-1252; nothing when a character has no Windows-1252 form or the text is not
// well formed.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);

// The program's own data files (language files, control lists, the virus base, the blocked
// program list): Windows-1252, or UTF-8 when they start with its byte order mark (the mark is
// dropped; malformed bytes become U+FFFD).
std::string DecodeDataFile(std::string_view bytes);
// What to write into such a file: Windows-1252 when the text has that form, so that older readers
// still read it, else the byte order mark and UTF-8.
std::string EncodeDataFile(std::string_view utf8);

// The upper-case form registry names are compared in: each UTF-16 unit of the Basic Multilingual
// Plane through the simple upper-case mapping of Unicode, everything else as it is.
char32_t UpperCodePoint(char32_t c);
std::string UpperName(std::string_view utf8);
// True when two names are one name for the registry.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Removes leading and trailing characters with codes 0 to 32 (blanks and control characters).
std::string_view TrimControl(std::string_view text);

}  // namespace vantorel
