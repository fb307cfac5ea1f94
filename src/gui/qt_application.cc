// The standard error handler; see qt_application.h.
#include "gui/qt_application.h"

#include <cstdio>
#include <exception>

namespace vantorel {
namespace {

void Show(Dialogs* dialogs, const std::string& text) {
  if (dialogs != nullptr) {
    dialogs->ShowError(text);
  } else {
    std::fprintf(stderr, "vantorel: %s\n", text.c_str());
  }
}

}  // namespace

bool RunHandler(Dialogs* dialogs, const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    Show(dialogs, e.what());
  } catch (...) {
    Show(dialogs, "Unknown error");
  }
  return false;
}

VantorelApplication::VantorelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VantorelApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  RunHandler(dialogs_, [&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

}  // namespace vantorel
