// regedit: the registry editor window on the stand-in machine (VANTOREL_MACHINE, or the user's
// default machine folder). An argument names a key to open at the start, as vreg writes keys
// ("HKLM\Software\Microsoft"). The window speaks the main program's language (editor_language.h).
#include <QApplication>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "gui/qt_application.h"
#include "platform/machine.h"
#include "platform/program_folder.h"
#include "platform/unicode.h"
#include "regedit/editor_language.h"
#include "regedit/regedit_window.h"
#include "regfile/key_name.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("regedit");
  app.setApplicationDisplayName("Registry Editor");
  const std::string folder = vantorel::Machine::DefaultFolder();
  std::unique_ptr<vantorel::Machine> machine;
  try {
    machine = std::make_unique<vantorel::Machine>(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "regedit: cannot open the machine folder %s: %s\n", folder.c_str(),
                 e.what());
    return 1;
  }
  // The main program's data folder, as installed beside this program.
  constexpr std::string_view kDataFolder = VANTOREL_DATA_FOLDER_FROM_PROGRAM;
  const vantorel::WindowTexts texts = vantorel::regedit::EditorTexts(
      machine->store(), vantorel::InstalledDataFolder(kDataFolder), kDataFolder != ".");
  vantorel::UseToolkitLanguage(texts[vantorel::WindowText::kLanguageCode]);
  app.setApplicationDisplayName(QString::fromStdString(texts[vantorel::WindowText::kEditorTitle]));
  vantorel::regedit::RegeditWindow window(*machine, nullptr, texts);
  if (argc > 1) {
    const auto key = vantorel::regfile::ParseKeyName(argv[1]);
    if (!key || !window.SelectKey(key->root, key->path)) {
      std::fprintf(stderr, "regedit: no key %s\n", argv[1]);
    }
  }
  window.show();
  return app.exec();
}
