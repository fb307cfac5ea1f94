// The monitor string window TFastString: a small frameless strip that stays on top of every
// window, mirrors the main window's current-message line and carries a button that shows or hides
// the main window. It lives once per run; closing it only hides it, and the tray menu's
// "Fast string" shows it again.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <string>

namespace vantorel {

// What the strip reads of the main window and does to it.
class MonitorHost {
 public:
  virtual ~MonitorHost() = default;
  virtual const std::string& CurrentMessage() const = 0;  // the current-message line
  virtual int ChangeCount() const = 0;                    // lines in the Changes list
  // The shown-from-monitor flag: set while the strip's button has brought the main window up.
  virtual bool ShownFromMonitor() const = 0;
  virtual void SetShownFromMonitor(bool shown) = 0;
  // The main window in its normal state and shown, or hidden.
  virtual void ShowMainWindow() = 0;
  virtual void HideMainWindow() = 0;
  // The strip was closed: its button is no longer a way back to the main window.
  virtual void MonitorClosed() = 0;
};

class TFastString : public QWidget {
  Q_OBJECT

 public:
  // Builds the window as designed and runs FormCreate. `host` outlives the window.
  explicit TFastString(MonitorHost& host);

  // Sets the monitor-string-open flag and copies the current-message line into Edit1.
  void FormCreate();
  // Clears the monitor-string-open flag; the window only closes, and tells the host.
  void FormClose();
  // Every second while the strip is shown (the timer rests while it is hidden or closed): copies
  // the current-message line into Edit1 while the Changes list has lines.
  void Timer1Timer();
  // The button that toggles the main window: hides it when the button brought it up (the flag is
  // set), otherwise shows it in its normal state and sets the flag. The strip stays either way.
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
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  MonitorHost& host_;
  bool open_ = false;
};

}  // namespace vantorel
