// The monitor string window; see FastStr.h.
#include "gui/FastStr.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>

#include "gui/qt_form_builder.h"
#include "gui/qt_text.h"

namespace vantorel {

// Keeps a copy of the main window's message on the screen and toggles that window through the
// host. The constructor builds and connects the widgets before FormCreate fills the line, because
// that needs Edit1 to exist. From then on Timer1 drives the copying: showEvent starts it,
// hideEvent stops it, and a tick hands the host's text to SetEditText, which touches the widget
// only when something differs.
TFastString::TFastString(MonitorHost& host)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), host_(host) {
  setObjectName("FastString");
  setWindowTitle("Vantorel Monitor String");
  ApplyDesignedLook(this, 11);
  setFixedSize(571, 21);
  move(0, 0);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(0, 0, 553, 21);
  Edit1->setText("Edit1");
  Edit1->setFrame(true);

  Button1 = new QPushButton(this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(554, 0, 17, 17);

  FSClose = new QPushButton("x", this);
  FSClose->setObjectName("FSClose");
  FSClose->setGeometry(546, 0, 17, 17);
  FSClose->hide();

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(FSClose, &QPushButton::clicked, this, [this] { FSCloseClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  FormCreate();
}

void TFastString::FormCreate() {
  open_ = true;
  SetEditText(host_.CurrentMessage());
}

void TFastString::FormClose() {
  open_ = false;
  host_.MonitorClosed();
}

void TFastString::Timer1Timer() {
  // With an empty Changes list the strip keeps the line it has.
  if (host_.ChangeCount() > 0) SetEditText(host_.CurrentMessage());
}

void TFastString::Button1Click() {
  // The flag decides, not whether the window is visible: one shown by other means is shown again
  // on the first click.
  if (host_.ShownFromMonitor()) {
    host_.SetShownFromMonitor(false);
    host_.HideMainWindow();
  } else {
    host_.ShowMainWindow();
    host_.SetShownFromMonitor(true);
  }
}

std::string TFastString::EditText() const { return ProgramText(Edit1->text()); }

void TFastString::SetEditText(const std::string& text) {
  const QString drawn = DrawnText(text);
  // The timer's copy of a line the strip shows already would only draw it again, every second.
  if (Edit1->text() == drawn && Edit1->cursorPosition() == 0) return;
  Edit1->setText(drawn);
  // setText leaves the cursor at the end, which would show the tail of a long line; position 0
  // shows its start.
  Edit1->setCursorPosition(0);
}

void TFastString::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // What the line said while the strip was away is shown at once, not a second later.
  Timer1Timer();
  Timer1->start();
}

void TFastString::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  Timer1->stop();
}

void TFastString::closeEvent(QCloseEvent* event) {
  FormClose();
  // Accepting lets Qt hide the window, and hideEvent then stops the timer.
  event->accept();
}

}  // namespace vantorel
