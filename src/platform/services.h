// The outside effects of the program, one small interface each: the clock, the beep, the shell's
// "open", the printer, the dialogs, the tray and the administrator rights. The program wires real
// implementations (the system's shell and printer from the factories below, the Qt ones of
// gui/qt_services.h); tests use the fakes of support/fake_services.h. No test opens a modal dialog.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/elevation.h"

namespace vantorel {

class Machine;

class Clock {
 public:
  virtual ~Clock() = default;
  // Local broken-down time now.
  virtual std::tm Now() = 0;
};

class Beeper {
 public:
  virtual ~Beeper() = default;
  // The system's default beep. Never fails.
  virtual void Beep() = 0;
};

// What a service tells the user when it could not do what was asked: the case, and the parts its
// sentence names (a program, a file, the system's reason), in the order the case lists them. The
// window words it in the user's language.
enum class SaidCase {
  kDone,                 // nothing to tell: started, or printed
  kNothingToOpen,        // no program is set
  kOwnProgramMissing,    // 1 the program, 2 the folders looked in
  kOwnProgramNotBeside,  // 1 the program, not beside this one (Windows)
  kNoOpener,             // 1 the target: the desktop's opener is not installed
  kNoSuchFile,           // 1 the target
  kCannotStart,          // 1 the program, 2 the system's reason
  kOutOfMemory,          // 1 the target
  kAccessDenied,         // 1 the target
  kNoAssociation,        // 1 the target: no program is set to open it
  kOpenFailed,           // 1 the target, 2 the system's error number
  kPrintedToPortFile,    // 1 the printer port file, which took the text instead of a printer
  kPortFileUnwritable,   // 1 the printer port file, 2 the system's reason
  kPortFileWriteFailed,  // 1 the printer port file, 2 the system's reason
  kPrintFailed,          // 1 the system's reason
  kPrintCommandNotStarted,
  kPrintCommandCannotStart,  // 1 the system's reason
  kPrintCommandUnfinished,
  kPrintCommandRefused,
  kPrintNoTemporaryFolder,  // Windows: no folder for the copy the print program reads
  kPrintCopyUnwritable,     // 1 the system's reason
  kPrintNoProgram,          // 1 the file type, 2 the copy, which holds the text
  kPrintCancelled,
  kPrintProgramMissing,  // 1 the file type whose print program is set
  kPrintProgramDenied,   // 1 the file type
  kPrintOutOfMemory,
  kPrintProgramFailed,  // 1 the file type, 2 the system's error number
};

struct Said {
  SaidCase what = SaidCase::kDone;
  std::vector<std::string> parts;
  // The errno whose system text is the last part, the system's reason (0: none), which the window
  // words as it does a file error's kind in a language that translates it.
  int reason_error = 0;

  // True when there is nothing to tell.
  bool empty() const { return what == SaidCase::kDone; }
  bool operator==(const Said&) const = default;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens a program path, a web address or a mail address (a Windows-1252 text) as the shell's
  // "open" verb does: a program starts without arguments, anything else goes to the desktop's
  // default opener. Returns at once: empty when the program or the opener was started, otherwise
  // why nothing was opened.
  virtual Said Open(const std::string& target) = 0;
  // Starts `name` ("regedit.exe"), a program shipped with this one, with `argument` as its one
  // argument (none when empty; a key the registry editor selects): found only in the folders of
  // the program's own tools (the shell's search folders; on Linux also without its ".exe"), never
  // through the system's search, which could find another program of that name. Empty when
  // started, otherwise why not.
  virtual Said OpenOwnProgram(const std::string& name, const std::string& argument) = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Sends plain text lines (each ended by a line end) to the default printer. Empty when a
  // printer took the text (on Windows: when the program that prints it was started); otherwise
  // what happened instead (the text went to a file, or why nothing was printed).
  virtual Said Print(const std::vector<std::string>& lines) = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // OK/Cancel question; true only for OK.
  virtual bool Confirm(const std::string& caption, const std::string& text) = 0;
  // File-open dialog with a filter in the form "EXE files (*.EXE)|*.exe"; the chosen file's full
  // path, or nothing when cancelled.
  virtual std::optional<std::string> OpenFile(const std::string& filter) = 0;
  // File-save dialog with a filter of the same form, starting at `suggested` (a file name); the
  // chosen path, or nothing when cancelled. Asking before an existing file is replaced is the
  // dialog's.
  virtual std::optional<std::string> SaveFile(const std::string& filter,
                                              const std::string& suggested) = 0;
  // Error message box of the application's standard error handler.
  virtual void ShowError(const std::string& text) = 0;
  // The captions of the questions' buttons in the user's language, from now on.
  virtual void SetButtonTexts(const std::string& ok, const std::string& cancel) {
    (void)ok;
    (void)cancel;
  }
};

// One icon in the desktop's notification area. Releasing the object takes the icon out of the
// area.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Loads the picture from `file`. The first picture puts the icon into the notification area, a
  // later one changes it in place. A file that cannot be read as an icon throws EInOutError (or
  // std::runtime_error for an unreadable picture) and leaves the icon as it was.
  virtual void LoadPicture(const std::string& file) = 0;
  // Takes the icon out of the notification area; the object stays and shows nothing any more.
  virtual void Deactivate() = 0;
  // Shows `text` as the desktop's notification beside the icon, titled `title`. Does nothing
  // while the icon is not in the notification area.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // A new icon, not yet in the notification area. `on_click` runs for a click of the left or the
  // right button, `on_double_click` for a left double click. A handler may release the icon: the
  // object behind it stays valid until the handler has returned. Throws std::runtime_error when
  // the desktop has no notification area, since an icon there could never be clicked.
  virtual std::unique_ptr<TrayIcon> CreateIcon(std::function<void()> on_click,
                                               std::function<void()> on_double_click) = 0;
  // False on a desktop without a notification area.
  virtual bool AreaAvailable() const = 0;
};

// The process's administrator rights, and the shell's "runas" that starts the program again
// with them.
class Rights {
 public:
  virtual ~Rights() = default;
  virtual Elevation Current() = 0;
  // Starts the running program again as administrator (the system asks the user's consent);
  // true once it started; false with *why empty when the user declined, or with the system's
  // reason when it could not be started.
  virtual bool StartAgainAsAdministrator(std::string* why) = 0;
};

// Checks that `file` can be opened for reading as a tray picture must be; throws the platform's
// file error naming the file otherwise.
void CheckPictureFile(const std::string& file);

// The real clock: the C library's local time.
class SystemClock : public Clock {
 public:
  std::tm Now() override;
};

// The system's rights: CurrentElevation and StartAgainAsAdministrator of elevation.h.
class SystemRights : public Rights {
 public:
  Elevation Current() override { return CurrentElevation(); }
  bool StartAgainAsAdministrator(std::string* why) override {
    return vantorel::StartAgainAsAdministrator(why);
  }
};

// The system's own shell: a bare program name is looked for in `search_folders` (the folders of
// the program's own tools) first, in their order, before the system's own search; OpenOwnProgram
// looks in them alone. Each platform back end defines it.
std::unique_ptr<Shell> MakeSystemShell(std::vector<std::string> search_folders);

// The system's default printer for the program watching `machine` (on the stand-in machine, the
// machine's printer port file takes the text where no spooler does). Each platform back end
// defines it.
std::unique_ptr<Printer> MakeSystemPrinter(const Machine& machine);

// The services the program's windows use, bundled. Not owned.
struct Services {
  Clock* clock = nullptr;
  Beeper* beeper = nullptr;
  Shell* shell = nullptr;
  Printer* printer = nullptr;
  Dialogs* dialogs = nullptr;
  Tray* tray = nullptr;
  Rights* rights = nullptr;  // none: nothing is said or offered about administrator rights
};

}  // namespace vantorel
