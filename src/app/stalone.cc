// The main routine: the application object with its title and standard error handler, the
// machine the program watches, the real services, and the main window. The message loop runs
// until the quit command ends it; any other end (a signal) stores nothing. The platform's back end
// answers the folders and makes the shell, the printer and the machine: nothing here knows which
// system runs.
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "controllist/control_list.h"
#include "engine/monitor.h"
#include "gui/qt_application.h"
#include "gui/qt_instance.h"
#include "gui/qt_services.h"
#include "gui/qt_tray.h"
#include "gui/reg1.h"
#include "lang/language_file.h"
#include "options/blocked_list.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "platform/process_heap.h"
#include "platform/program_folder.h"
#include "platform/services.h"
#include "platform/unicode.h"

int main(int argc, char** argv) {
  vantorel::UseOneHeap();  // before any thread is started
  vantorel::VantorelApplication app(argc, argv);
  // Entries carry dates and times in the user's short date and long time formats.
  std::setlocale(LC_ALL, "");
  app.setApplicationName("vantorel");
  app.setApplicationDisplayName(vantorel::kProgramTitle);
  // Only the quit command ends the program: closing the monitor string window or hiding the main
  // window must not.
  app.setQuitOnLastWindowClosed(false);

  // Made absolute first: the installed program changes its working folder below.
  std::error_code ignored;
  std::string folder = vantorel::Machine::DefaultFolder();
  // An empty folder is the running system's own registry where the back end has one (Windows).
  if (!folder.empty()) {
    if (const auto whole = std::filesystem::absolute(vantorel::FsPath(folder), ignored); !ignored) {
      folder = vantorel::FsText(whole);
    }
  }
  vantorel::QtDialogs dialogs;
  std::unique_ptr<vantorel::Machine> machine = vantorel::OpenMachineForStartUp(folder, dialogs);
  if (!machine) return 1;

  // One run per machine: a second one would report every change twice, and both would block. The
  // lock is the operating system's (a lock file that names its holder, stale once that process is
  // gone); a second start asks the running one to come forward, says so and ends.
  const vantorel::InstanceLock instance(vantorel::InstanceLockPath(machine->folder()));
  if (instance.HeldElsewhere()) {
    std::error_code made;
    std::filesystem::create_directories(
        vantorel::FsPath(vantorel::BringUpRequestPath(machine->folder())).parent_path(), made);
    std::ofstream(vantorel::FsPath(vantorel::BringUpRequestPath(machine->folder()))) << "\n";
    std::fprintf(stderr,
                 "vantorel: Vantorel already watches this machine (%s); its window is brought "
                 "up.\n",
                 machine->folder().empty() ? "the running system" : machine->folder().c_str());
    return 0;
  }

  // The installed program starts in its program folder, as a program started from its menu entry
  // would on Windows: with no stored Path that is where its data files are found, and where the
  // first quit stores Path. It is the user's own folder beside the machine folder (on Windows the
  // data folder itself when the user may write there), filled from the installed one, so
  // that the control list, the blocked list and the language can still be changed. A program run
  // from its build folder keeps the folder it was started in.
  // On Windows the data files stand beside the program (".").
  const std::string data_folder = vantorel::InstalledDataFolder(VANTOREL_DATA_FOLDER_FROM_PROGRAM);
  std::string program_folder = data_folder;
  // An installed data folder is the package's, whoever runs the program (root too): the package
  // manager replaces its files, and a journal there would be linked into every user's folder.
  const bool package_folder = std::string_view(VANTOREL_DATA_FOLDER_FROM_PROGRAM) != ".";
  if (vantorel::UsesUserProgramFolder(data_folder, package_folder)) {
    const std::string own = vantorel::UserProgramFolder();
    std::string error;
    if (vantorel::FillUserProgramFolder(data_folder, own,
                                        {vantorel::kControlListFileName, vantorel::kBlockedFileName,
                                         vantorel::kActiveLanguageFile},
                                        &error)) {
      program_folder = own;
    } else {
      // Paths are UTF-8; the message box shows the program's 8-bit texts.
      dialogs.ShowError(
          "Your own program folder could not be made (" + error + "). The program runs in " +
          data_folder +
          ", where keys under control, blocked programs and the language cannot be changed.");
    }
  }
  if (vantorel::IsFolder(program_folder) && !vantorel::SetWorkingFolder(program_folder)) {
    std::fprintf(stderr, "vantorel: cannot change to the program folder %s\n",
                 program_folder.c_str());
  }

  vantorel::SystemClock clock;
  vantorel::QtBeeper beeper;
  // "regedit.exe" is the registry editor beside the program (in a build folder) or in the
  // install's tools folder: the program's own tools come from these two folders alone.
  const std::unique_ptr<vantorel::Shell> shell = vantorel::MakeSystemShell(
      {vantorel::ProgramFileFolder(),
       vantorel::ProgramFileFolder() + "/" + VANTOREL_TOOLS_FOLDER_FROM_PROGRAM});
  const std::unique_ptr<vantorel::Printer> printer = vantorel::MakeSystemPrinter(*machine);
  vantorel::QtTray tray;
  vantorel::SystemRights rights;
  app.set_error_dialogs(&dialogs);

  int result = 0;
  {
    vantorel::TForm1 form(*machine, {&clock, &beeper, shell.get(), printer.get(), &dialogs, &tray, &rights});
    form.ShowMonitorStringOnceRunning();
    result = app.exec();
  }
  app.set_error_dialogs(nullptr);
  return result;
}
