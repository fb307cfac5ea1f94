// The program's and the user's folders on Windows; see folders.h. The user's folders are the
// profile folder and its local application data folder.
#include "platform/folders.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/win32/wide.h"

namespace vantorel {

namespace {

std::string Environment(const wchar_t* name) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), buffer.size());
    if (length == 0) return std::string();
    if (length < buffer.size()) return WideToAnsi(std::wstring_view(buffer.data(), length));
    buffer.resize(length + 1);
  }
}

}  // namespace

std::string HomeFolder() { return Environment(L"USERPROFILE"); }

std::string UserStateFolder() {
  std::string local = Environment(L"LOCALAPPDATA");
  return local.empty() ? HomeFolder() + "\\AppData\\Local" : local;
}

std::string ProgramFileFolder() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), buffer.size());
    if (length == 0) return std::string();
    if (length < buffer.size()) {
      std::string file = WideToAnsi(std::wstring_view(buffer.data(), length));
      const size_t slash = file.find_last_of("\\/");
      return slash == std::string::npos ? std::string() : file.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(AnsiToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeFolderPath(const std::string& path) {
  for (size_t pos = 0; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '\\' && path[pos] != '/') continue;
    const std::string done = path.substr(0, pos);
    if (done.empty() || done.back() == ':' || IsFolder(done)) continue;
    if (CreateDirectoryW(AnsiToWide(done).c_str(), nullptr)) continue;
    if (GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(done)) continue;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOTDIR;
    return false;
  }
  return true;
}

}  // namespace vantorel
