// Where the running program and the user's files are, as the platform tells: the folder of the
// program file, the user's home, state and data folders (the XDG base directory rules on Linux,
// the profile's application data folders on Windows), and the process's working folder. Each
// platform back end defines every function here.
#pragma once

#include <string>
#include <vector>

namespace vantorel {

// $HOME when set and not empty, else the home folder of the user's account; empty when neither
// is known.
std::string HomeFolder();

// The folder for what programs keep of their runs (histories, logs): $XDG_STATE_HOME when it is
// an absolute path, else HomeFolder() + "/.local/state".
std::string UserStateFolder();

// The folder of the running program's file, symbolic links resolved, without trailing separator;
// empty when the system does not tell.
std::string ProgramFileFolder();

// The running program's file itself, symbolic links resolved; empty when the system does not tell.
std::string ProgramFilePath();

// Where the desktop starts programs with the user's session from a file each: the XDG autostart
// folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart). Empty on a system that starts
// them from the registry's Run keys instead (Windows).
std::string DesktopAutostartFolder();

// True when `path` names a directory (symbolic links followed).
bool IsFolder(const std::string& path);

// The folder for the user's own data files: $XDG_DATA_HOME when it is an absolute path, else
// HomeFolder() + "/.local/share"; on Windows %APPDATA%, else the profile's AppData\Roaming.
std::string UserDataFolder();

// Makes `own` the user's program folder beside a shared one, `installed`, that the user may not
// write: each file of `installed` that `own` does not hold yet is added, the files named in
// `copied` (those the program changes) as copies, every other one as a link to the shared file,
// so that a newer install reaches it (on Windows every file is copied: a link there needs a right
// the user may lack). A file that `own` holds already is never touched; a link there is replaced
// when it leads elsewhere than to the shared file or stands for a copied file. What the program
// writes as it runs (the journal, "*.log", and event files, "*.jsonl") is never linked or copied,
// and a link to it is taken away: the program makes the user's own. False,
// with the reason in `error`, when the folder or one of its files cannot be made; what was added
// before stays.
bool FillUserProgramFolder(const std::string& installed, const std::string& own,
                           const std::vector<std::string>& copied, std::string* error);

// Makes `path` and every missing folder above it. False (with errno set) when one cannot be made.
bool MakeFolderPath(const std::string& path);

// Makes `path` the process's working folder. False when it cannot be entered.
bool SetWorkingFolder(const std::string& path);

}  // namespace vantorel
