// The Windows back ends of the services: the beep through MessageBeep, "open" through
// ShellExecuteW with the verb "open", and the printer through the shell's verb "print". The clock
// is SystemClock of services.h, from localtime_s here.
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
  Said Open(const std::string& target) override;
  Said OpenOwnProgram(const std::string& name, const std::string& argument) override;
  // What Open hands to the system: a bare name (no folder, no drive, no scheme) that names a file
  // in one of the search folders becomes that file's path; any other target stays as it is.
  std::string Resolve(const std::string& target) const;

 private:
  std::vector<std::string> search_folders_;
};

// Prints through the shell's "print" verb, as the "Print" of a file's menu in Explorer does: the
// lines go, as UTF-8 after its byte order mark and each ended by CR LF, into one file of
// `extension` in `folder` (the user's temporary folder when empty; the file is replaced at each
// print), and the program that the system has set to print such files (Notepad on a Windows as
// installed) is started on it and prints it on the default printer. A copy rather than the journal
// itself: the print program may hold its file open while the journal must take new lines, and
// reads all of it at its own pace. Nothing goes to the "PRN" device, which reaches a printer port
// and not the default printer's queue. Empty once the print program was started (it tells of
// trouble with the printer itself); otherwise why nothing was printed, and where the text is when
// no program prints such files.
class Win32Printer : public Printer {
 public:
  explicit Win32Printer(std::string folder = "", std::string extension = ".txt")
      : folder_(std::move(folder)), extension_(std::move(extension)) {}
  Said Print(const std::vector<std::string>& lines) override;

 private:
  std::string folder_;
  std::string extension_;
};

// Starts `program` with `parameters` (the arguments of its command line, as written) in the
// program's folder as administrator, through the shell's "runas" verb, which asks the user's
// consent; true once it started. Otherwise *why (when given) is empty if the user declined, or
// else the system's reason. StartAgainAsAdministrator of elevation.h starts this program so.
bool StartAsAdministrator(const std::string& program, const std::string& parameters,
                          std::string* why = nullptr);

}  // namespace vantorel
