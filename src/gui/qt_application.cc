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

const WindowTexts* error_texts = nullptr;

}  // namespace

void SetErrorTexts(const WindowTexts* texts) { error_texts = texts; }

bool RunHandler(Dialogs* dialogs, const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const WindowTextError& e) {
    Show(dialogs, error_texts != nullptr ? e.Text(*error_texts) : e.what());
  } catch (const std::exception& e) {
    Show(dialogs, e.what());
  } catch (...) {
    Show(dialogs, (error_texts != nullptr ? *error_texts
                                          : WindowTexts::English())[WindowText::kUnknownError]);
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
