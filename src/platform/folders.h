// Where the running program and the user's files are, as the platform tells: the folder of the
// program file, the user's home and the user's state folder of the XDG base directory rules.
#pragma once

#include <string>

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

// True when `path` names a directory (symbolic links followed).
bool IsFolder(const std::string& path);

// Makes `path` and every missing folder above it. False (with errno set) when one cannot be made.
bool MakeFolderPath(const std::string& path);

}  // namespace vantorel
