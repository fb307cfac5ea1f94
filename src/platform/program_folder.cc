// The program's data folder; see program_folder.h.
#include "platform/program_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/file_system.h"
#include "platform/folders.h"

namespace vantorel {

std::string InstalledDataFolder(std::string_view relative) {
  std::string folder = ProgramFileFolder();
  if (relative == ".") return folder;
  folder += "/";
  folder += relative;
  std::error_code error;
  // Taking the error code keeps this from throwing: on failure the joined path stays as it is.
  // With "/opt/x/bin" and "../data" the result is "/opt/x/data".
  if (const auto plain = std::filesystem::weakly_canonical(FsPath(folder), error); !error) {
    folder = FsText(plain);
  }
  return folder;
}

std::string UserProgramFolder() { return UserDataFolder() + "/vantorel/program"; }

bool UsesUserProgramFolder(const std::string& installed, bool package_folder) {
  // A missing folder gives false even when `package_folder` is set; a package's folder counts
  // without asking about write access.
  return IsFolder(installed) && (package_folder || !MayWriteInFolder(installed));
}

}  // namespace vantorel
