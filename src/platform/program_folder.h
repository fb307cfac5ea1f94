// Where the program keeps its data files (the control list, the blocked list, the language) when
// no folder is stored: the installed data folder beside the program file, or the user's own
// program folder made beside it where the installed one is not the user's to change. The main
// program starts in that folder; the registry editor reads the language from it too.
#pragma once

#include <string>
#include <string_view>

namespace vantorel {

// The folder `relative` (as the build gives it: "." for the program file's own folder) from the
// program file's folder, without ".." steps where it exists.
std::string InstalledDataFolder(std::string_view relative);

// The user's own program folder: UserDataFolder() + "/vantorel/program".
std::string UserProgramFolder();

// True when the program keeps its data in UserProgramFolder() rather than in `installed`:
// `installed` exists and is a package's (`package_folder`: the package manager replaces its files,
// whoever runs the program) or this user may not create files in it.
bool UsesUserProgramFolder(const std::string& installed, bool package_folder);

}  // namespace vantorel
