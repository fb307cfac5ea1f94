// regedit: the registry editor window on the stand-in machine (VANTOREL_MACHINE, or the user's
// default machine folder).
#include <QApplication>
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/machine.h"
#include "regedit/regedit_window.h"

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
  window.show();
  return app.exec();
}
