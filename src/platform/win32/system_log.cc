// The Windows event log: one ReportEventW per record under the event source the installer
// registers, the fields as insertion strings.
#include "platform/system_log.h"

#include <windows.h>

#include <string>
#include <vector>

namespace vantorel {

// Sends log records to the Windows event log as UTF-16 strings, and tells the computer's name and
// process id. MakeSystemLog only stores the source name; the first Send registers the source, and
// later ones reuse that handle until the destructor gives it back. A failed step makes Send return
// false, with a text made from the Windows error code.
const char kSystemLogSetting[] = "EventLog";
const char kSystemLogTitle[] = "the Windows event log";

namespace {

// Measures first, then converts into a string of that size. Empty text returns early because
// MultiByteToWideChar treats a length of 0 as an error.
std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  }
  return wide;
}

std::string ErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  for (DWORD i = 0; i < n; ++i) {
    const wchar_t c = buffer[i];
    // Keeps the message on one ASCII line: line breaks are dropped and each unit from 0x80 up
    // becomes one '?', so "é" gives "?".
    if (c != L'\r' && c != L'\n') text += c < 0x80 ? static_cast<char>(c) : '?';
  }
  if (buffer) LocalFree(buffer);
  return text.empty() ? "Error " + std::to_string(code) : text;
}

class EventLog : public SystemLog {
 public:
  explicit EventLog(const std::string& source)
      : source_(Utf8ToWide(source.empty() ? std::string("Vantorel") : source)) {}
  ~EventLog() override {
    if (handle_ != nullptr) DeregisterEventSource(handle_);
  }

  bool Send(const SystemLogRecord& record, std::string* error) override {
    // After a failed registration the handle is still null, so the next Send tries again.
    if (handle_ == nullptr) {
      handle_ = RegisterEventSourceW(nullptr, source_.c_str());
      if (handle_ == nullptr) return Fail(GetLastError(), error);
    }
    std::vector<std::wstring> wide;
    wide.reserve(record.strings.size());
    for (const std::string& s : record.strings) wide.push_back(Utf8ToWide(s));
    // Pointers are taken only once wide is complete; they point into its strings, which must
    // outlive ReportEventW.
    std::vector<LPCWSTR> pointers;
    for (const std::wstring& w : wide) pointers.push_back(w.c_str());
    // Lower numbers are graver: 3 gives an error, 4 a warning, 5 information.
    const WORD type = record.severity <= 3   ? EVENTLOG_ERROR_TYPE
                      : record.severity == 4 ? EVENTLOG_WARNING_TYPE
                                             : EVENTLOG_INFORMATION_TYPE;
    if (!ReportEventW(handle_, type, 0, static_cast<DWORD>(record.event_id), nullptr,
                      static_cast<WORD>(pointers.size()), 0,
                      pointers.empty() ? nullptr : pointers.data(), nullptr)) {
      return Fail(GetLastError(), error);
    }
    return true;
  }

 private:
  bool Fail(DWORD code, std::string* error) {
    if (error) *error = ErrorText(code) + ": event log";
    return false;
  }

  std::wstring source_;
  HANDLE handle_ = nullptr;
};

}  // namespace

std::unique_ptr<SystemLog> MakeSystemLog(const std::string& where) {
  return std::make_unique<EventLog>(where);
}

std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // Goes in as the capacity with the NUL, comes back as the length without it.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return std::string();
  std::string text;
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), text.data(), n, nullptr, nullptr);
  }
  return text;
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace vantorel
