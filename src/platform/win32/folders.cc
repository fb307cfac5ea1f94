// The program's and the user's folders on Windows; see folders.h. The user's folders are the
// profile folder and its local application data folder.
#include "platform/folders.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace vantorel {

namespace {

std::string Environment(const wchar_t* name) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), buffer.size());
    if (length == 0) return std::string();
    if (length < buffer.size()) return WideToUtf8(std::wstring_view(buffer.data(), length));
    buffer.resize(length + 1);
  }
}

}  // namespace

std::string HomeFolder() { return Environment(L"USERPROFILE"); }

std::string UserStateFolder() {
  std::string local = Environment(L"LOCALAPPDATA");
  return local.empty() ? HomeFolder() + "\\AppData\\Local" : local;
}

std::string UserDataFolder() {
  std::string roaming = Environment(L"APPDATA");
  return roaming.empty() ? HomeFolder() + "\\AppData\\Roaming" : roaming;
}

namespace {

std::string Failure(const std::string& what, const std::string& path, DWORD err) {
  return what + " " + path + ": Windows error " + std::to_string(err);
}

}  // namespace

// `copied` makes no difference here: every file is a copy.
bool FillUserProgramFolder(const std::string& installed, const std::string& own,
                           const std::vector<std::string>& /*copied*/, std::string* error) {
  if (!MakeFolderPath(own)) {
    *error = "cannot make the folder " + own + ": " + std::strerror(errno);
    return false;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WidePath(installed + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    *error = Failure("cannot read the folder", installed, GetLastError());
    return false;
  }
  std::vector<std::string> names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.push_back(WideToUtf8(found.cFileName));
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // What the program writes as it runs (its journal, its event files) is the user's own: another
    // user's journal is not copied.
    const auto ends_with = [&](const std::string& end) {
      return name.size() >= end.size() &&
             name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    if (ends_with(".log") || ends_with(".jsonl")) continue;
    const std::wstring from = WidePath(installed + "\\" + name);
    const std::string to = own + "\\" + name;
    const std::wstring wide_to = WidePath(to);
    // Every file is copied: a symbolic link needs a right the user may lack, and one that Wine
    // makes reads as empty. CopyFileW never replaces a file the user holds already.
    if (!CopyFileW(from.c_str(), wide_to.c_str(), TRUE)) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
      *error = Failure("cannot make", to, err);
      return false;
    }
  }
  return true;
}

std::string ProgramFilePath() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), buffer.size());
    if (length == 0) return std::string();
    if (length < buffer.size()) return WideToUtf8(std::wstring_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramFileFolder() {
  const std::string file = ProgramFilePath();
  const size_t slash = file.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string DesktopAutostartFolder() { return std::string(); }

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SetWorkingFolder(const std::string& path) {
  return SetCurrentDirectoryW(Utf8ToWide(path).c_str()) != 0;
}

bool MakeFolderPath(const std::string& path) {
  for (size_t pos = 0; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '\\' && path[pos] != '/') continue;
    const std::string done = path.substr(0, pos);
    if (done.empty() || done.back() == ':' || IsFolder(done)) continue;
    if (CreateDirectoryW(WidePath(done).c_str(), nullptr)) continue;
    if (GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(done)) continue;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOTDIR;
    return false;
  }
  return true;
}

}  // namespace vantorel
