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
  const DWORD attributes = GetFileAttributesW(WidePath(file).c_str());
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
    const DWORD attributes = GetFileAttributesW(WidePath(file).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return file;
    }
  }
  return target;
}

namespace {
// What ShellExecuteW's answer (a number above 32 when it started something) says of `target`.
std::string ShellAnswer(const std::string& target, INT_PTR result) {
  if (result > 32) return "";
  switch (result) {
    case 0:
    case SE_ERR_OOM:
      return "'" + target + "' cannot be opened: the system is out of memory.";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "'" + target + "' cannot be opened: there is no such program or file.";
    case SE_ERR_ACCESSDENIED:
      return "'" + target + "' cannot be opened: access is denied.";
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
      return "'" + target + "' cannot be opened: no program is set to open it.";
    default:
      return "'" + target + "' cannot be opened (error " + std::to_string(result) + ").";
  }
}
}  // namespace

std::string Win32Shell::OpenOwnProgram(const std::string& name, const std::string& argument) {
  const std::string file = Resolve(name);
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos || file == name) {
    return "Vantorel's own '" + name +
           "' was not found beside the program, so it cannot be started; it is installed with "
           "the program.";
  }
  // The argument is one word of the command line however it is written: quoted, with the
  // backslashes before a quote doubled and the quote escaped, as the C runtime splits it.
  std::string quoted;
  if (!argument.empty()) {
    quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
  }
  const std::wstring parameters = Utf8ToWide(quoted);
  return ShellAnswer(
      file, reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", Utf8ToWide(file).c_str(),
                                                    argument.empty() ? nullptr : parameters.c_str(),
                                                    nullptr, SW_SHOWNORMAL)));
}

std::string Win32Shell::Open(const std::string& target) {
  if (target.empty()) return "Nothing to open: no program is set.";
  return ShellAnswer(target, reinterpret_cast<INT_PTR>(ShellExecuteW(
                                 nullptr, L"open", Utf8ToWide(Resolve(target)).c_str(), nullptr,
                                 nullptr, SW_SHOWNORMAL)));
}

std::string Win32Printer::Print(const std::vector<std::string>& lines) {
  const std::string not_printed = "The journal was not printed: the printer '" + device_ + "' ";
  HANDLE out = CreateFileW(Utf8ToWide(device_).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return not_printed + "cannot be opened.";
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  DWORD written = 0;
  const bool ok = text.empty() || (WriteFile(out, text.data(), static_cast<DWORD>(text.size()),
                                             &written, nullptr) &&
                                   written == text.size());
  if (!CloseHandle(out) || !ok) return not_printed + "did not take the text.";
  return "";
}

}  // namespace vantorel
