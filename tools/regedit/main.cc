// regedit: the registry editor window on the stand-in machine (VANTOREL_MACHINE, or the user's
// default machine folder). An argument names a key to open at the start, as vreg writes keys
// ("HKLM\Software\Microsoft").
#include <QApplication>
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/machine.h"
#include "platform/unicode.h"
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
  vantorel::regedit::RegeditWindow window(*machine);
  if (argc > 1) {
    const auto key = vantorel::regfile::ParseKeyName(argv[1]);
    if (!key || !window.SelectKey(key->root, key->path)) {
      std::fprintf(stderr, "regedit: no key %s\n", argv[1]);
    }
  }
  window.show();
  return app.exec();
}
