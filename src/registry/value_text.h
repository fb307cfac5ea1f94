// How value data reads as text wherever the program shows it: the entries of the scans and vreg
// query's data column share this one rendering, so a journal line shows the data as the command
// line client prints it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

// The data of a value of `type` as text (UTF-8): strings up to their first NUL character (the
// store keeps them in UTF-16), multi-strings with their
// items joined by the two characters "\0", numbers (REG_DWORD, REG_DWORD_BIG_ENDIAN and
// REG_QWORD, read little-endian as the store keeps them) as 0x and lower-case hex digits, and
// every other type (binary, REG_NONE, REG_LINK, numbers of the wrong size, unnamed types) as
// upper-case hex digits, two per byte. Empty data of those gives the empty text.
std::string FormatValueData(uint32_t type, std::string_view bytes);

}  // namespace vantorel
