// Conversions between the program's UTF-8 texts and the UTF-16 of the Windows W functions, and the
// file error texts for Windows error codes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/errors.h"

namespace vantorel {

// UTF-8 and the UTF-16 of wchar_t (16 bits wide on Windows), lone surrogates kept both ways (see
// unicode.h).
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// The file error for a Windows error code, with the same texts as errno values get:
// "File not found", "File access denied", "Too many open files", "Disk full", "Invalid filename",
// else "I/O error %d"; followed by ": " and `what` when it is not empty.
EInOutError FileErrorFromWin32(DWORD code, const std::string& what = std::string());

}  // namespace vantorel
