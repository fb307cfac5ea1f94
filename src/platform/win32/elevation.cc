// Administrator rights on Windows: the process token's elevation; see elevation.h.
#include "platform/elevation.h"

#include <windows.h>

// Needs the types of windows.h.
#include <shellapi.h>

#include <string>

#include "platform/folders.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"

namespace vantorel {

Elevation CurrentElevation() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return Elevation::kFull;
  TOKEN_ELEVATION elevation{};
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  const bool known =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
      GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
  CloseHandle(token);
  // What the system does not tell is taken as full rights: the refusals of the keys themselves
  // still say what could not be done.
  if (!known || elevation.TokenIsElevated != 0) return Elevation::kFull;
  return type == TokenElevationTypeLimited ? Elevation::kLimited : Elevation::kStandardUser;
}

bool StartAsAdministrator(const std::string& program, const std::string& parameters,
                          std::string* why) {
  const std::wstring file = Utf8ToWide(program);
  const size_t slash = program.find_last_of("\\/");
  const std::wstring folder =
      Utf8ToWide(slash == std::string::npos ? std::string() : program.substr(0, slash));
  const std::wstring arguments = Utf8ToWide(parameters);
  SHELLEXECUTEINFOW run{};
  run.cbSize = sizeof run;
  run.fMask = SEE_MASK_NOASYNC;
  run.lpVerb = L"runas";
  run.lpFile = file.c_str();
  run.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
  run.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  run.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&run) != FALSE) return true;
  const DWORD code = GetLastError();
  if (why != nullptr) *why = code == ERROR_CANCELLED ? "" : FileErrorFromWin32(code).what();
  return false;
}

bool StartAgainAsAdministrator(std::string* why) {
  return StartAsAdministrator(ProgramFilePath(), "", why);
}

}  // namespace vantorel
