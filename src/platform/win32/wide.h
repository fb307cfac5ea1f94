// Conversions between the program's Windows-1252 texts and the UTF-16 of the Windows W functions,
// and the file error texts for Windows error codes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/errors.h"

namespace vantorel {

// One UTF-16 unit per byte; the five bytes Windows-1252 leaves undefined map to U+0081 etc.
std::wstring AnsiToWide(std::string_view ansi);
// A character with no Windows-1252 form becomes '?'.
std::string WideToAnsi(std::wstring_view wide);

// The file error for a Windows error code, with the same texts as errno values get:
// "File not found", "File access denied", "Too many open files", "Disk full", "Invalid filename",
// else "I/O error %d"; followed by ": " and `what` when it is not empty.
EInOutError FileErrorFromWin32(DWORD code, const std::string& what = std::string());

}  // namespace vantorel
