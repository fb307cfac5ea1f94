// The language the registry editor speaks: the one the main program speaks on the same machine.
// The main program reads its active language file, "main.lng", from its program folder (its stored
// "Path" setting, else the folder it starts in) or, where that folder is not the user's to write,
// from the user's own copy; the editor reads the same file and takes the texts it gives.
#pragma once

#include <string>

#include "lang/message_texts.h"
#include "platform/registry_store.h"

namespace vantorel::regedit {

// The main program's program folder as the program joins it with a file name: the "Path" setting
// of the current user's "Software\Vantorel" in `store` when it is set; else the folder the program
// starts in without one: the user's own program folder when the program uses one beside
// `installed` (the installed data folder; `package_folder`: it is a package's) and has made it,
// `installed` itself when it exists, and the working folder ("") otherwise, as a program run from
// its build folder keeps the folder it was started in. The settings key is never created.
std::string MainProgramFolder(RegistryStore& store, const std::string& installed,
                              bool package_folder);

// The window texts of the active language file of MainProgramFolder(): English where the file
// is missing or unreadable, and for every text a file written before the editor's texts lacks.
WindowTexts EditorTexts(RegistryStore& store, const std::string& installed, bool package_folder);

}  // namespace vantorel::regedit
