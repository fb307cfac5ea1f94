// Windows-1252 and UTF-16, and Windows error codes as file errors; see wide.h.
#include "platform/win32/wide.h"

#include <cerrno>
#include <cstring>

#include "platform/ansi.h"

namespace vantorel {

std::wstring AnsiToWide(std::string_view ansi) {
  const std::string bytes = AnsiToUtf16Le(ansi);
  std::wstring wide(bytes.size() / 2, L'\0');
  if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  return wide;
}

std::string WideToAnsi(std::wstring_view wide) {
  return Utf16LeToAnsi(
      std::string_view(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
}

EInOutError FileErrorFromWin32(DWORD code, const std::string& what) {
  int err;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      err = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      err = EACCES;
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      err = EMFILE;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      err = ENOSPC;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      err = EINVAL;
      break;
    default:
      return EInOutError("I/O error " + std::to_string(code) + (what.empty() ? "" : ": " + what));
  }
  return what.empty() ? EInOutError::FromErrno(err) : EInOutError::FromErrno(err, what);
}

}  // namespace vantorel
