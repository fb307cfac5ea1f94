// The monitor string window TFastString: a small always-on-top strip that mirrors the main
// window's current-message line. It lives once per run; closing it only hides it, and the main
// window can show it again.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <string>

namespace vantorel {

// What the strip reads of the main window.
class MonitorSource {
 public:
  virtual ~MonitorSource() = default;
  virtual std::string CurrentMessage() const = 0;  // the current-message line
  virtual int ChangeCount() const = 0;             // lines in the Changes list
};

class TFastString : public QWidget {
  Q_OBJECT

 public:
  // Builds the window as designed and runs FormCreate. `source` outlives the window.
  explicit TFastString(MonitorSource& source);

  // Sets the monitor-string-open flag and copies the current-message line into Edit1.
  void FormCreate();
  // Clears the monitor-string-open flag; the window only closes.
  void FormClose();
  // Every second: copies the current-message line into Edit1 while the Changes list has lines.
  void Timer1Timer();
  // The button that toggles the main window.
  void Button1Click();
  void FSCloseClick() { close(); }

  // The text of Edit1 as a program text.
  std::string EditText() const;
  void SetEditText(const std::string& text);
  // The monitor-string-open flag.
  bool is_open() const { return open_; }

  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* FSClose = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  MonitorSource& source_;
  bool open_ = false;
};

}  // namespace vantorel
