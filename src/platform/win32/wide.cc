// UTF-8 and UTF-16, and Windows error codes as file errors; see wide.h.
#include "platform/win32/wide.h"

#include <cerrno>
#include <cstring>

#include "platform/unicode.h"

namespace vantorel {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the W functions take UTF-16 units");

std::wstring Utf8ToWide(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string WideToUtf8(std::wstring_view wide) {
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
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
