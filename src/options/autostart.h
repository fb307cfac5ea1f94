// The program's own start with the user's session, which "Run on Windows startup" switches. Where
// the system starts programs from the registry (Windows) it is the value kAutostartValue of the
// current user's Run key, holding the quoted path of the running program; that exact value is what
// the own-entry rule of "Block all addings" keeps. Where the desktop starts programs from files
// (Linux) it is the XDG autostart entry vantorel.desktop, which starts the running program, and
// the stand-in machine's registry is left alone.
#pragma once

#include <string>

#include "platform/registry_store.h"

namespace vantorel {

inline constexpr char kRunKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kAutostartValue[] = "hollidex.exe";
inline constexpr char kAutostartFile[] = "vantorel.desktop";

// The data of the program's own Run value: the running program's file in double quotes, so that
// a path with blanks starts that program and nothing else.
std::string OwnAutostartData();

// The text of an XDG autostart entry that starts `program` (Exec quoted as the desktop entry rules
// want it).
std::string AutostartDesktopEntry(const std::string& program);

// Switches the program's own start on or off: writes or deletes the Run value through `store`, or
// the autostart entry in the desktop's autostart folder. An absent entry switched off is no error.
// Throws the registry's error or EInOutError naming the file.
void SwitchAutostart(RegistryStore& store, bool on);

}  // namespace vantorel
