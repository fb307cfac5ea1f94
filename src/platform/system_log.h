// The system's own log, where the collectors a machine already runs pick reports up: the local
// syslog socket on Linux (journald and rsyslog read it), the Windows event log on Windows. One
// back end per system (posix/, win32/); tests of the reporting use a fake.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vantorel {

// One event for the system log, in each system's form; a back end takes the part it needs.
struct SystemLogRecord {
  std::string syslog_message;  // the whole RFC 5424 message (Linux)
  int severity = 6;            // syslog severity 0..7 (Windows: <= 3 error, 4 warning, else info)
  int event_id = 0;            // the Windows event id
  std::vector<std::string> strings;  // the Windows insertion strings, UTF-8
};

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  // Hands one record to the system log without waiting for it: a log that is not there or cannot
  // take more at the moment (a missing or full socket, a stopped event log service) makes this
  // return false at once, with the reason for people in *error. Never throws.
  virtual bool Send(const SystemLogRecord& record, std::string* error) = 0;
};

// The system's log. `where` on Linux is the syslog socket's path ("" is /dev/log); on Windows the
// event source's name ("" is "Vantorel", which the installer registers).
std::unique_ptr<SystemLog> MakeSystemLog(const std::string& where);

// The settings value that switches this system's log on ("Syslog" on Linux, "EventLog" on
// Windows), and how messages name that log ("syslog", "the Windows event log").
extern const char kSystemLogSetting[];
extern const char kSystemLogTitle[];

// This computer's name ("" when the system does not say), and this process's id.
std::string ComputerName();
int CurrentProcessId();

}  // namespace vantorel
