// UTF-8 and UTF-16, long file paths, and Windows error codes as file errors; see wide.h.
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

namespace {

// A path this long (in UTF-16 units) or longer is given the long form.
constexpr size_t kLongPath = MAX_PATH - 12;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "\\?\..." and "\\.\..." (also written with "/"), and the native "\??\...": the system takes
// these as they are written, so they are never changed.
bool IsDeviceOrPrefixed(std::wstring_view path) {
  if (path.size() < 4) return false;
  if (path.substr(0, 4) == L"\\??\\") return true;
  return IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
         IsSeparator(path[3]);
}

// "C:\..." or "\\server\share...": a path that the working folder has no part in.
bool IsWholePath(std::wstring_view path) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return true;
  return path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]) &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// The system's own reading of `path` as a whole path; empty when it has none.
std::wstring FullPathOf(const std::wstring& path) {
  std::wstring full(path.size() + MAX_PATH, L'\0');
  // Asked again when the working folder changed between the two calls.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::wstring();
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // the size asked for, its terminator included
  }
  return std::wstring();
}

}  // namespace

std::wstring WidePath(std::string_view utf8) {
  std::wstring path = Utf8ToWide(utf8);
  if (IsDeviceOrPrefixed(path) || (IsWholePath(path) && path.size() < kLongPath)) return path;
  // A relative path is as long as the whole path it names.
  const std::wstring full = FullPathOf(path);
  if (IsDeviceOrPrefixed(full) || !IsWholePath(full)) return path;
  // Long only as written ("C:\a\..\..\..."): its whole form needs no prefix.
  if (full.size() < kLongPath) return path.size() < kLongPath ? path : full;
  if (IsSeparator(full[0])) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

EInOutError FileErrorFromWin32(DWORD code, FileDoing doing, const std::string& path) {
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
      return EInOutError::FromNumber(code, doing, path);
  }
  return EInOutError::FromErrno(err, doing, path);
}

EInOutError FileErrorFromWin32(DWORD code, const std::string& what) {
  return FileErrorFromWin32(code, what.empty() ? FileDoing::kNone : FileDoing::kOther, what);
}

}  // namespace vantorel
