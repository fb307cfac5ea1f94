// Captions by control name; see qt_captions.h.
#include "gui/qt_captions.h"

#include <QAbstractButton>
#include <QAction>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVariant>

namespace vantorel {
namespace {

constexpr int kSmallestPixels = 9;

// The width the caption needs. A push button's size hint also holds the style's least button
// width, which a narrow designed button never reaches whatever its caption, so only its text and
// margins count.
int NeededWidth(QWidget* control) {
  if (auto* push = qobject_cast<QPushButton*>(control)) {
    const QStyle* style = push->style();
    return QFontMetrics(push->font()).horizontalAdvance(push->text()) +
           2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, push);
  }
  return control->sizeHint().width();
}

// A control in a layout gets the room its caption needs from the layout. A control placed at a
// fixed size keeps that size; a caption longer than its designer planned for is drawn smaller
// until it fits, down to a size that is still easy to read.
void FitCaption(QWidget* control) {
  const QWidget* parent = control->parentWidget();
  // A tab widget's corner widget takes the width of its size hint, which the caption sets.
  if (const auto* tabs = qobject_cast<const QTabWidget*>(parent)) {
    if (tabs->cornerWidget(Qt::TopRightCorner) == control ||
        tabs->cornerWidget(Qt::TopLeftCorner) == control) {
      return;
    }
  }
  if (parent != nullptr && parent->layout() != nullptr && parent->layout()->indexOf(control) >= 0) {
    return;
  }
  if (parent != nullptr && parent->layout() != nullptr) {
    // Nested rows and columns: the control belongs to a layout below the parent's.
    for (QLayout* layout : parent->findChildren<QLayout*>()) {
      if (layout->indexOf(control) >= 0) return;
    }
  }
  // Every caption starts from the font the control was designed with.
  constexpr char kDesignFont[] = "vantorelDesignFont";
  if (!control->property(kDesignFont).isValid()) control->setProperty(kDesignFont, control->font());
  QFont font = control->property(kDesignFont).value<QFont>();
  control->setFont(font);
  while (NeededWidth(control) > control->width() && font.pixelSize() > kSmallestPixels) {
    font.setPixelSize(font.pixelSize() - 1);
    control->setFont(font);
  }
}

}  // namespace

bool SetControlCaption(QWidget* window, const QString& name, const QString& caption) {
  QObject* control = window->objectName() == name ? window : window->findChild<QObject*>(name);
  if (control == nullptr) return false;
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(caption);
    if (button->font().pixelSize() > 0) FitCaption(button);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(caption);
    if (label->font().pixelSize() > 0) FitCaption(label);
  } else if (auto* item = qobject_cast<QAction*>(control)) {
    item->setText(caption);
  } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
    box->setTitle(caption);
  } else if (auto* page = qobject_cast<QWidget*>(control)) {
    // A tab page sits in the tab widget's stack; its caption is its tab's text.
    for (QWidget* up = page->parentWidget(); up != nullptr; up = up->parentWidget()) {
      if (auto* tabs = qobject_cast<QTabWidget*>(up)) {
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
