// The main window; see reg1.h.
#include "gui/reg1.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "controllist/control_list.h"
#include "gui/qt_application.h"
#include "gui/qt_captions.h"
#include "gui/qt_form_builder.h"
#include "gui/qt_line_list.h"
#include "gui/qt_text.h"
#include "platform/elevation.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/system_log.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"
#include "registry/settings.h"
#include "reporting/journal.h"
#include "reporting/notification_throttle.h"
#include "reporting/report_export.h"

namespace vantorel {
namespace {

// The Autostart page is listed again this long after a report at the soonest.
constexpr int kAutostartGapMs = 250;
constexpr int kFormWidth = 691;
constexpr int kFormHeight = 526;
constexpr int kCompactHeight = 60;
constexpr int kSliderEconomy = 15;

QAction* MakeItem(QMenu* menu, const char* name, const char* caption) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  return item;
}

std::unique_ptr<QTimer> MakeTimer(const char* name, int interval, bool single_shot) {
  auto timer = std::make_unique<QTimer>();
  timer->setObjectName(name);
  timer->setInterval(interval);
  timer->setSingleShot(single_shot);
  return timer;
}

// The working directory of this moment as a folder text: UTF-8, like every text the program
// stores, ending with the separator. Raises a file error when the folder is gone.
std::string WorkingFolder() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  if (error) {
    throw EInOutError::FromErrno(error.value(),
                                 "the program folder cannot be stored: the current folder is gone");
  }
  const std::u8string utf8 = path.u8string();
  std::string folder(utf8.begin(), utf8.end());
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

TForm1::TForm1(Machine& machine, const Services& services)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      machine_(machine),
      services_(services),
      terminate_([] { QCoreApplication::quit(); }) {
  setObjectName("Form1");
  setWindowTitle(kProgramTitle);
  ApplyDesignedLook(this, 14);
  setMaximumSize(1900, 1900);
  resize(kFormWidth, kFormHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - kFormWidth) / 2, area.y() + (area.height() - kFormHeight) / 2);
  }

  PageControl1 = Make<QTabWidget>(this, "PageControl1", 0, 0, kFormWidth, 470);
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName("TabSheet1");
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName("TabSheet2");
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName("TabSheet3");
  for (QWidget* page : {TabSheet1, TabSheet2, TabSheet3}) {
    page->setPalette(palette());
    page->setAutoFillBackground(true);
  }
  // The start-up initialisation gives the tabs their captions.
  PageControl1->addTab(TabSheet1, "TabSheet1");
  PageControl1->addTab(TabSheet2, "TabSheet2");
  PageControl1->addTab(TabSheet3, "TabSheet3");
  PageControl1->setUsesScrollButtons(false);  // each tab whole, whatever its caption's length

  BuildMonitoringTab();
  BuildJournalTab();
  BuildAutostartTab();
  BuildButtonRow();
  BuildMenus();
  LayOut();
  BuildTimers();
  Connect();

  SetErrorTexts(&window_texts_);
  monitor_ = std::make_unique<Monitor>(machine_, *services_.clock, *this, *this);
  monitor_->set_bring_up_request(BringUpRequestPath(machine_.folder()));
  WatchStoreFiles();
  RunHandler(services_.dialogs, [this] { FormCreate(); });
}

TForm1::~TForm1() {
  SetErrorTexts(nullptr);
  // No notification calls into the window from here on.
  machine_.store().SetChangeListener(nullptr);
  tray_icon_.reset();
  options_.reset();
  fast_string_.reset();
  // The children go after this object's own members; no handler may run on the way.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void TForm1::BuildMonitoringTab() {
  MaskEdit1 = Make<QLineEdit>(TabSheet1, "MaskEdit1", 6, 6, 673, 24);
  Label1 = MakeCaptioned<QLabel>(TabSheet1, "Label1", "Changes:", 6, 34, 200, 18);
  ListBox1 = Make<QListWidget>(TabSheet1, "ListBox1", 6, 54, 673, 330);
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  new LineListSizer(ListBox1);
  CheckBox1 = MakeCaptioned<QCheckBox>(TabSheet1, "CheckBox1", "Passive Mode", 6, 392, 160, 22);
  CheckBox2 =
      MakeCaptioned<QCheckBox>(TabSheet1, "CheckBox2", "Block all addings", 172, 392, 170, 22);
  NoChan = MakeCaptioned<QCheckBox>(TabSheet1, "NoChan", "Block all changes", 348, 392, 170, 22);
  fmonSwitch =
      MakeCaptioned<QCheckBox>(TabSheet1, "fmonSwitch", "File monitoring", 524, 392, 155, 22);
}

void TForm1::BuildJournalTab() {
  ListBox2 = Make<QListWidget>(TabSheet2, "ListBox2", 6, 6, 673, 370);
  ListBox2->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBox2->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ListBox2->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  new LineListSizer(ListBox2);
  ListBox2->hide();
  ListBox2->setEnabled(false);
  Button21 = MakeCaptioned<QPushButton>(TabSheet2, "Button21", "View LOG", 6, 384, 110, 28);
  Button22 = MakeCaptioned<QPushButton>(TabSheet2, "Button22", "Clear LOG", 122, 384, 110, 28);
  Button23 = MakeCaptioned<QPushButton>(TabSheet2, "Button23", "Print LOG", 238, 384, 110, 28);
  Button24 = MakeCaptioned<QPushButton>(TabSheet2, "Button24", "Save LOG...", 354, 384, 110, 28);
}

void TForm1::BuildAutostartTab() {
  AutostartList = Make<QTreeWidget>(TabSheet3, "AutostartList", 6, 6, 673, 370);
  AutostartList->setColumnCount(5);
  AutostartList->setHeaderLabels({"Location", "Name", "Type", "Data", "Status"});
  AutostartList->setRootIsDecorated(false);
  AutostartList->setUniformRowHeights(true);
  AutostartList->setAllColumnsShowFocus(true);
  AutostartList->setSelectionMode(QAbstractItemView::SingleSelection);
  // The data takes the room the window gives; the other columns fit their texts.
  AutostartList->header()->setStretchLastSection(false);
  AutostartList->header()->setSectionResizeMode(3, QHeaderView::Stretch);
  AutoDelete = MakeCaptioned<QPushButton>(TabSheet3, "AutoDelete", "Delete entry", 6, 384, 110, 28);
  AutoEdit = MakeCaptioned<QPushButton>(TabSheet3, "AutoEdit", "Open in Registry Editor", 122, 384,
                                        170, 28);
  AutoCopy = MakeCaptioned<QPushButton>(TabSheet3, "AutoCopy", "Copy", 298, 384, 80, 28);
  AutostartChosen();
}

void TForm1::BuildButtonRow() {
  constexpr int kRow = 480;
  constexpr int kHeight = 30;
  Button1 = MakeCaptioned<QPushButton>(this, "Button1", "Off", 6, kRow, 90, kHeight);
  Button4 = MakeCaptioned<QPushButton>(this, "Button4", "On", 6, kRow, 90, kHeight);
  Button4->hide();
  Button7 = MakeCaptioned<QPushButton>(this, "Button7", "Delete Last", 100, kRow, 100, kHeight);
  Antivirus = MakeCaptioned<QPushButton>(this, "Antivirus", "Antivirus", 204, kRow, 90, kHeight);
  REdit = MakeCaptioned<QPushButton>(this, "REdit", "Registry Editor", 298, kRow, 120, kHeight);
  Button5 = MakeCaptioned<QPushButton>(this, "Button5", "Hide in tray", 422, kRow, 100, kHeight);
  SHide = MakeCaptioned<QPushButton>(this, "SHide", "Hide", 526, kRow, 70, kHeight);
  CloseButton = MakeCaptioned<QPushButton>(this, "CloseButton", "Close", 600, kRow, 85, kHeight);
  QFont bold = CloseButton->font();
  bold.setBold(true);
  CloseButton->setFont(bold);
  // Beside the tab row, above the page control.
  Button2 = MakeCaptioned<QPushButton>(this, "Button2", "Options", 611, 1, 76, 22);
  Button2->raise();
}

void TForm1::LayOut() {
  // The lists and the current-message line grow with the window; the rows of boxes and buttons
  // give each caption the room a translation needs.
  PageControl1->setCornerWidget(Button2, Qt::TopRightCorner);
  monitoring_row_ = Row({CheckBox1, CheckBox2, NoChan, fmonSwitch, Cell::Space()});
  monitoring_layout_ = Column({MaskEdit1, Label1, {ListBox1, 1}, monitoring_row_}, TabSheet1);
  Column({{ListBox2, 1}, Row({Button21, Button22, Button23, Button24, Cell::Space()})}, TabSheet2);
  Column({{AutostartList, 1}, Row({AutoDelete, AutoEdit, AutoCopy, Cell::Space()})}, TabSheet3);
  Column({{PageControl1, 1},
          Row({Button1, Button4, Button7, Antivirus, REdit, Button5, SHide, CloseButton})},
         this);
}

void TForm1::BuildMenus() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  N11 = MakeItem(PopupMenu1, "N11", "Quit");
  N21 = MakeItem(PopupMenu1, "N21", "View");
  Faststring1 = MakeItem(PopupMenu1, "Faststring1", "Fast string");
  Antiviruscheck1 = MakeItem(PopupMenu1, "Antiviruscheck1", "Antivirus check");
  Options1 = MakeItem(PopupMenu1, "Options1", "Options");

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  Clearlist1 = MakeItem(PopupMenu2, "Clearlist1", "Delete Selected");
  Deleteall1 = MakeItem(PopupMenu2, "Deleteall1", "Delete all");
  Savelist1 = MakeItem(PopupMenu2, "Savelist1", "Save...");
}

void TForm1::BuildTimers() {
  Timer1 = MakeTimer("Timer1", 8, false);
  Timer2 = MakeTimer("Timer2", 1, true);
  Timer3 = MakeTimer("Timer3", 50, false);
  Timer4 = MakeTimer("Timer4", 1, false);
  Timer5 = MakeTimer("Timer5", 1, false);
  FileMon = MakeTimer("FileMon", 100, false);
  NotifyTimer = MakeTimer("NotifyTimer", NotificationThrottle::kGap.count(), true);
  AutostartTimer = MakeTimer("AutostartTimer", kAutostartGapMs, true);
  Round = MakeTimer("Round", static_cast<int>(Monitor::kRoundInterval.count()), false);
  Timer2->start();
  Timer3->start();
  FileMon->start();
  Round->start();
  for (ScanTimer t :
       {ScanTimer::kTimer1, ScanTimer::kTimer4, ScanTimer::kTimer5, ScanTimer::kFileMon}) {
    posted_runs_[t] = MakeTimer("PostedRun", 0, true);
  }
}

void TForm1::Connect() {
  Dialogs* d = services_.dialogs;
  connect(Timer1.get(), &QTimer::timeout, this, Guard(d, [this] { Timer1Timer(); }));
  // Queued, so that Timer2 is no longer delivering its event when the handler destroys it.
  connect(Timer2.get(), &QTimer::timeout, this, Guard(d, [this] { Timer2Timer(); }),
          Qt::QueuedConnection);
  connect(Timer3.get(), &QTimer::timeout, this, Guard(d, [this] { Timer3Timer(); }));
  connect(NotifyTimer.get(), &QTimer::timeout, this, Guard(d, [this] { NotifyTimerTimer(); }));
  connect(AutostartTimer.get(), &QTimer::timeout, this, Guard(d, [this] { RefreshAutostart(); }));
  connect(Timer4.get(), &QTimer::timeout, this, Guard(d, [this] { Timer4Timer(); }));
  connect(Timer5.get(), &QTimer::timeout, this, Guard(d, [this] { Timer5Timer(); }));
  store_watch_ = std::make_unique<QFileSystemWatcher>();
  auto wake = Guard(d, [this] {
    WatchStoreFiles();  // a file replaced or created again is watched anew
    monitor_->StoreFilesChanged();
  });
  connect(store_watch_.get(), &QFileSystemWatcher::fileChanged, this, wake);
  connect(store_watch_.get(), &QFileSystemWatcher::directoryChanged, this, wake);
  // The real registry, which has no files to watch, tells of a write to a watched key itself,
  // from a thread of the system's: the scans wake as they do for the store's files.
  machine_.store().SetChangeListener([this, d] {
    QMetaObject::invokeMethod(this, Guard(d, [this] { monitor_->StoreFilesChanged(); }),
                              Qt::QueuedConnection);
  });
  connect(FileMon.get(), &QTimer::timeout, this, Guard(d, [this] { FileMonTimer(); }));
  connect(Round.get(), &QTimer::timeout, this, Guard(d, [this] { RoundTimer(); }));
  for (auto& [timer, run] : posted_runs_) {
    connect(run.get(), &QTimer::timeout, this, Guard(d, [this, timer = timer] {
              const ReportBurst burst(*this);
              monitor_->PostedTick(timer);
            }));
  }
  ini_watch_ = std::make_unique<QFileSystemWatcher>();
  auto ini_changed = Guard(d, [this] {
    WatchIniFiles();
    monitor_->IniFilesChanged();
  });
  connect(ini_watch_.get(), &QFileSystemWatcher::fileChanged, this, ini_changed);
  connect(ini_watch_.get(), &QFileSystemWatcher::directoryChanged, this, ini_changed);

  // Change signals, not clicks: the start-up initialisation sets the boxes from code and relies on
  // a handler running exactly when the state changes.
  connect(CheckBox1, &QCheckBox::toggled, this, Guard(d, [this] { CheckBox1Click(); }));
  connect(CheckBox2, &QCheckBox::toggled, this, Guard(d, [this] { CheckBox2Click(); }));
  connect(fmonSwitch, &QCheckBox::toggled, this, Guard(d, [this] { fmonSwitchClick(); }));
  // What the user types into the line is the current message from then on.
  connect(MaskEdit1, &QLineEdit::textChanged, this, Guard(d, [this] {
            if (!setting_message_) current_message_ = ProgramText(MaskEdit1->text());
            MaskEdit1Change();
          }));
  connect(ListBox1, &QListWidget::itemClicked, this, Guard(d, [this] { ListBox1Click(); }));
  // Moving through the list with the keys is a click too; a row that changes because lines were
  // removed or added while the user works elsewhere is not.
  connect(ListBox1, &QListWidget::currentRowChanged, this, Guard(d, [this] {
            if (ListBox1->hasFocus()) ListBox1Click();
          }));
  connect(ListBox1, &QListWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(ListBox1->viewport()->mapToGlobal(at)); });
  connect(Clearlist1, &QAction::triggered, this, Guard(d, [this] { Clearlist1Click(); }));
  connect(Deleteall1, &QAction::triggered, this, Guard(d, [this] { Deleteall1Click(); }));
  connect(Savelist1, &QAction::triggered, this, Guard(d, [this] { Savelist1Click(); }));
  connect(PageControl1, &QTabWidget::currentChanged, this,
          Guard(d, [this] { PageControl1Change(); }));

  connect(Button21, &QPushButton::clicked, this, Guard(d, [this] { Button21Click(); }));
  connect(Button22, &QPushButton::clicked, this, Guard(d, [this] { Button22Click(); }));
  connect(Button23, &QPushButton::clicked, this, Guard(d, [this] { Button23Click(); }));
  connect(Button24, &QPushButton::clicked, this, Guard(d, [this] { Button24Click(); }));
  connect(AutostartList, &QTreeWidget::itemSelectionChanged, this,
          Guard(d, [this] { AutostartChosen(); }));
  connect(AutoDelete, &QPushButton::clicked, this, Guard(d, [this] { AutoDeleteClick(); }));
  connect(AutoEdit, &QPushButton::clicked, this, Guard(d, [this] { AutoEditClick(); }));
  connect(AutoCopy, &QPushButton::clicked, this, Guard(d, [this] { AutoCopyClick(); }));
  connect(Button1, &QPushButton::clicked, this, Guard(d, [this] { Button1Click(); }));
  connect(Button4, &QPushButton::clicked, this, Guard(d, [this] { Button4Click(); }));
  connect(Button7, &QPushButton::clicked, this, Guard(d, [this] { Button7Click(); }));
  connect(Antivirus, &QPushButton::clicked, this, Guard(d, [this] { AntivirusClick(); }));
  connect(REdit, &QPushButton::clicked, this, Guard(d, [this] { REditClick(); }));
  connect(Button5, &QPushButton::clicked, this, Guard(d, [this] { Button5Click(); }));
  connect(SHide, &QPushButton::clicked, this, Guard(d, [this] { SHideClick(); }));
  connect(CloseButton, &QPushButton::clicked, this, Guard(d, [this] { CloseButtonClick(); }));
  connect(Button2, &QPushButton::clicked, this, Guard(d, [this] { Options1Click(); }));

  connect(N11, &QAction::triggered, this, Guard(d, [this] { N11Click(); }));
  connect(N21, &QAction::triggered, this, Guard(d, [this] { N21Click(); }));
  connect(Faststring1, &QAction::triggered, this, Guard(d, [this] { Faststring1Click(); }));
  connect(Antiviruscheck1, &QAction::triggered, this, Guard(d, [this] { Antiviruscheck1Click(); }));
  connect(Options1, &QAction::triggered, this, Guard(d, [this] { Options1Click(); }));
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown.

void TForm1::OfferAdministratorRights() {
  // Said once a process: a second start-up run finds the rights as they were.
  if (services_.rights == nullptr || rights_offered_) return;
  rights_offered_ = true;
  RegistryStore& store = machine_.store();
  KeyId run = 0;
  const bool writable = store
                            .FindKey(RootKeyId(Root::kLocalMachine),
                                     "Software\\Microsoft\\Windows\\CurrentVersion\\Run", &run)
                            .ok() &&
                        store.IsWritable(run);
  const RightsOffer offer = MachineKeysOffer(services_.rights->Current(), writable);
  if (offer == RightsOffer::kNone) return;
  AppendChange(window_texts_[WindowText::kAdminNotice]);
  if (offer != RightsOffer::kNoticeAndRestart ||
      !services_.dialogs->Confirm(window_texts_[WindowText::kAdminCaption],
                                  window_texts_[WindowText::kAdminNotice] + "\n\n" +
                                      window_texts_[WindowText::kAdminQuestion])) {
    return;
  }
  // The new instance watches from now on; this one ends without storing anything, once the
  // start-up is through.
  std::string why;
  if (services_.rights->StartAgainAsAdministrator(&why)) {
    QTimer::singleShot(0, this, [this] { terminate_(); });
    return;
  }
  // This instance goes on watching; the user learns that nothing else was started, and why.
  AppendChange(why.empty() ? window_texts_[WindowText::kAdminDeclined]
                           : window_texts_.Say(WindowText::kAdminNotStarted, {why}));
}

void TForm1::FormCreate() {
  // A step that fails is shown like any handler's error, and the steps after it still run: a
  // watchdog whose start-up stopped at an unwritable setting would watch nothing.
  auto step = [this](const std::function<void()>& work) { RunHandler(services_.dialogs, work); };
  tray_icon_shown_ = false;
  if (!fast_string_) fast_string_ = std::make_unique<TFastString>(*this);
  if (!options_) options_ = std::make_unique<Toptform>(*this, machine_.store(), services_);
  PageControl1->setTabText(PageControl1->indexOf(TabSheet1), "Monitoring");
  PageControl1->setTabText(PageControl1->indexOf(TabSheet2), "Journal");
  PageControl1->setTabText(PageControl1->indexOf(TabSheet3), "Autostart");
  SetActivePage(TabSheet1);
  step([this] { monitor_->TakeIniSnapshots(); });
  startup_ = true;
  // At the first start-up the program folder is not read yet, so the base comes from the working
  // folder; a second run takes it from the program folder.
  step([this] { monitor_->LoadVirusBase(); });
  browser_texts_ = BrowserTexts{};
  window_texts_ = WindowTexts{};
  monitor_->RestoreDefaultTexts();
  step([this] { LoadLanguageFile(); });
  step([this] { ReadSettings(); });
  step([this] { monitor_->LoadBlockedList(); });
  step([this] { monitor_->BuildKeyTable(); });
  // Once per run: what changed since the previous run's state, while the program was not running.
  step([this] { monitor_->CompareSavedState(); });
  monitor_->StartWatching();
  step([this] { OfferAdministratorRights(); });
  show();
  showNormal();
  show();
  startup_ = false;
  step([this] { FillKeyList(); });
  WatchIniFiles();
  monitor_->StoreDamaged();
}

void TForm1::LoadLanguageFile() {
  std::string content;
  if (!ReadWholeFile(ActiveLanguage().read, &content)) {
    ShowWindowTexts();
    return;
  }
  for (const LangAssignment& a : LanguageAssignments(SplitDataFileLines(content))) {
    switch (a.target) {
      case LangTarget::kMainWindow:
        SetControlCaption(this, QString::fromLatin1(a.name), UiText(a.text));
        break;
      case LangTarget::kOptionsWindow:
        SetControlCaption(options_.get(), QString::fromLatin1(a.name), UiText(a.text));
        break;
      case LangTarget::kMessageText:
        SetMessageText(a.name, a.text, &context().kinds, &browser_texts_, &window_texts_);
        break;
    }
  }
  ShowWindowTexts();
  // New captions may need more room than the window has: it grows to give it to them.
  for (QWidget* window : {static_cast<QWidget*>(this), static_cast<QWidget*>(options_.get())}) {
    QLayout* layout = window != nullptr ? window->layout() : nullptr;
    if (layout == nullptr || layout->sizeConstraint() == QLayout::SetNoConstraint) continue;
    layout->activate();
    window->resize(window->size().expandedTo(window->minimumSizeHint()));
  }
}

void TForm1::ShowWindowTexts() {
  const WindowTexts& t = window_texts_;
  UseToolkitLanguage(t[WindowText::kLanguageCode]);
  AutostartList->setHeaderLabels(
      {UiText(t[WindowText::kColumnLocation]), UiText(t[WindowText::kColumnName]),
       UiText(t[WindowText::kColumnType]), UiText(t[WindowText::kColumnData]),
       UiText(t[WindowText::kColumnStatus])});
  if (!autostart_entries_.empty()) RefreshAutostart();  // the status words
  if (options_) {
    options_->SystemLogBox->setText(UiText(t.Say(WindowText::kSystemLogBox, {kSystemLogTitle})));
  }
  if (fast_string_) fast_string_->setWindowTitle(UiText(t[WindowText::kMonitorStringTitle]));
  services_.dialogs->SetButtonTexts(t[WindowText::kButtonOk], t[WindowText::kButtonCancel]);
}

void TForm1::ReadSettings() {
  Settings settings(machine_.store());
  settings.Open(true);
  monitor_->set_program_folder(settings.Read(kSetPath));
  RestorePlace(settings.Read(kSetPlace));
  // The events file stands beside the journal, which the program folder places.
  monitor_->LoadEventSettings();
  monitor_->set_journal_limit(JournalLimitFromSetting(settings.Read(kSetLogLimit)));
  if (settings.ReadSwitch(kSetBlockAddings)) CheckBox2->setChecked(true);
  if (settings.ReadSwitch(kSetBlockChanges)) NoChan->setChecked(true);
  if (settings.ReadSwitch(kSetFileMonitoring)) fmonSwitch->setChecked(true);
  const std::string antivirus = settings.Read(kSetAntivirus);
  if (!antivirus.empty()) antivirus_path_ = antivirus;
  if (settings.ReadSwitch(kSetInvisible)) {
    CheckBox1->setChecked(true);
    hidden_into_tray_ = false;
    setWindowState(Qt::WindowMinimized);
    hide();
  }
  if (settings.ReadSwitch(kSetPassive)) CheckBox1->setChecked(true);
  if (settings.ReadSwitch(kSetMinimized)) Button10Click();
  if (settings.ReadSwitch(kSetEconomy)) {
    startup_ = true;
    setVisible(true);
    show();
    options_->TrackBar1->setValue(kSliderEconomy);
    options_->CheckBox3->setChecked(true);
  }
  // "On" runs the box's handler whether or not the box was checked already; "off" only when
  // unchecking changes the box.
  auto apply = [this](QCheckBox* box, bool on, const std::function<void()>& handler) {
    if (on && box->isChecked()) {
      RunHandler(services_.dialogs, handler);
    } else {
      box->setChecked(on);
    }
  };
  apply(options_->VCK, settings.ReadSwitch(kSetValueControl), [this] { options_->VCKClick(); });
  apply(options_->RNC, settings.ReadSwitch(kSetRenameControl), [this] { options_->RNCClick(); });
  settings.Close();
}

void TForm1::FillKeyList() {
  KeysRebuilt();
  // The user's own keys end at 90: the ones past them are not watched, and the user has to know
  // which ones that are rather than find out from a change nobody reported.
  if (const int left_out = table().control_keys_left_out(); left_out > 0) {
    services_.dialogs->ShowError(window_texts_.Say(
        WindowText::kKeysLeftOut, {std::to_string(left_out), kControlListFileName}));
  }
  // Subkeys past the bounds are still reported by their keys, but nothing inside them is.
  if (const int left_out = table().subkeys_left_out(); left_out > 0) {
    services_.dialogs->ShowError(
        window_texts_.Say(WindowText::kSubkeysLeftOut,
                          {std::to_string(left_out), std::to_string(KeyTable::kSubkeyLimit)}));
  }
}

void TForm1::Timer2Timer() {
  tray_icon_shown_ = false;
  LangBoxBegin();
  options_->hide();
  Timer2.reset();
}

ActiveLanguageFiles TForm1::ActiveLanguage() const { return ActiveLanguageOf(DataFile("")); }

void TForm1::LangBoxBegin() {
  options_->langbox->clear();
  LanguageFileNames.clear();
  // The program folder is searched directly; the process's current directory stays as it is.
  for (const LanguageFile& file : ListLanguageFiles(DataFile(""))) {
    LanguageFileNames.push_back(file.file_name);
    options_->langbox->addItem(QString::fromStdString(file.file_name) + " -> " +
                               UiText(file.language));
  }
  if (!langbox_connected_) {
    langbox_connected_ = true;
    connect(options_->langbox, &QListWidget::itemClicked, this,
            Guard(services_.dialogs, [this] { LangBoxClick(); }));
  }
}

void TForm1::LangBoxClick() {
  options_->langbox->setFocus();
  const int k = options_->langbox->currentRow();
  if (k < 0 || k >= static_cast<int>(LanguageFileNames.size())) return;
  const std::string& name = LanguageFileNames[k];
  options_->LangLabel->setText(QString::fromStdString(name));
  const std::string source = DataFile("") + name;
  std::string probe;
  if (!ReadWholeFile(source, &probe)) return;  // a file gone since the list was filled
  CopyLanguageBody(source, ActiveLanguage().write);
  LoadLanguageFile();
}

void TForm1::RestorePlace(const std::string& text) {
  int x = 0, y = 0, w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &x, &y, &w, &h, &tail) != 4) return;
  QRect place(x, y, w, h);
  place = place.intersected(QRect(0, 0, maximumWidth(), maximumHeight()).translated(x, y));
  if (place.width() < minimumWidth() || place.height() < minimumSizeHint().height()) return;
  // A place on a screen that is gone (a second monitor unplugged) would leave the window out of
  // reach: only a place that a screen still shows is taken.
  const QScreen* screen = QGuiApplication::screenAt(place.center());
  if (screen == nullptr) return;
  resize(place.size().boundedTo(screen->availableGeometry().size()));
  move(place.topLeft());
}

void TForm1::ShowMonitorStringOnceRunning() {
  QTimer::singleShot(0, this, [this] {
    if (fast_string_ != nullptr) fast_string_->show();
  });
}

void TForm1::Button10Click() {
  // Little more than the tab row and the current-message line, at the top of its tab: everything
  // else on the tab and the button row goes out of the layout's way.
  setMinimumHeight(20);
  options_->TrackBar1->hide();
  options_->CheckBox20->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{
           CheckBox1, CheckBox2, NoChan, fmonSwitch, Label1, ListBox1, Button1, Button4, Button7,
           Antivirus, REdit, Button5, SHide, CloseButton}) {
    w->hide();
  }
  const QMargins margins = monitoring_layout_->contentsMargins();
  monitoring_layout_->setContentsMargins(margins.left(), 1, margins.right(), 1);
  monitoring_layout_->addStretch(1);
  layout()->setContentsMargins(0, 0, 0, 0);
  layout()->setSizeConstraint(QLayout::SetNoConstraint);
  monitoring_layout_->activate();
  layout()->activate();
  resize(width(), kCompactHeight);
}

bool TForm1::Release1() {
  if (!services_.dialogs->Confirm(window_texts_[WindowText::kQuitCaption],
                                  window_texts_[WindowText::kQuitQuestion])) {
    return false;
  }
  monitor_->ProgramClosing();
  // Once confirmed, the program ends whatever cannot be stored (a damaged store, a program folder
  // that is gone): each saving step is tried, and the first failure is told once.
  std::string failure;
  auto save = [this, &failure](const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      if (failure.empty()) failure = ErrorText(window_texts_, e);
    }
  };
  Settings settings(machine_.store());
  settings.Open(true);
  save([&] {
    if (TrimControl(settings.Read(kSetPath)).empty()) settings.Write(kSetPath, WorkingFolder());
  });
  save([&] { settings.WriteSwitch(kSetBlockAddings, CheckBox2->isChecked()); });
  save([&] {
    settings.WriteSwitch(kSetRunOnStartup, options_->CheckBox20->checkState() == Qt::Checked);
  });
  save([&] { settings.WriteSwitch(kSetBlockChanges, NoChan->isChecked()); });
  save([&] { settings.WriteSwitch(kSetFileMonitoring, fmonSwitch->isChecked()); });
  save([&] { settings.WriteSwitch(kSetPassive, CheckBox1->isChecked()); });
  save([&] {
    const QRect place = normalGeometry().isValid() ? normalGeometry() : geometry();
    settings.Write(kSetPlace, std::to_string(place.x()) + "," + std::to_string(place.y()) + "," +
                                  std::to_string(place.width()) + "," +
                                  std::to_string(place.height()));
  });
  settings.Close();
  if (!failure.empty()) services_.dialogs->ShowError(failure);
  DestroyTimers();
  quitting_ = true;
  terminate_();
  return true;
}

void TForm1::DestroyTimers() {
  Timer1.reset();
  Timer2.reset();
  Timer3.reset();
  Timer4.reset();
  Timer5.reset();
  FileMon.reset();
  NotifyTimer.reset();
  AutostartTimer.reset();
  Round.reset();
  posted_runs_.clear();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (quitting_) {
    event->accept();
    return;
  }
  bool quit = false;
  RunHandler(services_.dialogs, [&] { quit = Release1(); });
  if (quit) {
    event->accept();
  } else {
    event->ignore();
  }
}

// ---------------------------------------------------------------------------------------------
// Timers.

void TForm1::Timer1Timer() {
  const ReportBurst burst(*this);
  monitor_->Timer1Tick();
}

void TForm1::Timer3Timer() {
  const ReportBurst burst(*this);
  monitor_->Timer3Tick();
}

void TForm1::Timer4Timer() {
  const ReportBurst burst(*this);
  monitor_->Timer4Tick();
}

void TForm1::Timer5Timer() {
  const ReportBurst burst(*this);
  monitor_->Timer5Tick();
}

void TForm1::FileMonTimer() {
  const ReportBurst burst(*this);
  monitor_->FileMonTick();
}

void TForm1::RoundTimer() {
  const ReportBurst burst(*this);
  monitor_->RoundTick();
}

QTimer* TForm1::ScanTimerFor(ScanTimer timer) const {
  switch (timer) {
    case ScanTimer::kTimer1:
      return Timer1.get();
    case ScanTimer::kTimer3:
      return Timer3.get();
    case ScanTimer::kTimer4:
      return Timer4.get();
    case ScanTimer::kTimer5:
      return Timer5.get();
    case ScanTimer::kFileMon:
      return FileMon.get();
    case ScanTimer::kRound:
      return Round.get();
  }
  return nullptr;
}

void TForm1::SetScanTimerEnabled(ScanTimer timer, bool enabled) {
  monitor_->SetScanTimerEnabled(timer, enabled);
}

void TForm1::Start(ScanTimer timer) {
  if (QTimer* t = ScanTimerFor(timer)) t->start();
}

void TForm1::Stop(ScanTimer timer) {
  if (QTimer* t = ScanTimerFor(timer)) t->stop();
}

bool TForm1::Active(ScanTimer timer) const {
  const QTimer* t = ScanTimerFor(timer);
  return t != nullptr && t->isActive();
}

void TForm1::Post(ScanTimer timer) {
  const auto run = posted_runs_.find(timer);
  if (run != posted_runs_.end() && run->second && !run->second->isActive()) run->second->start();
}

void TForm1::SetScanTimerInterval(ScanTimer timer, int milliseconds) {
  if (QTimer* t = ScanTimerFor(timer)) t->setInterval(milliseconds);
}

void TForm1::WatchPaths(QFileSystemWatcher& watch, const std::vector<std::string>& paths) {
  const QStringList watched = watch.files() + watch.directories();
  for (const std::string& path : paths) {
    const QString name = QString::fromStdString(path);
    if (!watched.contains(name)) watch.addPath(name);
  }
}

void TForm1::WatchStoreFiles() { WatchPaths(*store_watch_, monitor_->StoreWatchPaths()); }

void TForm1::WatchIniFiles() { WatchPaths(*ini_watch_, monitor_->IniWatchPaths()); }

// ---------------------------------------------------------------------------------------------
// Reporting.

void TForm1::SetCurrentMessage(const std::string& line) {
  current_message_ = line;
  if (burst_depth_ > 0) {
    message_pending_ = true;
    return;
  }
  ShowCurrentMessage();
}

TForm1::ReportBurst::~ReportBurst() {
  if (--form_.burst_depth_ > 0 || !form_.message_pending_) return;
  try {
    form_.ShowCurrentMessage();
  } catch (const std::exception&) {
    // The line keeps its text; the report itself is in the list and the journal.
  }
}

void TForm1::ShowCurrentMessage() {
  message_pending_ = false;
  const std::string& line = current_message_;
  const QString text = DrawnText(line);
  if (MaskEdit1->text() == text) {
    // The line is written again all the same (or a long line differs only past what is drawn);
    // its change handler still runs, as for every new report.
    MaskEdit1Change();
  } else {
    setting_message_ = true;
    MaskEdit1->setText(text);
    setting_message_ = false;
    MaskEdit1->setCursorPosition(0);  // the line shows its beginning, the time stamp
  }
}

const std::string& TForm1::CurrentMessage() const { return current_message_; }

void TForm1::AppendChange(const std::string& line) {
  ListBox1->addItem(LineItem(line));
  Notify(line);
  // What the user sees on the Autostart tab follows the reports; a burst of thousands of them
  // lists the entries once, after it.
  if (AutostartTimer && PageControl1->currentWidget() == TabSheet3 && !AutostartTimer->isActive()) {
    AutostartTimer->start();
  }
}

void TForm1::Notify(const std::string& line) {
  // Only where the user would otherwise see nothing: the window in the tray, not passive.
  if (passive_ || !tray_icon_shown_ || !tray_icon_ || isVisible() || !options_ ||
      !options_->NotifyBox->isChecked() || !NotifyTimer) {
    return;
  }
  const auto now = NotificationThrottle::Clock::now();
  if (const std::optional<std::string> text = notifications_.Offer(line, now)) {
    tray_icon_->ShowMessage(kProgramTitle, *text);
  } else if (const auto due = notifications_.DueAt(); due && !NotifyTimer->isActive()) {
    NotifyTimer->start(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*due - now).count()));
  }
}

void TForm1::NotifyTimerTimer() {
  if (!tray_icon_shown_ || !tray_icon_ || isVisible()) {
    notifications_.Reset();
    return;
  }
  const auto now = NotificationThrottle::Clock::now();
  if (const std::optional<std::string> text =
          notifications_.Flush(now, window_texts_[WindowText::kMoreReports])) {
    tray_icon_->ShowMessage(kProgramTitle, *text);
  } else if (const auto due = notifications_.DueAt()) {
    NotifyTimer->start(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*due - now).count()) + 1);
  }
}

void TForm1::RaiseAlarm() {
  if (passive_) return;
  services_.beeper->Beep();
  if (isMinimized() || isMaximized()) {
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    setEnabled(true);
    SetActivePage(TabSheet1);
    if (hidden_into_tray_ && tray_icon_shown_) {
      DeactivateTrayIcon();
      tray_icon_shown_ = false;
    }
  } else {
    show();
    setEnabled(true);
  }
}

void TForm1::DeactivateTrayIcon() {
  if (tray_icon_) tray_icon_->Deactivate();
}

void TForm1::Beep() { services_.beeper->Beep(); }

void TForm1::Alert(const std::string& text) {
  if (message_pending_) ShowCurrentMessage();  // the line says it while the box is up
  services_.dialogs->ShowError(text);
}

void TForm1::AlertError(const std::exception& error) { Alert(ErrorText(window_texts_, error)); }

void TForm1::BringUp() {
  ShowMainWindow();
  raise();
  activateWindow();
}

void TForm1::KeysRebuilt() { options_->SetKeyRows(KeyListRows(table())); }

void TForm1::RestoreWindow() {
  setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  show();
  setEnabled(true);
}

bool TForm1::BlockAllAddings() const { return CheckBox2->isChecked(); }

bool TForm1::BlockAllChanges() const { return NoChan->isChecked(); }

// ---------------------------------------------------------------------------------------------
// Monitoring tab.

void TForm1::Button1Click() {
  monitor_->SwitchOff();
  Button1->hide();
  Button4->show();
}

void TForm1::Button4Click() {
  if (!monitor_->SwitchOn()) return;
  Button4->hide();
  Button1->show();
}

void TForm1::CheckBox1Click() {
  if (CheckBox1->isChecked()) {
    ListBox1->setEnabled(false);
    passive_ = true;
  } else {
    passive_ = false;
    ListBox1->setEnabled(true);
  }
}

void TForm1::fmonSwitchClick() {
  monitor_->SetScanTimerEnabled(ScanTimer::kFileMon, fmonSwitch->isChecked());
}

void TForm1::ListBox1Click() {
  ListBox1->setFocus();
  if (QListWidgetItem* item = ListBox1->currentItem()) SetCurrentMessage(LineOfItem(*item));
}

void TForm1::Clearlist1Click() { qDeleteAll(ListBox1->selectedItems()); }

void TForm1::Deleteall1Click() { ListBox1->clear(); }

void TForm1::MaskEdit1Change() {
  if (tray_icon_shown_ && tray_icon_) {
    // A second picture that cannot be loaded leaves the first one; the report goes on.
    try {
      tray_icon_->LoadPicture(DataFile("icon1m.ico"));
    } catch (const std::exception&) {
    }
  }
  if (fast_string_) fast_string_->SetEditText(CurrentMessage());
}

void TForm1::SetActivePage(QWidget* page) {
  const QSignalBlocker quiet(PageControl1);
  PageControl1->setCurrentWidget(page);
}

namespace {
// A file's path as a message names it: whole, also while the program folder is the current one.
std::string Shown(const std::string& path) {
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(FsPath(path), error);
  return error ? path : FsText(whole);
}
}  // namespace

void TForm1::PageControl1Change() {
  QWidget* page = PageControl1->currentWidget();
  // The options window's Keys list is the options window's own: a tab of this window never
  // greys it (once greyed, only "Passive Mode" brought it back).
  MaskEdit1->setEnabled(page == TabSheet1);
  if (page == TabSheet2) {
    LoadJournalView();
    ListBox2->setEnabled(true);
  } else {
    ListBox2->setEnabled(false);
  }
  FollowJournal(page == TabSheet2);
  if (page == TabSheet3) RefreshAutostart();
}

void TForm1::FollowJournal(bool on) {
  if (!journal_watch_) {
    journal_watch_ = std::make_unique<QFileSystemWatcher>();
    journal_reload_ = std::make_unique<QTimer>();
    journal_reload_->setSingleShot(true);
    // Lines come in bursts; the view reads the file again at most five times a second.
    journal_reload_->setInterval(200);
    auto changed = [this] {
      if (!journal_reload_->isActive()) journal_reload_->start();
    };
    connect(journal_watch_.get(), &QFileSystemWatcher::fileChanged, this, changed);
    connect(journal_watch_.get(), &QFileSystemWatcher::directoryChanged, this, changed);
    connect(journal_reload_.get(), &QTimer::timeout, this,
            Guard(services_.dialogs, [this] { JournalChanged(); }));
  }
  const QStringList watched = journal_watch_->files() + journal_watch_->directories();
  if (!watched.isEmpty()) journal_watch_->removePaths(watched);
  if (!on) {
    journal_reload_->stop();
    return;
  }
  // The file itself, and its folder: a journal that is made, cleared or rotated is a new file.
  const std::string file = Shown(JournalPath());
  const std::string folder = FsText(FsPath(file).parent_path());
  for (const std::string& path : {file, folder}) {
    if (std::filesystem::exists(path)) journal_watch_->addPath(QString::fromStdString(path));
  }
}

void TForm1::JournalChanged() {
  if (PageControl1->currentWidget() != TabSheet2) return;
  QScrollBar* bar = ListBox2->verticalScrollBar();
  const bool at_end = bar->value() == bar->maximum();
  LoadJournalView();
  if (at_end) ListBox2->scrollToBottom();
  FollowJournal(true);  // a file made or replaced since is watched anew
}

// ---------------------------------------------------------------------------------------------
// Journal tab.

void TForm1::LoadJournalView() {
  const std::vector<std::string> lines = Journal(JournalPath()).ReadLines();
  ListBox2->setVisible(true);
  ListBox2->clear();
  for (const std::string& line : lines) {
    if (!TrimControl(line).empty()) ListBox2->addItem(LineItem(line));
  }
}

void TForm1::Button21Click() {
  LoadJournalView();
  if (PathIsMissing(JournalPath())) {
    services_.dialogs->ShowError(
        window_texts_.Say(WindowText::kJournalNothingYet, {Shown(JournalPath())}));
  }
}

void TForm1::Button22Click() {
  // The journal is the record of what happened: it goes only when the user says so twice.
  if (!services_.dialogs->Confirm(
          window_texts_[WindowText::kClearCaption],
          window_texts_.Say(WindowText::kClearQuestion, {Shown(JournalPath())}))) {
    return;
  }
  Journal journal(JournalPath());
  if (journal.Clear()) ListBox2->clear();
}

void TForm1::SaveReports(const std::vector<std::string>& lines, WindowText what,
                         const std::string& suggested) {
  // The descriptions are the language's.
  const std::string filter =
      FilterEntry(window_texts_, WindowText::kFilterText, "*.txt", "*.txt") + "|" +
      FilterEntry(window_texts_, WindowText::kFilterCsv, "*.csv", "*.csv") + "|" +
      FilterEntry(window_texts_, WindowText::kFilterHtml, "*.html", "*.html;*.htm");
  const std::optional<std::string> file = services_.dialogs->SaveFile(filter, suggested);
  if (!file) return;
  const std::string path = *file;
  const WindowTexts& t = window_texts_;
  const ReportHeadings headings{t[WindowText::kReportStamp], t[WindowText::kReportKind],
                                t[WindowText::kColumnLocation], t[WindowText::kColumnName],
                                t[WindowText::kColumnData]};
  const std::string report = ExportReports(lines, context().kinds, FormatOfFileName(path),
                                           std::string(kProgramTitle) + ": " + t[what], headings);
  try {
    ReplaceFileWhole(path, report);
  } catch (const std::exception& e) {
    services_.dialogs->ShowError(
        window_texts_.Say(WindowText::kSaveFailed, {Shown(path), ErrorText(window_texts_, e)}));
  }
}

void TForm1::Button24Click() {
  SaveReports(Journal(JournalPath()).ReadLines(), WindowText::kReportJournal,
              "vantorel-journal.txt");
}

void TForm1::Savelist1Click() {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(ListBox1->count()));
  for (int i = 0; i < ListBox1->count(); ++i) lines.push_back(LineOfItem(*ListBox1->item(i)));
  SaveReports(lines, WindowText::kReportChanges, "vantorel-changes.txt");
}

void TForm1::Button23Click() {
  const std::vector<std::string> lines = Journal(JournalPath()).ReadLines();
  if (lines.empty()) {
    services_.dialogs->ShowError(
        window_texts_.Say(WindowText::kPrintEmpty, {Shown(JournalPath())}));
    return;
  }
  for (const std::string& line : lines) ListBox2->addItem(LineItem(line));
  const std::string note = window_texts_.Say(services_.printer->Print(lines));
  if (!note.empty()) services_.dialogs->ShowError(note);
}

// ---------------------------------------------------------------------------------------------
// Autostart tab.

void TForm1::RefreshAutostart() {
  const auto started = std::chrono::steady_clock::now();
  // The chosen entry stays chosen while it is listed: a refresh must not move the user's place.
  const AutostartEntry* chosen = ChosenAutostart();
  const std::string kept = chosen != nullptr ? chosen->location + '\n' + chosen->name : "";
  autostart_entries_ = ListAutostartEntries(table(), ini_watch(), context());
  const QSignalBlocker quiet(AutostartList);
  AutostartList->clear();
  QTreeWidgetItem* again = nullptr;
  QList<QTreeWidgetItem*> rows;
  for (size_t i = 0; i < autostart_entries_.size(); ++i) {
    const AutostartEntry& entry = autostart_entries_[i];
    auto* row = new QTreeWidgetItem(
        QStringList{DrawnText(entry.location), DrawnText(entry.ShownName(window_texts_)),
                    UiText(entry.ShownType(window_texts_)), DrawnText(entry.data),
                    DrawnText(entry.StatusText(window_texts_))});
    row->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    const QString whole = DrawnText(entry.OneLine(window_texts_));
    for (int column = 0; column < 5; ++column) row->setToolTip(column, whole);
    rows.push_back(row);
    if (!kept.empty() && entry.location + '\n' + entry.name == kept) again = row;
  }
  AutostartList->addTopLevelItems(rows);
  // A long key path or name would push the data out of sight: they get a third and a sixth of the
  // list at most (their whole text is the row's tooltip).
  const int room = AutostartList->viewport()->width();
  for (const auto& [column, share] :
       {std::pair{0, 3}, std::pair{1, 6}, std::pair{2, 6}, std::pair{4, 4}}) {
    AutostartList->resizeColumnToContents(column);
    AutostartList->setColumnWidth(column,
                                  std::min(AutostartList->columnWidth(column), room / share));
  }
  if (again != nullptr) AutostartList->setCurrentItem(again);
  AutostartChosen();
  // Thousands of entries take the window a while to list (a second at 90 keys of 1,200 values):
  // while reports keep coming, the page is listed again after four times that at the soonest, so
  // that it holds up the window for a fifth of the time at most.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  if (AutostartTimer) {
    AutostartTimer->setInterval(
        static_cast<int>(std::max<int64_t>(kAutostartGapMs, 4 * took.count())));
  }
}

const AutostartEntry* TForm1::ChosenAutostart() const {
  const QList<QTreeWidgetItem*> chosen = AutostartList->selectedItems();
  if (chosen.isEmpty()) return nullptr;
  const size_t i = chosen.front()->data(0, Qt::UserRole).toULongLong();
  return i < autostart_entries_.size() ? &autostart_entries_[i] : nullptr;
}

void TForm1::AutostartChosen() {
  const AutostartEntry* entry = ChosenAutostart();
  AutoDelete->setEnabled(entry != nullptr);
  AutoCopy->setEnabled(entry != nullptr);
  AutoEdit->setEnabled(entry != nullptr && !entry->EditorKey().empty());
}

void TForm1::AutoDeleteClick() {
  const AutostartEntry* chosen = ChosenAutostart();
  if (chosen == nullptr) return;
  const AutostartEntry entry = *chosen;
  const std::string question =
      entry.source == AutostartEntry::Source::kRegistry
          ? window_texts_.Say(
                WindowText::kAutoDeleteValue,
                {entry.ShownName(window_texts_), OneLine(entry.data), OneLine(entry.location)})
          : window_texts_.Say(WindowText::kAutoDeleteLine,
                              {OneLine(entry.name + "=" + entry.data), OneLine(entry.location)});
  if (!services_.dialogs->Confirm(window_texts_[WindowText::kAutoDeleteCaption], question)) return;
  const std::string why_not =
      DeleteAutostartEntry(machine_.store(), ini_watch(), entry, window_texts_);
  RefreshAutostart();
  if (!why_not.empty()) services_.dialogs->ShowError(why_not);
}

void TForm1::AutoEditClick() {
  const AutostartEntry* entry = ChosenAutostart();
  if (entry == nullptr || entry->EditorKey().empty()) return;
  const std::string why_not =
      window_texts_.Say(services_.shell->OpenOwnProgram("regedit.exe", entry->EditorKey()));
  if (!why_not.empty()) services_.dialogs->ShowError(why_not);
}

void TForm1::AutoCopyClick() {
  const AutostartEntry* entry = ChosenAutostart();
  if (entry == nullptr) return;
  QGuiApplication::clipboard()->setText(UiText(entry->OneLine(window_texts_)));
}

// ---------------------------------------------------------------------------------------------
// Button row and tray menu.

void TForm1::Button7Click() {
  if (monitor_->DeleteLast() == 0) {
    services_.dialogs->ShowError(window_texts_[WindowText::kNothingDeleted]);
  }
}

void TForm1::AntivirusClick() {
  if (antivirus_path_.empty()) {
    services_.dialogs->ShowError(window_texts_[WindowText::kNoAntivirusSet]);
    return;
  }
  const std::string why_not = window_texts_.Say(services_.shell->Open(antivirus_path_));
  if (!why_not.empty()) services_.dialogs->ShowError(why_not);
}

void TForm1::REditClick() {
  const std::string why_not = window_texts_.Say(services_.shell->OpenOwnProgram("regedit.exe", ""));
  if (!why_not.empty()) services_.dialogs->ShowError(why_not);
}

void TForm1::MinimiseAndHide() {
  setWindowState(Qt::WindowMinimized);
  hide();
}

void TForm1::Button5Click() {
  shown_from_monitor_ = false;
  if (startup_) {
    // During start-up the window only goes out of sight; it gets no tray icon.
    MinimiseAndHide();
    return;
  }
  if (!tray_icon_shown_) {
    if (!services_.tray->AreaAvailable()) {
      throw std::runtime_error(window_texts_[WindowText::kNoTrayArea]);
    }
    Dialogs* d = services_.dialogs;
    std::unique_ptr<TrayIcon> icon = services_.tray->CreateIcon(Guard(d, [this] { actproc(); }),
                                                                Guard(d, [this] { Showwin(); }));
    icon->LoadPicture(DataFile("icon1.ico"));
    tray_icon_ = std::move(icon);
    tray_icon_shown_ = true;
    hidden_into_tray_ = true;
  }
  MinimiseAndHide();
}

void TForm1::SHideClick() {
  shown_from_monitor_ = false;
  hidden_into_tray_ = false;
  MinimiseAndHide();
  if (fast_string_ && !fast_string_->isVisible()) fast_string_->show();
}

void TForm1::MonitorClosed() {
  if (!isVisible() && !tray_icon_shown_ && !quitting_) ShowMainWindow();
}

void TForm1::actproc() { PopupMenu1->popup(QCursor::pos()); }

void TForm1::Showwin() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  tray_icon_.reset();
  tray_icon_shown_ = false;
  show();
}

void TForm1::ShowMainWindow() {
  setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  show();
  raise();
}

void TForm1::Options1Click() {
  options_->setWindowState(options_->windowState() & ~Qt::WindowMinimized);
  options_->show();
}

void TForm1::N21Click() {
  if (shown_from_monitor_) return;
  tray_icon_shown_ = false;
  tray_icon_.reset();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
}

void TForm1::Faststring1Click() {
  if (!fast_string_->is_open()) fast_string_->show();
}

void TForm1::Antiviruscheck1Click() { AntivirusClick(); }

std::optional<std::string> TForm1::OpenDialog1(const std::string& filter) {
  return services_.dialogs->OpenFile(filter);
}

std::unique_ptr<Machine> OpenMachineForStartUp(const std::string& folder, Dialogs& dialogs) {
  try {
    return std::make_unique<Machine>(folder);
  } catch (const std::exception& e) {
    const std::string text = "Vantorel cannot start, so nothing is monitored: the machine folder " +
                             folder + " cannot be opened: " + e.what();
    std::fprintf(stderr, "vantorel: %s\n", text.c_str());
    dialogs.ShowError(text);
    return nullptr;
  }
}

}  // namespace vantorel
