// The main window TForm1: the Monitoring, Journal and Autostart tabs, the button row, the two
// pop-up menus and the scan timers. Its start-up initialisation brings every subsystem up in a
// fixed order, its quit command stores the switches and ends the program. It is the view of the
// watchdog's run (Monitor): it forwards its timers' ticks, clicks and switches there, shows what
// the monitor reports (MonitorView) and runs its timers as the monitor decides (ScanTimers). The
// options window drives it (OptionsHost). It owns the monitor, the options window, the monitor
// string window and the timers.
#pragma once

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/addition_scan.h"
#include "engine/autostart_list.h"
#include "engine/key_table.h"
#include "engine/monitor.h"
#include "engine/virus_base.h"
#include "gui/FastStr.h"
#include "gui/opt_form.h"
#include "inifiles/ini_watch.h"
#include "lang/language_file.h"
#include "platform/machine.h"
#include "platform/services.h"
#include "reporting/notification_throttle.h"

namespace vantorel {

inline constexpr char kProgramTitle[] = "Vantorel 1.2 build 18";

class TForm1 : public QWidget,
               public MonitorView,
               public ScanTimers,
               public OptionsHost,
               public MonitorHost {
  Q_OBJECT

 public:
  // Builds the window as designed and runs FormCreate. `machine` and the services outlive it.
  TForm1(Machine& machine, const Services& services);
  ~TForm1() override;

  // The start-up initialisation. Runs once from the constructor and again for "Add Key from
  // file"; the options window and the monitor string window are created on the first run only.
  void FormCreate();
  // Without administrator rights for the machine's keys: says once that they are watched but not
  // protected, and offers an administrator with a limited token to start again as administrator.
  void OfferAdministratorRights();
  // The end of start-up, once: clears the tray-icon-shown flag, fills the language list, hides the
  // options window and destroys Timer2.
  void Timer2Timer();
  // The quit command: asks "Do you want to quit Vantorel?"; on OK stores Path (when blank) and
  // the switches, destroys the timers and terminates. False when the user refused. What cannot be
  // stored (a settings value, a program folder that is gone) is shown once; the program still ends.
  bool Release1();
  void CloseButtonClick() { Release1(); }
  void N11Click() { Release1(); }
  // The monitor string window shows once the message loop runs, next to the main window.
  void ShowMonitorStringOnceRunning();
  // The compact layout: 60 pixels high, the current-message line at the top.
  void Button10Click();

  // Applies program folder + "main.lng" to the captions and message texts; a file that cannot be
  // read changes nothing.
  void LoadLanguageFile() override;
  // "main.lng" in the program folder while this user may write there, else the user's own copy in
  // the state folder ($XDG_STATE_HOME/vantorel), which starts from the program folder's.
  ActiveLanguageFiles ActiveLanguage() const override;
  // Fills the options window's language list from the program folder's language files and makes
  // LangBoxClick its click handler.
  void LangBoxBegin();
  // The chosen language's body becomes "main.lng" and is applied at once. A chosen file that
  // cannot be read changes nothing and says nothing; "main.lng" that cannot be written raises the
  // file error and stays as it was.
  void LangBoxClick();
  // The file names of the language list's items, in the list's order.
  std::vector<std::string> LanguageFileNames;

  // Timers: each tick goes to the monitor, which also decides which timers run.
  void Timer1Timer();  // one pass of the addition and deletion scan
  void Timer3Timer();
  void Timer4Timer();
  void Timer5Timer();
  void FileMonTimer();
  void RoundTimer();  // the slow round while the scans sleep

  // Monitoring tab.
  void Button1Click();      // "Off"
  void Button4Click();      // "On"
  void CheckBox1Click();    // "Passive Mode"
  void CheckBox2Click() {}  // "Block all addings": the scan reads the box itself
  void fmonSwitchClick();
  void ListBox1Click();
  void Clearlist1Click();
  void Deleteall1Click();
  void MaskEdit1Change();
  void PageControl1Change();

  // Journal tab.
  void Button21Click();  // "View LOG"
  void Button22Click();  // "Clear LOG": a missing journal raises "File not found"
  void Button23Click();  // "Print LOG"
  // "Save LOG..." and the Changes list's "Save...": the lines as plain text, CSV or a web page, as
  // the chosen file's name ends (.csv, .html or .htm, anything else text). The file is replaced
  // whole; a file error is shown and leaves the old file as it was.
  void Button24Click();
  // The journal file changed while the Journal tab is shown: the view reads it again and stays at
  // its end when it was there.
  void JournalChanged();
  // The paths the Journal tab follows now (none while another tab is shown).
  QStringList FollowedJournalPaths() const {
    return journal_watch_ ? journal_watch_->files() + journal_watch_->directories() : QStringList();
  }
  void Savelist1Click();

  // Autostart tab: the entries as they stand now (ListAutostartEntries), listed anew when the
  // tab is shown and, while it is the current tab, once a burst of reports is through.
  void RefreshAutostart();
  // "Delete entry" asks first, then deletes the chosen entry (DeleteAutostartEntry); what kept it
  // is said. "Open in Registry Editor" starts the program's own editor at the entry's key (an INI
  // line has none: the button is disabled for it). "Copy" puts the entry on the clipboard as one
  // line. With nothing chosen the three are disabled.
  void AutoDeleteClick();
  void AutoEditClick();
  void AutoCopyClick();
  // The listed entries, in the list's order.
  const std::vector<AutostartEntry>& autostart_entries() const { return autostart_entries_; }

  // Button row and tray menu.
  void Button7Click();  // "Delete Last"
  // "Antivirus" and the tray menu's "Antivirus check" start the antivirus path without
  // arguments; an empty path starts nothing.
  void AntivirusClick() override;
  // "Registry Editor": the program's own "regedit.exe", found only in the folders of its tools;
  // missing, it throws saying so.
  void REditClick() override;
  // "Hide in tray". While the start-up flag is set it only minimises and hides the window.
  // Otherwise, without an icon in the tray, it makes one with program folder + "icon1.ico"; a
  // picture that cannot be loaded (or a desktop without a notification area) raises the error
  // before anything has changed, so the window stays where the user can reach it.
  void Button5Click();
  // "Hide": minimised and hidden without an icon; an icon already in the tray stays. A closed
  // monitor string window is shown again, since its button is then the way back.
  void SHideClick();
  void Options1Click();
  // The tray menu's "View": does nothing while the monitor string window's button has the main
  // window up; otherwise releases the icon and shows the window.
  void N21Click();
  void Faststring1Click();
  // The tray icon's click (the tray menu at the mouse cursor) and double click (the window back,
  // the icon released).
  void actproc();
  void Showwin();
  void Antiviruscheck1Click();

  // The shared file-open dialog; the filter in the form "Desc (*.x)|*.x".
  std::optional<std::string> OpenDialog1(const std::string& filter);

  // MonitorView.
  void SetCurrentMessage(const std::string& line) override;
  void AppendChange(const std::string& line) override;
  void RaiseAlarm() override;
  void Beep() override;
  void RestoreWindow() override;
  bool BlockAllAddings() const override;
  bool BlockAllChanges() const override;
  bool Passive() const override { return passive_; }
  // A message box; the current-message line shows the latest report while it is up.
  void Alert(const std::string& text) override;
  void AlertError(const std::exception& error) override;
  void KeysRebuilt() override;
  // A second start on this machine asked for this window: shown, in front.
  void BringUp() override;

  // ScanTimers: Timer1, Timer3, Timer4, Timer5, FileMon and Round.
  void Start(ScanTimer timer) override;
  void Stop(ScanTimer timer) override;
  bool Active(ScanTimer timer) const override;
  void Post(ScanTimer timer) override;

  // OptionsHost.
  void SetScanTimerEnabled(ScanTimer timer, bool enabled) override;
  void SetScanTimerInterval(ScanTimer timer, int milliseconds) override;
  void HideIntoTray() override { Button5Click(); }
  void SetAntivirusPath(const std::string& path) override { antivirus_path_ = path; }
  void RunStartupAgain() override { FormCreate(); }
  void ReloadBlockedList() override { monitor_->LoadBlockedList(); }
  std::string ProgramFolder() const override { return monitor_->ProgramFolder(); }
  BrowserTexts CurrentBrowserTexts() const override { return browser_texts_; }
  const WindowTexts& Texts() const override { return window_texts_; }
  void ReloadEventSettings() override { monitor_->LoadEventSettings(); }
  void PutUnderControl(const std::string& root_text, const std::string& path_text) override {
    monitor_->PutUnderControl(root_text, path_text);
  }

  // MonitorHost.
  const std::string& CurrentMessage() const override;
  int ChangeCount() const override { return ListBox1->count(); }
  bool ShownFromMonitor() const override { return shown_from_monitor_; }
  void SetShownFromMonitor(bool shown) override { shown_from_monitor_ = shown; }
  void ShowMainWindow() override;
  void HideMainWindow() override { hide(); }
  // A main window hidden without a tray icon would have no way back once the strip is gone, so
  // it comes back when the strip closes.
  void MonitorClosed() override;

  // Replaces what ends the program once the quit command is through (QCoreApplication::quit).
  void set_terminate_hook(std::function<void()> hook) { terminate_ = std::move(hook); }

  Toptform* options() const { return options_.get(); }
  TFastString* fast_string() const { return fast_string_.get(); }
  Monitor& monitor() { return *monitor_; }
  KeyTable& table() { return monitor_->table(); }
  const IniWatch& ini_watch() const { return monitor_->ini_watch(); }
  ScanContext& context() { return monitor_->context(); }
  const VirusBase& virus_base() const { return monitor_->virus_base(); }
  const std::string& antivirus_path() const { return antivirus_path_; }
  bool startup_flag() const { return startup_; }
  bool tray_icon_shown() const { return tray_icon_shown_; }
  bool hidden_into_tray() const { return hidden_into_tray_; }
  bool shown_from_monitor() const { return shown_from_monitor_; }
  // The monitor's data file and journal paths (Monitor::DataFile, Monitor::JournalPath).
  std::string DataFile(const std::string& name) const override { return monitor_->DataFile(name); }
  std::string JournalPath() const { return monitor_->JournalPath(); }

  // Controls, named as designed.
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QTreeWidget* AutostartList = nullptr;
  QPushButton* AutoDelete = nullptr;
  QPushButton* AutoEdit = nullptr;
  QPushButton* AutoCopy = nullptr;
  QLabel* Label1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QAction* Clearlist1 = nullptr;
  QAction* Deleteall1 = nullptr;
  QAction* Savelist1 = nullptr;
  QLineEdit* MaskEdit1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* NoChan = nullptr;
  QCheckBox* fmonSwitch = nullptr;
  QListWidget* ListBox2 = nullptr;
  QPushButton* Button21 = nullptr;
  QPushButton* Button22 = nullptr;
  QPushButton* Button23 = nullptr;
  QPushButton* Button24 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button7 = nullptr;
  QPushButton* Antivirus = nullptr;
  QPushButton* REdit = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* SHide = nullptr;
  QPushButton* CloseButton = nullptr;
  QPushButton* Button2 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N11 = nullptr;
  QAction* N21 = nullptr;
  QAction* Faststring1 = nullptr;
  QAction* Antiviruscheck1 = nullptr;
  QAction* Options1 = nullptr;

  // Timers; the quit command destroys them (null afterwards).
  std::unique_ptr<QTimer> Timer1;
  std::unique_ptr<QTimer> Timer2;
  std::unique_ptr<QTimer> Timer3;
  std::unique_ptr<QTimer> Timer4;
  std::unique_ptr<QTimer> Timer5;
  std::unique_ptr<QTimer> FileMon;
  // Shows the reports held back by the notification throttle, once their time has come.
  std::unique_ptr<QTimer> NotifyTimer;
  void NotifyTimerTimer();
  // Lists the autostart entries anew once the reports of a burst are through (single shot).
  std::unique_ptr<QTimer> AutostartTimer;
  std::unique_ptr<QTimer> Round;
  // The runs a notification posts (Post), one zero-interval timer per scan. Timers rather than
  // posted events: the event loop serves posted events before any timer, so that a burst of
  // notifications, each posting runs, would hold every timer back.
  std::map<ScanTimer, std::unique_ptr<QTimer>> posted_runs_;

 protected:
  // A close request runs the quit command and is refused when the user cancels.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Puts the controls into layouts, once they are built.
  void LayOut();
  // A report as the tray's notification, while the window is in the tray (see
  // NotificationThrottle): the first of a burst at once, the rest counted into one.
  void Notify(const std::string& line);
  NotificationThrottle notifications_;
  void SaveReports(const std::vector<std::string>& lines, WindowText what,
                   const std::string& suggested);
  // Gives the window the size and place stored at the last quit ("left,top,width,height"); a text
  // that is no place, or a place no screen shows, leaves the window where it is.
  void RestorePlace(const std::string& text);
  QBoxLayout* monitoring_layout_ = nullptr;
  QBoxLayout* monitoring_row_ = nullptr;
  void BuildMonitoringTab();
  void BuildJournalTab();
  void BuildAutostartTab();
  // The chosen entry of the Autostart tab; null when none is chosen.
  const AutostartEntry* ChosenAutostart() const;
  void AutostartChosen();
  std::vector<AutostartEntry> autostart_entries_;
  void BuildButtonRow();
  void BuildMenus();
  void BuildTimers();
  void Connect();

  // Steps of the start-up initialisation that the window does itself.
  void ReadSettings();
  void FillKeyList();

  // Makes `page` the active tab as the program does it, without the user's page-change handler.
  void SetActivePage(QWidget* page);
  void LoadJournalView();
  void DeactivateTrayIcon();
  void MinimiseAndHide();
  void DestroyTimers();
  QTimer* ScanTimerFor(ScanTimer timer) const;

  // The watches on the store's files (Monitor::StoreWatchPaths) and on the INI files
  // (Monitor::IniWatchPaths): a write by any process runs the scans that read them at once.
  static void WatchPaths(QFileSystemWatcher& watch, const std::vector<std::string>& paths);
  void WatchStoreFiles();
  void WatchIniFiles();
  std::unique_ptr<QFileSystemWatcher> store_watch_;
  // While the Journal tab is shown, the view follows the journal file: a change of the file (or
  // of its folder) reads it again, once the burst of lines is through.
  void FollowJournal(bool on);
  std::unique_ptr<QFileSystemWatcher> journal_watch_;
  std::unique_ptr<QTimer> journal_reload_;
  std::unique_ptr<QFileSystemWatcher> ini_watch_;

  Machine& machine_;
  Services services_;
  std::function<void()> terminate_;

  std::unique_ptr<Monitor> monitor_;
  std::unique_ptr<TFastString> fast_string_;
  std::unique_ptr<Toptform> options_;
  // The tray icon while "Hide in tray" has one; an icon the alarm deactivated stays here unused
  // until the next "Hide in tray" replaces it.
  std::unique_ptr<TrayIcon> tray_icon_;

  std::string antivirus_path_;
  // The key browser's texts and what the windows say; the language file may replace them.
  BrowserTexts browser_texts_;
  WindowTexts window_texts_;
  // Gives the controls that show window texts (the Autostart page's columns, the options' system
  // log switch, the monitor string window's caption) the texts as they stand.
  void ShowWindowTexts();

  bool langbox_connected_ = false;
  bool passive_ = false;
  bool startup_ = false;
  bool tray_icon_shown_ = false;
  bool rights_offered_ = false;  // the notice about administrator rights was given
  bool hidden_into_tray_ = false;
  bool shown_from_monitor_ = false;
  bool quitting_ = false;
  // The whole current-message line; MaskEdit1 draws its beginning (DrawnText).
  std::string current_message_;
  bool setting_message_ = false;
  // While a scan handler runs, the current-message line only records each report, and the line,
  // the monitor string window and the tray picture take the latest one when the handler ends
  // (ReportBurst). Nothing is drawn in between, so the user sees the same; a burst of thousands
  // of reports in one tick no longer lays the line out twice per report.
  class ReportBurst {
   public:
    explicit ReportBurst(TForm1& form) : form_(form) { ++form_.burst_depth_; }
    ~ReportBurst();
    ReportBurst(const ReportBurst&) = delete;
    ReportBurst& operator=(const ReportBurst&) = delete;

   private:
    TForm1& form_;
  };
  void ShowCurrentMessage();
  int burst_depth_ = 0;
  bool message_pending_ = false;
};

// Opens the machine the program watches. When it cannot be opened (a folder that cannot be made or
// written, a damaged registry store) the reason goes to standard error and to a message box, and
// the result is empty: the program then does not start, so it never looks as if it were watching.
std::unique_ptr<Machine> OpenMachineForStartUp(const std::string& folder, Dialogs& dialogs);

}  // namespace vantorel
