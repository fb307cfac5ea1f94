// Captions by control name; see qt_captions.h.
#include "ui/qt_captions.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

namespace vantorel {

// Finds the control by object name and sets the text that its kind shows. The window is compared
// first because findChild searches only descendants, and it searches for QObject because a QAction
// is not a widget. Buttons, labels and group boxes are widgets too, so their branches must stay
// ahead of the QWidget one. The window must not be null; an unmatched name gives false.
bool SetControlCaption(QWidget* window, const QString& name, const QString& caption) {
  QObject* control = window->objectName() == name ? window : window->findChild<QObject*>(name);
  if (control == nullptr) return false;
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(caption);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(caption);
  } else if (auto* item = qobject_cast<QAction*>(control)) {
    item->setText(caption);
  } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
    box->setTitle(caption);
  } else if (auto* page = qobject_cast<QWidget*>(control)) {
    // A tab page sits in the tab widget's stack; its caption is its tab's text.
    for (QWidget* up = page->parentWidget(); up != nullptr; up = up->parentWidget()) {
      if (auto* tabs = qobject_cast<QTabWidget*>(up)) {
        // The nearest tab widget decides: a plain widget lying deeper inside a page is not a page
        // itself, gets -1 and is refused.
        const int index = tabs->indexOf(page);
        if (index < 0) return false;
        tabs->setTabText(index, caption);
        return true;
      }
    }
    if (page != window) return false;
    page->setWindowTitle(caption);
  } else {
    return false;
  }
  return true;
}

}  // namespace vantorel
