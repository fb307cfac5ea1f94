// The registry editor's language; see editor_language.h.
#include "regedit/editor_language.h"

#include "lang/language_file.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/program_folder.h"
#include "platform/text_lines.h"
#include "registry/settings.h"

namespace vantorel::regedit {

// Tries the sources in order and returns at the first that fits. The stored path goes back exactly
// as read, while the two folders tested here get a closing "/", because a file name is put
// straight behind the result.
std::string MainProgramFolder(RegistryStore& store, const std::string& installed,
                              bool package_folder) {
  Settings settings(store);
  if (settings.Open(false)) {
    const std::string stored = settings.Read(kSetPath);
    settings.Close();
    if (!stored.empty()) return stored;
  }
  if (UsesUserProgramFolder(installed, package_folder) && IsFolder(UserProgramFolder())) {
    return UserProgramFolder() + "/";
  }
  if (!installed.empty() && IsFolder(installed)) return installed + "/";
  return "";
}

WindowTexts EditorTexts(RegistryStore& store, const std::string& installed, bool package_folder) {
  std::string content;
  // Nothing is parsed unless the whole file was read, so a failed read gives plain English rather
  // than a mixture.
  if (!ReadWholeFile(ActiveLanguageOf(MainProgramFolder(store, installed, package_folder)).read,
                     &content)) {
    return WindowTexts::English();
  }
  return WindowTextsOf(SplitDataFileLines(content));
}

}  // namespace vantorel::regedit
