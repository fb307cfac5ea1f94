// The Windows back ends of the services: the beep through MessageBeep, "open" through
// ShellExecuteW with the verb "open", and the printer as the "PRN" device (or the file of its
// port). The clock is SystemClock of services.h, from localtime_s here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/services.h"

namespace vantorel {

// The system's default sound (MessageBeep with MB_OK).
class Win32Beeper : public Beeper {
 public:
  void Beep() override;
};

// Hands the target to ShellExecuteW with the verb "open": a program starts, a web or mail address
// goes to its handler, a document to its program. The shell's answer is not looked at.
class Win32Shell : public Shell {
 public:
  // `search_folders` are looked in for a bare program name before the system's own search.
  explicit Win32Shell(std::vector<std::string> search_folders = {})
      : search_folders_(std::move(search_folders)) {}
  std::string Open(const std::string& target) override;
  std::string OpenOwnProgram(const std::string& name, const std::string& argument) override;
  // What Open hands to the system: a bare name (no folder, no drive, no scheme) that names a file
  // in one of the search folders becomes that file's path; any other target stays as it is.
  std::string Resolve(const std::string& target) const;

 private:
  std::vector<std::string> search_folders_;
};

// Writes the lines in Windows-1252, each ended by CR LF, to `device`: "PRN" (the default
// printer's port) unless a port file is named. False when it cannot be opened or written.
class Win32Printer : public Printer {
 public:
  explicit Win32Printer(std::string device = "PRN") : device_(std::move(device)) {}
  std::string Print(const std::vector<std::string>& lines) override;

 private:
  std::string device_;
};

}  // namespace vantorel
