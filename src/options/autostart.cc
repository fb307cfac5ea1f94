// The program's own start with the user's session; see autostart.h.
#include "options/autostart.h"

#include <cerrno>
#include <cstdio>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "registry/registry.h"

namespace vantorel {

std::string OwnAutostartData() { return "\"" + ProgramFilePath() + "\""; }

std::string AutostartDesktopEntry(const std::string& program) {
  // The Exec value is a quoted argument, whose quote, backquote, dollar and backslash take a
  // backslash; then the whole is a string value, whose backslashes double again.
  std::string exec = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') exec += "\\\\";
    if (c == '\\') {
      exec += "\\\\";
    } else if (c == '\n') {
      exec += "\\n";
    } else {
      exec += c;
    }
  }
  exec += "\"";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vantorel\n"
         "Comment=Watchdog for the registry's autostart keys and win.ini\n"
         "Exec=" +
         exec +
         "\n"
         "Icon=vantorel\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

void SwitchAutostart(RegistryStore& store, bool on) {
  const std::string folder = DesktopAutostartFolder();
  if (!folder.empty()) {
    const std::string file = folder + "/" + kAutostartFile;
    if (on) {
      if (!MakeFolderPath(folder)) throw EInOutError::FromErrno(errno, FileDoing::kNamed, folder);
      ReplaceFileWhole(file, AutostartDesktopEntry(ProgramFilePath()));
    } else if (std::remove(file.c_str()) != 0 && !PathIsMissing(file)) {
      throw EInOutError::FromErrno(errno, FileDoing::kNamed, file);
    }
    return;
  }
  TRegistry reg(store);
  reg.OpenKey(kRunKey, true);
  if (on) {
    reg.WriteString(kAutostartValue, OwnAutostartData());
  } else {
    reg.DeleteValue(kAutostartValue);
  }
  reg.CloseKey();
}

}  // namespace vantorel
