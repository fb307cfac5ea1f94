// The application object and its standard error handler. An error that leaves an event handler
// is shown in a message box and ends that one handler; the program goes on. Qt does not let an
// exception cross a signal emission, so every handler is connected through Guard(), which catches
// at the connection, and notify() catches what leaves an event function.
#pragma once

#include <QApplication>
#include <functional>

#include "lang/message_texts.h"
#include "platform/services.h"

namespace vantorel {

// Runs `handler`. An exception it throws is shown through `dialogs` (on stderr when there are
// none) and ends it; a WindowTextError or a file error in the words of the texts SetErrorTexts gave. True when the
// handler ran to its end.
bool RunHandler(Dialogs* dialogs, const std::function<void()>& handler);
// The texts the standard error handler words its errors in: the main window's, while it
// exists (null: English).
void SetErrorTexts(const WindowTexts* texts);

// Gives the toolkit's own windows (the file dialogs, a text field's menu) the words of the language
// `code` names ("de", "fr"): Qt's translation of it, from the program folder's "translations" or
// Qt's own folder. English, a code that is no language code or a translation not installed leave
// them in English. True when a translation is in use.
bool UseToolkitLanguage(const std::string& code);

// A slot for connect(): runs `handler` under RunHandler. Signal arguments are ignored.
template <typename F>
auto Guard(Dialogs* dialogs, F handler) {
  return [dialogs, handler = std::move(handler)]() { RunHandler(dialogs, handler); };
}

class VantorelApplication : public QApplication {
 public:
  VantorelApplication(int& argc, char** argv);

  // Where the standard error handler shows errors; not owned, may be null.
  void set_error_dialogs(Dialogs* dialogs) { dialogs_ = dialogs; }
  Dialogs* error_dialogs() const { return dialogs_; }

  // Delivers the event; an exception from the receiver's event function is shown and the event
  // counts as not handled.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  Dialogs* dialogs_ = nullptr;
};

}  // namespace vantorel
