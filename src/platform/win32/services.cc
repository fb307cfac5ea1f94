// The Windows services: clock, beep, shell "open", printer. See win32_services.h.
#include <windows.h>

// Needs the types of windows.h.
#include <shellapi.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "platform/errors.h"
#include "platform/machine.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"

namespace vantorel {

std::tm SystemClock::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

void CheckPictureFile(const std::string& file) {
  const DWORD attributes = GetFileAttributesW(AnsiToWide(file).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw FileErrorFromWin32(GetLastError(), file);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw EInOutError::FromErrno(EISDIR, file);
}

void Win32Beeper::Beep() { MessageBeep(MB_OK); }

std::unique_ptr<Shell> MakeSystemShell(std::vector<std::string> search_folders) {
  return std::make_unique<Win32Shell>(std::move(search_folders));
}

std::unique_ptr<Printer> MakeSystemPrinter(const Machine&) {
  return std::make_unique<Win32Printer>();
}

std::string Win32Shell::Resolve(const std::string& target) const {
  if (target.empty() || target.find_first_of("\\/:") != std::string::npos) return target;
  for (const std::string& folder : search_folders_) {
    if (folder.empty()) continue;
    const char last = folder.back();
    const std::string file = last == '\\' || last == '/' ? folder + target : folder + "\\" + target;
    const DWORD attributes = GetFileAttributesW(AnsiToWide(file).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return file;
    }
  }
  return target;
}

bool Win32Shell::OpenOwnProgram(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return false;
  const std::string file = Resolve(name);
  if (file == name) return false;  // in none of the program's own folders
  ShellExecuteW(nullptr, L"open", AnsiToWide(file).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return true;
}

void Win32Shell::Open(const std::string& target) {
  if (target.empty()) return;
  ShellExecuteW(nullptr, L"open", AnsiToWide(Resolve(target)).c_str(), nullptr, nullptr,
                SW_SHOWNORMAL);
}

bool Win32Printer::Print(const std::vector<std::string>& lines) {
  HANDLE out = CreateFileW(AnsiToWide(device_).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  DWORD written = 0;
  const bool ok = text.empty() || (WriteFile(out, text.data(), static_cast<DWORD>(text.size()),
                                             &written, nullptr) &&
                                   written == text.size());
  return CloseHandle(out) && ok;
}

}  // namespace vantorel
