// Text helpers for the program's 8-bit texts. Every text of the program is a byte string in the
// Windows-1252 code page; these functions convert at the edges (terminal, windows, .reg files) and
// fold case the way registry names are compared.
#pragma once

#include <string>
#include <string_view>

namespace vantorel {

// UTF-8 to Windows-1252. A character that has no Windows-1252 form, and a malformed UTF-8
// sequence, becomes '?'.
std::string Utf8ToAnsi(std::string_view utf8);
// Windows-1252 to UTF-8. The five codes that Windows-1252 leaves undefined map to U+0081 etc.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-16LE bytes (no byte order mark) to Windows-1252 and back; used by the Unicode .reg format.
std::string Utf16LeToAnsi(std::string_view utf16le);
std::string AnsiToUtf16Le(std::string_view ansi);

// ASCII upper-casing: 'a'..'z' only, as registry names compare.
std::string AsciiUpper(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Removes leading and trailing characters with codes 0 to 32 (blanks and control characters).
std::string_view TrimControl(std::string_view text);

}  // namespace vantorel
