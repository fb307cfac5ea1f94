// The standard error handler; see qt_application.h.
#include "gui/qt_application.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>
#include <cstdio>
#include <exception>
#include <memory>

namespace vantorel {
namespace {

// Turns exceptions that leave a handler into messages and switches Qt's own translation.
// RunHandler words what it catches with the texts last given to SetErrorTexts, then hands the
// result to Show, which writes to stderr when there is no dialog object. notify() sends event
// delivery down the same path.
void Show(Dialogs* dialogs, const std::string& text) {
  if (dialogs != nullptr) {
    dialogs->ShowError(text);
  } else {
    std::fprintf(stderr, "vantorel: %s\n", text.c_str());
  }
}

// Borrowed, not owned: the texts must outlive their use here, or be replaced by null before they
// go.
const WindowTexts* error_texts = nullptr;

}  // namespace

void SetErrorTexts(const WindowTexts* texts) { error_texts = texts; }

bool RunHandler(Dialogs* dialogs, const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    Show(dialogs, ErrorText(error_texts != nullptr ? *error_texts : WindowTexts::English(), e));
  } catch (...) {
    Show(dialogs, (error_texts != nullptr ? *error_texts
                                          : WindowTexts::English())[WindowText::kUnknownError]);
  }
  return false;
}

bool UseToolkitLanguage(const std::string& code) {
  static std::unique_ptr<QTranslator> in_use;
  // Runs before the code is checked, so a rejected code or "en" also drops the translation in use.
  if (in_use != nullptr) {
    QCoreApplication::removeTranslator(in_use.get());
    in_use.reset();
  }
  // A language file is anyone's to write: only a plain code names a file to read.
  const bool plain =
      !code.empty() && code.size() <= 16 &&
      code.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_") ==
          std::string::npos;
  // "pt_BR" passes and asks for qtbase_pt_BR; "../x" fails on its first dot, so no code can lead
  // out of the folders below.
  if (!plain || code == "en" || QCoreApplication::instance() == nullptr) return false;
  auto translator = std::make_unique<QTranslator>();
  const QString name = QStringLiteral("qtbase_") + QString::fromLatin1(code.c_str());
  for (const QString& folder :
       {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (translator->load(name, folder)) {
      QCoreApplication::installTranslator(translator.get());
      in_use = std::move(translator);
      return true;
    }
  }
  return false;
}

VantorelApplication::VantorelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VantorelApplication::notify(QObject* receiver, QEvent* event) {
  // Stays false when the event function throws, because the assignment is then never reached.
  bool handled = false;
  RunHandler(dialogs_, [&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

}  // namespace vantorel
