// Conversions between the program's UTF-8 texts and the UTF-16 of the Windows W functions (file
// paths in the form that reaches past the old path length limit), and the file error texts for
// Windows error codes.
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

// A file path in the program's text as the W file functions are to get it. Windows refuses a
// path of MAX_PATH (260) characters or more unless the path has the "\\?\" prefix (the long-path
// setting of the system, which the program's manifest asks for, is off by default), so a path
// that long is made whole as the system reads it (GetFullPathNameW: relative to the working
// folder when relative, "/" read as "\", "." and ".." resolved, as the prefix would not) and
// prefixed: "\\?\C:\..." or, for a share, "\\?\UNC\server\share\...". A shorter path, and one
// that names a device or has a prefix already, goes as it is. The limit is taken from
// CreateDirectoryW's (MAX_PATH - 12), the shortest of the file functions'.
std::wstring WidePath(std::string_view utf8);

// The file error for a Windows error code, with the same texts as errno values get:
// "File not found", "File access denied", "Too many open files", "Disk full", "Invalid filename",
// else "I/O error %d"; followed by ": " and `what` when it is not empty.
EInOutError FileErrorFromWin32(DWORD code, const std::string& what = std::string());
// The same with what the failing operation did to `path` (EInOutError::FromErrno), which the
// window words in the user's language.
EInOutError FileErrorFromWin32(DWORD code, FileDoing doing, const std::string& path);

}  // namespace vantorel
