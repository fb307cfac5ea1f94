// The settings store: string values directly in the current user's key "\Software\Vantorel".
// Every reader and writer opens the key itself, from the root, through a registry object of its
// own. A switch is on only when its text is exactly "1"; the program writes "1" and "0".
#pragma once

#include <string>

#include "registry/registry.h"

namespace vantorel {

inline constexpr char kSettingsKey[] = "\\Software\\Vantorel";

// Value names of the settings key.
inline constexpr char kSetPath[] = "Path";
inline constexpr char kSetBlockAddings[] = "badd";
inline constexpr char kSetBlockChanges[] = "noch";
inline constexpr char kSetFileMonitoring[] = "Fmon";
inline constexpr char kSetAntivirus[] = "Antivirus";
inline constexpr char kSetInvisible[] = "Invisible";
inline constexpr char kSetPassive[] = "LOnly";
inline constexpr char kSetMinimized[] = "Minimized";
inline constexpr char kSetEconomy[] = "PTE";
inline constexpr char kSetValueControl[] = "VCK";
inline constexpr char kSetRenameControl[] = "RNC";
inline constexpr char kSetRunOnStartup[] = "RoWWp";
// "1" (or missing): a report shows as a desktop notification while the window is in the tray.
inline constexpr char kSetNotify[] = "Notify";
// Where the main window was when the program ended: "left,top,width,height" in pixels.
inline constexpr char kSetPlace[] = "Place";
// The events file beside the journal ("1" on), another syslog socket than the system's, and the
// size limit in MB of the journal's files (0 no limit).
inline constexpr char kSetEventFile[] = "EventFile";
inline constexpr char kSetSyslogSocket[] = "SyslogSocket";
inline constexpr char kSetLogLimit[] = "LogLimit";

// Only exactly "1" is on: " 1", "yes" and "true" are off.
inline bool SwitchIsOn(const std::string& text) { return text == "1"; }
inline const char* SwitchText(bool on) { return on ? "1" : "0"; }

class Settings {
 public:
  explicit Settings(RegistryStore& store) : reg_(store) {}

  // Opens the settings key from the root, creating it when `create`. False when it cannot be
  // opened; reads then give empty texts and writes raise.
  bool Open(bool create) { return reg_.OpenKey(kSettingsKey, create); }
  void Close() { reg_.CloseKey(); }

  // The text of a value. A missing value, a key that is not open, and a value that is not a
  // string (which the wrapper would refuse to read) all read as empty, so the setting takes its
  // default.
  std::string Read(const std::string& name);
  bool ReadSwitch(const std::string& name) { return SwitchIsOn(Read(name)); }

  // Stores a string value; raises ERegistryException "Failed to set data for '<name>'" when the
  // key is not open or cannot be written.
  // On a store this user can only read nothing is kept, and nothing is raised: the program said
  // once that it keeps no settings there.
  void Write(const std::string& name, const std::string& text) {
    if (!reg_.store().ReadOnly()) reg_.WriteString(name, text);
  }
  void WriteSwitch(const std::string& name, bool on) { Write(name, SwitchText(on)); }

 private:
  TRegistry reg_;
};

}  // namespace vantorel
