// The Windows services: clock, beep, shell "open", printer. See win32_services.h.
#include <windows.h>

// Needs the types of windows.h.
#include <shellapi.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_system.h"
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
  if (attributes == INVALID_FILE_ATTRIBUTES) throw FileErrorFromWin32(GetLastError(), FileDoing::kNamed, file);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw EInOutError::FromErrno(EISDIR, FileDoing::kNamed, file);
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
Said ShellAnswer(const std::string& target, INT_PTR result) {
  if (result > 32) return {};
  switch (result) {
    case 0:
    case SE_ERR_OOM:
      return {SaidCase::kOutOfMemory, {target}};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {SaidCase::kNoSuchFile, {target}};
    case SE_ERR_ACCESSDENIED:
      return {SaidCase::kAccessDenied, {target}};
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
      return {SaidCase::kNoAssociation, {target}};
    default:
      return {SaidCase::kOpenFailed, {target, std::to_string(result)}};
  }
}
}  // namespace

Said Win32Shell::OpenOwnProgram(const std::string& name, const std::string& argument) {
  const std::string file = Resolve(name);
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos || file == name) {
    return {SaidCase::kOwnProgramNotBeside, {name}};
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

Said Win32Shell::Open(const std::string& target) {
  if (target.empty()) return {SaidCase::kNothingToOpen, {}};
  return ShellAnswer(target, reinterpret_cast<INT_PTR>(ShellExecuteW(
                                 nullptr, L"open", Utf8ToWide(Resolve(target)).c_str(), nullptr,
                                 nullptr, SW_SHOWNORMAL)));
}

namespace {

// The user's temporary folder, with its closing backslash; empty when the system has none.
std::string TemporaryFolder() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::string();
    if (length < buffer.size()) return WideToUtf8(std::wstring_view(buffer.data(), length));
    buffer.resize(length + 1);
  }
}

// Why the shell did not start the print program of `extension` files.
Said PrintFailure(DWORD err, INT_PTR shell_answer, const std::string& extension) {
  if (err == ERROR_CANCELLED) return {SaidCase::kPrintCancelled, {}};
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
      shell_answer == ERROR_FILE_NOT_FOUND || shell_answer == ERROR_PATH_NOT_FOUND) {
    return {SaidCase::kPrintProgramMissing, {extension}};
  }
  if (err == ERROR_ACCESS_DENIED || shell_answer == SE_ERR_ACCESSDENIED) {
    return {SaidCase::kPrintProgramDenied, {extension}};
  }
  if (err == ERROR_NOT_ENOUGH_MEMORY || err == ERROR_OUTOFMEMORY || shell_answer == SE_ERR_OOM) {
    return {SaidCase::kPrintOutOfMemory, {}};
  }
  // The shell does not always set the thread's error; its own answer is the number then.
  const long long number = err != 0 ? static_cast<long long>(err) : shell_answer;
  return {SaidCase::kPrintProgramFailed, {extension, std::to_string(number)}};
}

}  // namespace

Said Win32Printer::Print(const std::vector<std::string>& lines) {
  std::string folder = folder_.empty() ? TemporaryFolder() : folder_;
  if (folder.empty()) return {SaidCase::kPrintNoTemporaryFolder, {}};
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  const std::string copy = folder + "Vantorel journal" + extension_;
  std::string text = "\xef\xbb\xbf";  // read as UTF-8 whatever the system's code page
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  try {
    ReplaceFileWhole(copy, text);
  } catch (const std::exception& e) {
    return {SaidCase::kPrintCopyUnwritable, {e.what()}};
  }
  const std::wstring file = Utf8ToWide(copy);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The shell shows no message of its own: the user is told by the caller, in the program's words.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"print";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  const DWORD err = GetLastError();
  const INT_PTR answer = reinterpret_cast<INT_PTR>(info.hInstApp);
  if (err == ERROR_NO_ASSOCIATION || answer == SE_ERR_NOASSOC || answer == SE_ERR_ASSOCINCOMPLETE) {
    return {SaidCase::kPrintNoProgram, {extension_, copy}};
  }
  return PrintFailure(err, answer, extension_);
}

}  // namespace vantorel
