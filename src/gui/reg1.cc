// The main window; see reg1.h.
#include "gui/reg1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "controllist/control_list.h"
#include "engine/rename_control.h"
#include "engine/value_change.h"
#include "options/blocked_list.h"
#include "platform/ansi.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text_lines.h"
#include "registry/settings.h"
#include "reporting/journal.h"
#include "gui/qt_application.h"
#include "gui/qt_captions.h"
#include "gui/qt_form_builder.h"
#include "gui/qt_line_list.h"
#include "gui/qt_text.h"

namespace vantorel {
namespace {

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

// The working directory of this moment as a folder text: Windows-1252, like every text the program
// stores, ending with the separator. Raises a file error when the folder is gone.
std::string WorkingFolder() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  if (error) {
    throw EInOutError::FromErrno(error.value(),
                                 "the program folder cannot be stored: the current folder is gone");
  }
  std::string folder = Utf8ToAnsi(path.string());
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
  setMinimumSize(400, 1);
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
  for (QWidget* page : {TabSheet1, TabSheet2}) {
    page->setPalette(palette());
    page->setAutoFillBackground(true);
  }
  // The start-up initialisation gives the tabs their captions.
  PageControl1->addTab(TabSheet1, "TabSheet1");
  PageControl1->addTab(TabSheet2, "TabSheet2");

  BuildMonitoringTab();
  BuildJournalTab();
  BuildButtonRow();
  BuildMenus();
  BuildTimers();
  Connect();

  // The window's thread never waits out another process's long transaction.
  machine_.store().SetBusyTimeout(kScanBusyTimeoutMs);
  table_ = std::make_unique<KeyTable>(machine_.store());
  ctx_.path_exists = [this](const std::string& path) { return machine_.WindowsPathExists(path); };
  ctx_.virus_lookup = [this](const std::string& text) { return virus_base_.Lookup(text); };
  RunHandler(services_.dialogs, [this] { FormCreate(); });
}

TForm1::~TForm1() {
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
}

void TForm1::BuildTimers() {
  Timer1 = MakeTimer("Timer1", 8, false);
  Timer2 = MakeTimer("Timer2", 1, true);
  Timer3 = MakeTimer("Timer3", 50, false);
  Timer4 = MakeTimer("Timer4", 1, false);
  Timer5 = MakeTimer("Timer5", 1, false);
  FileMon = MakeTimer("FileMon", 100, false);
  Timer2->start();
  Timer3->start();
  FileMon->start();
}

void TForm1::Connect() {
  Dialogs* d = services_.dialogs;
  connect(Timer1.get(), &QTimer::timeout, this, Guard(d, [this] {
            Timer1Timer();
            SleepIfQuiet(Timer1.get(), ctx_.addition_quiet);
          }));
  // Queued, so that Timer2 is no longer delivering its event when the handler destroys it.
  connect(Timer2.get(), &QTimer::timeout, this, Guard(d, [this] { Timer2Timer(); }),
          Qt::QueuedConnection);
  connect(Timer3.get(), &QTimer::timeout, this, Guard(d, [this] {
            Timer3Timer();
            WakeScanTimers(false);
          }));
  connect(Timer4.get(), &QTimer::timeout, this, Guard(d, [this] {
            Timer4Timer();
            SleepIfQuiet(Timer4.get(), ctx_.rename_quiet);
          }));
  connect(Timer5.get(), &QTimer::timeout, this, Guard(d, [this] {
            Timer5Timer();
            SleepIfQuiet(Timer5.get(), ctx_.value_quiet);
          }));
  store_watch_ = std::make_unique<QFileSystemWatcher>();
  WatchStoreFiles();
  auto wake = [this] {
    WatchStoreFiles();  // a file replaced or created again is watched anew
    WakeScanTimers(true);
  };
  connect(store_watch_.get(), &QFileSystemWatcher::fileChanged, this, wake);
  connect(store_watch_.get(), &QFileSystemWatcher::directoryChanged, this, wake);
  connect(FileMon.get(), &QTimer::timeout, this, Guard(d, [this] { FileMonTimer(); }));

  // Change signals, not clicks: the start-up initialisation sets the boxes from code and relies on
  // a handler running exactly when the state changes.
  connect(CheckBox1, &QCheckBox::toggled, this, Guard(d, [this] { CheckBox1Click(); }));
  connect(CheckBox2, &QCheckBox::toggled, this, Guard(d, [this] { CheckBox2Click(); }));
  connect(fmonSwitch, &QCheckBox::toggled, this, Guard(d, [this] { fmonSwitchClick(); }));
  // What the user types into the line is the current message from then on.
  connect(MaskEdit1, &QLineEdit::textChanged, this, Guard(d, [this] {
            if (!setting_message_) current_message_ = ToAnsi(MaskEdit1->text());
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
  connect(PageControl1, &QTabWidget::currentChanged, this,
          Guard(d, [this] { PageControl1Change(); }));

  connect(Button21, &QPushButton::clicked, this, Guard(d, [this] { Button21Click(); }));
  connect(Button22, &QPushButton::clicked, this, Guard(d, [this] { Button22Click(); }));
  connect(Button23, &QPushButton::clicked, this, Guard(d, [this] { Button23Click(); }));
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

void TForm1::FormCreate() {
  // A step that fails is shown like any handler's error, and the steps after it still run: a
  // watchdog whose start-up stopped at an unwritable setting would watch nothing.
  auto step = [this](const std::function<void()>& work) { RunHandler(services_.dialogs, work); };
  tray_icon_shown_ = false;
  if (!fast_string_) fast_string_ = std::make_unique<TFastString>(*this);
  if (!options_) options_ = std::make_unique<Toptform>(*this, machine_.store(), services_);
  PageControl1->setTabText(PageControl1->indexOf(TabSheet1), "Monitoring");
  PageControl1->setTabText(PageControl1->indexOf(TabSheet2), "Journal");
  SetActivePage(TabSheet1);
  step([this] { TakeIniSnapshots(); });
  startup_ = true;
  step([this] { LoadVirusBase(); });
  SetDefaultTexts();
  step([this] { LoadLanguageFile(); });
  step([this] { ReadSettings(); });
  step([this] { LoadBlockedList(); });
  step([this] { table_->Build(DataFile(kControlListFileName)); });
  fresh_latest_key_ = std::make_unique<TRegistry>(machine_.store());
  ctx_.latest_addition_key = fresh_latest_key_.get();
  if (Timer1) Timer1->start();
  show();
  showNormal();
  show();
  startup_ = false;
  step([this] { FillKeyList(); });
  StoreDamaged();
}

std::string TForm1::DataFile(const std::string& name) const {
  return AnsiToUtf8(program_folder_ + name);
}

std::string TForm1::JournalPath() const {
  return JournalLocation(DataFile("vantlog.log"), UserStateFolder() + "/vantorel/vantlog.log");
}

void TForm1::TakeIniSnapshots() { ini_watch_.TakeStartupSnapshots(machine_.WindowsDir()); }

void TForm1::LoadVirusBase() {
  // At the first start-up the program folder is not read yet, so the base comes from the working
  // folder; a second run takes it from the program folder.
  virus_base_.Load(DataFile(kVirusBaseFileName));
}

void TForm1::SetDefaultTexts() {
  browser_texts_ = BrowserTexts{};
  ctx_.kinds.monitoring_enabled = "Registry control enabled";
  ctx_.kinds.monitoring_disabled = "Registry control disabled";
  ctx_.kinds.value_changed = "Value Changed";
  ctx_.kinds.deleted = "Deleted ";
  ctx_.kinds.added = "Added ";
  ctx_.kinds.incorrect_value = "Incorrect value found - FIXED!";
}

void TForm1::LoadLanguageFile() {
  std::string content;
  if (!ReadWholeFile(ActiveLanguage().read, &content)) return;
  for (const LangAssignment& a : LanguageAssignments(SplitTextLines(content))) {
    switch (a.target) {
      case LangTarget::kMainWindow:
        SetControlCaption(this, QString::fromLatin1(a.name), FromAnsi(a.text));
        break;
      case LangTarget::kOptionsWindow:
        SetControlCaption(options_.get(), QString::fromLatin1(a.name), FromAnsi(a.text));
        break;
      case LangTarget::kMessageText:
        SetMessageText(a.name, a.text, &ctx_.kinds, &browser_texts_);
        break;
    }
  }
}

void TForm1::ReadSettings() {
  Settings settings(machine_.store());
  settings.Open(true);
  program_folder_ = settings.Read(kSetPath);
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

void TForm1::LoadBlockedList() {
  LoadBlockedTable(DataFile(kBlockedFileName), ctx_.blocked_programs);
}

void TForm1::FillKeyList() {
  options_->SetKeyRows(KeyListRows(*table_));
  // Slots end at 100: the keys past the first 90 of the control list are not watched, and the
  // user has to know which ones that are rather than find out from a change nobody reported.
  if (const int left_out = table_->control_keys_left_out(); left_out > 0) {
    services_.dialogs->ShowError(
        "The control list names " + std::to_string(left_out) +
        " more existing keys than can be watched: the first 90 keys in " +
        std::string(kControlListFileName) + " are watched, the " + std::to_string(left_out) +
        " after them are not. Delete keys you no longer need on the \"Keys\" page of the "
        "options.");
  }
}

void TForm1::Timer2Timer() {
  tray_icon_shown_ = false;
  LangBoxBegin();
  options_->hide();
  Timer2.reset();
}

ActiveLanguageFiles TForm1::ActiveLanguage() const {
  const std::string in_folder = DataFile(kActiveLanguageFile);
  return LocateActiveLanguage(in_folder, UserStateFolder() + "/vantorel/" + kActiveLanguageFile,
                              FolderOfFileWritable(in_folder));
}

void TForm1::LangBoxBegin() {
  options_->langbox->clear();
  LanguageFileNames.clear();
  // The program folder is searched directly; the process's current directory stays as it is.
  for (const LanguageFile& file : ListLanguageFiles(DataFile(""))) {
    LanguageFileNames.push_back(file.file_name);
    options_->langbox->addItem(QString::fromStdString(file.file_name) + " -> " +
                               FromAnsi(file.language));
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

void TForm1::Button10Click() {
  setMinimumHeight(20);
  MaskEdit1->move(MaskEdit1->x(), 1);
  options_->TrackBar1->hide();
  options_->CheckBox20->hide();
  CheckBox1->hide();
  CheckBox2->hide();
  resize(width(), kCompactHeight);
}

bool TForm1::Release1() {
  if (!services_.dialogs->Confirm("Closing Vantorel", "Do you want to quit Vantorel?")) {
    return false;
  }
  Emit(EntryKind::kProgramClosing, kProgramClosing, *this);
  // Once confirmed, the program ends whatever cannot be stored (a damaged store, a program folder
  // that is gone): each saving step is tried, and the first failure is told once.
  std::string failure;
  auto save = [&failure](const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      if (failure.empty()) failure = e.what();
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
  settings.Close();
  if (!failure.empty()) services_.dialogs->ShowError(failure);
  DestroyTimers();
  quitting_ = true;
  terminate_();
  return true;
}

void TForm1::DestroyTimers() {
  asleep_.clear();
  Timer1.reset();
  Timer2.reset();
  Timer3.reset();
  Timer4.reset();
  Timer5.reset();
  FileMon.reset();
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

bool TForm1::StoreDamaged() {
  if (!store_damage_.empty()) return true;
  const StoreStatus damage = machine_.store().Damage();
  if (damage.ok()) return false;
  store_damage_ = damage.message + "; registry monitoring is not running";
  asleep_.clear();
  for (QTimer* t : {Timer1.get(), Timer3.get(), Timer4.get(), Timer5.get()}) {
    if (t != nullptr) t->stop();
  }
  SetCurrentMessage(store_damage_);
  AppendChange(store_damage_);
  AddToLog(store_damage_);
  if (message_pending_) ShowCurrentMessage();  // the line says it while the box is up
  services_.dialogs->ShowError(store_damage_);
  return true;
}

namespace {

constexpr char kUntilAStoreIsThere[] =
    "; registry monitoring is not running until a registry store is there again";

// What is at the store's path, as far as a new try to open it could find anything new: the
// database and its WAL, each with its size and time of change.
std::string StoreFileSignature(const std::string& db) {
  std::string seen;
  for (const std::string& path : {db, db + "-wal"}) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    const auto changed = std::filesystem::last_write_time(path, error);
    seen += error ? std::string("-;")
                  : std::to_string(size) + ":" +
                        std::to_string(changed.time_since_epoch().count()) + ";";
  }
  return seen;
}

}  // namespace

bool TForm1::StoreInPlace() {
  if (!store_lost_.empty()) return false;
  const StoreStatus file = machine_.store().CheckFile();
  if (file.ok()) return true;
  const StoreStatus reopened = machine_.store().Reopen();
  if (reopened.ok()) {
    GoOnWithNewStore(file.message +
                     " while Vantorel ran; monitoring goes on with the new file, from what it "
                     "holds now");
    return true;
  }
  store_lost_ = file.message + " while Vantorel ran";
  if (file.code != StoreCode::kNotFound) {
    // "The registry store '...' cannot be opened: <why>": the path is said once already.
    const std::string prefix = "cannot be opened: ";
    const size_t why = reopened.message.find(prefix);
    store_lost_ += ", and it cannot be used: " +
                   (why == std::string::npos ? reopened.message
                                             : reopened.message.substr(why + prefix.size()));
  }
  store_lost_ += kUntilAStoreIsThere;
  store_seen_ = StoreFileSignature(machine_.RegistryPath());
  asleep_.clear();
  stopped_by_loss_.clear();
  for (QTimer* t : {Timer1.get(), Timer4.get(), Timer5.get()}) {
    if (t != nullptr && t->isActive()) {
      t->stop();
      stopped_by_loss_.push_back(t);
    }
  }
  SetCurrentMessage(store_lost_);
  AppendChange(store_lost_);
  AddToLog(store_lost_);
  if (message_pending_) ShowCurrentMessage();  // the line says it while the box is up
  services_.dialogs->ShowError(store_lost_);
  return false;
}

void TForm1::LookForStoreAgain() {
  const std::string path = machine_.RegistryPath();
  const std::string seen = StoreFileSignature(path);
  if (seen == store_seen_) return;  // nothing new there: no second look into the same file
  store_seen_ = seen;
  std::error_code error;
  if (!std::filesystem::exists(path, error) || !machine_.store().Reopen().ok()) return;
  store_lost_.clear();
  GoOnWithNewStore("A registry store is at '" + path +
                   "' again; monitoring goes on with it, from what it holds now");
  std::vector<QTimer*> stopped;
  stopped.swap(stopped_by_loss_);
  for (QTimer* t : stopped) t->start();
}

void TForm1::GoOnWithNewStore(const std::string& notice) {
  // Key ids and change counts of the old file mean nothing in the new one: every watched key is
  // opened afresh, as at start-up. Each watched key keeps the names it had, so that what the new
  // file holds beyond them (or lacks) is reported as the addition scan reports it; but not blocked:
  // those are the new file's own values, not additions made under the program's eyes, and
  // deleting them would lose what a restored file brought.
  struct Snapshot {
    std::vector<std::string> names, subkeys;
    bool taken = false;
  };
  std::map<std::string, Snapshot> kept;
  auto key_of = [](TRegistry& reg) {
    return std::to_string(static_cast<int>(reg.RootKey())) + "\\" + AsciiUpper(reg.CurrentPath());
  };
  for (int i = 0; i < KeyTable::kSlotCount; ++i) {
    Slot& slot = table_->slot(i);
    if (slot.reg == nullptr || !slot.reg->HasCurrentKey()) continue;
    kept.emplace(key_of(*slot.reg),
                 Snapshot{slot.previous_names, slot.previous_subkeys, slot.snapshot_taken});
  }
  ctx_.addition_changes.Forget();
  ctx_.rename_changes.Forget();
  ctx_.value_changes.Forget();
  RunHandler(services_.dialogs, [this] { table_->Build(DataFile(kControlListFileName)); });
  for (int i = 0; i < KeyTable::kSlotCount; ++i) {
    Slot& slot = table_->slot(i);
    if (slot.reg == nullptr || !slot.reg->HasCurrentKey()) continue;
    const auto it = kept.find(key_of(*slot.reg));
    if (it == kept.end()) continue;
    slot.previous_names = it->second.names;
    slot.current_names = it->second.names;
    slot.previous_subkeys = it->second.subkeys;
    slot.snapshot_taken = it->second.taken;
  }
  fresh_latest_key_ = std::make_unique<TRegistry>(machine_.store());
  ctx_.latest_addition_key = fresh_latest_key_.get();
  options_->SetKeyRows(KeyListRows(*table_));
  SetCurrentMessage(notice);
  AppendChange(notice);
  AddToLog(notice);
  swap_pass_ = true;
  AdditionPass(*table_, ctx_, *this, services_.clock->Now());
  swap_pass_ = false;
}

void TForm1::Timer1Timer() {
  const ReportBurst burst(*this);
  if (StoreDamaged() || !StoreInPlace()) return;
  AdditionPass(*table_, ctx_, *this, services_.clock->Now());
  StoreDamaged();
}

void TForm1::Timer3Timer() {
  const ReportBurst burst(*this);
  if (!store_lost_.empty()) {
    LookForStoreAgain();
    return;
  }
  // The scan timers may sleep; this one does not, so a store swapped meanwhile is found here.
  if (store_damage_.empty() && !StoreInPlace()) return;
  ResetOldValues(*table_);
}

void TForm1::Timer4Timer() {
  const ReportBurst burst(*this);
  if (StoreDamaged() || !StoreInPlace()) return;
  RenamePass(*table_, ctx_, *this);
  StoreDamaged();
}

void TForm1::Timer5Timer() {
  const ReportBurst burst(*this);
  if (StoreDamaged() || !StoreInPlace()) return;
  ValueChangePass(*table_, ctx_, *this);
  StoreDamaged();
}

void TForm1::FileMonTimer() {
  const ReportBurst burst(*this);
  ini_watch_.Tick(*this);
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
  }
  return nullptr;
}

void TForm1::SetScanTimerEnabled(ScanTimer timer, bool enabled) {
  QTimer* t = ScanTimerFor(timer);
  if (t == nullptr) return;
  Unsleep(t);
  // While no store is there, a registry scan switched on waits for one.
  stopped_by_loss_.erase(std::remove(stopped_by_loss_.begin(), stopped_by_loss_.end(), t),
                         stopped_by_loss_.end());
  if (enabled && !store_lost_.empty() && t != Timer3.get() && t != FileMon.get()) {
    stopped_by_loss_.push_back(t);
    return;
  }
  if (enabled) {
    if (!t->isActive()) t->start();
  } else {
    t->stop();
  }
}

void TForm1::SetScanTimerInterval(ScanTimer timer, int milliseconds) {
  if (QTimer* t = ScanTimerFor(timer)) t->setInterval(milliseconds);
}

namespace {
// How long the scan timers keep ticking after the latest activity before they may sleep: a commit
// may be announced by the file watcher a moment before a reader sees it.
constexpr auto kWakeGrace = std::chrono::milliseconds(100);
}  // namespace

void TForm1::SleepIfQuiet(QTimer* timer, bool quiet) {
  const auto now = std::chrono::steady_clock::now();
  if (!quiet) {
    last_activity_ = now;
    return;
  }
  if (timer == nullptr || !timer->isActive() || now - last_activity_ < kWakeGrace) return;
  timer->stop();
  asleep_.push_back(timer);
}

void TForm1::WakeScanTimers(bool activity) {
  if (activity) last_activity_ = std::chrono::steady_clock::now();
  std::vector<QTimer*> sleeping;
  sleeping.swap(asleep_);
  for (QTimer* t : sleeping) t->start();
}

void TForm1::Unsleep(QTimer* timer) {
  asleep_.erase(std::remove(asleep_.begin(), asleep_.end(), timer), asleep_.end());
}

void TForm1::WatchStoreFiles() {
  const std::string db = machine_.RegistryPath();
  const QStringList watched = store_watch_->files() + store_watch_->directories();
  const std::string folder = std::filesystem::path(db).parent_path().string();
  for (const std::string& path : {db, db + "-wal", folder}) {
    const QString name = QString::fromStdString(path);
    if (!watched.contains(name) && std::filesystem::exists(path)) store_watch_->addPath(name);
  }
}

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

void TForm1::AppendChange(const std::string& line) { ListBox1->addItem(LineItem(line)); }

void TForm1::AddToLog(const std::string& line) {
  Journal journal(JournalPath());
  std::string error;
  bool written = false;
  try {
    written = journal.Append(line, &error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (written) {
    journal_failed_ = false;
    return;
  }
  if (journal_failed_) return;
  journal_failed_ = true;
  // Shown once the report under way is complete, so that it never parts an entry from the lines
  // that belong to it (a virus mark follows its entry directly).
  const std::string notice = "Journal not written: " + (error.empty() ? JournalPath() : error);
  QTimer::singleShot(0, this, [this, notice] { AppendChange(notice); });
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

void TForm1::RestoreWindow() {
  setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  show();
  setEnabled(true);
}

bool TForm1::BlockAllAddings() const { return CheckBox2->isChecked() && !swap_pass_; }

bool TForm1::BlockAllChanges() const { return NoChan->isChecked(); }

// ---------------------------------------------------------------------------------------------
// Monitoring tab.

void TForm1::Button1Click() {
  Emit(EntryKind::kMonitoringSwitched, MonitoringSwitchedEntry(ctx_.kinds, false), *this);
  Button1->hide();
  Button4->show();
  asleep_.clear();
  stopped_by_loss_.clear();  // "Off" holds also once a store is there again
  for (QTimer* t : {Timer1.get(), Timer3.get(), Timer4.get(), Timer5.get(), FileMon.get()}) {
    if (t != nullptr) t->stop();
  }
}

void TForm1::Button4Click() {
  if (!store_damage_.empty() || !store_lost_.empty()) {
    services_.dialogs->ShowError(!store_damage_.empty() ? store_damage_ : store_lost_);
    return;
  }
  Emit(EntryKind::kMonitoringSwitched, MonitoringSwitchedEntry(ctx_.kinds, true), *this);
  Button4->hide();
  Button1->show();
  for (QTimer* t : {Timer1.get(), Timer3.get(), Timer4.get(), Timer5.get(), FileMon.get()}) {
    if (t != nullptr) t->start();
  }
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
  if (!FileMon) return;
  if (fmonSwitch->isChecked()) {
    if (!FileMon->isActive()) FileMon->start();
  } else {
    FileMon->stop();
  }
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

void TForm1::PageControl1Change() {
  QWidget* page = PageControl1->currentWidget();
  if (page == TabSheet1) {
    MaskEdit1->setEnabled(true);
    if (CheckBox1->isChecked()) options_->KeyList->setEnabled(true);
  } else {
    MaskEdit1->setEnabled(false);
    options_->KeyList->setEnabled(false);
  }
  if (page == TabSheet2) {
    LoadJournalView();
    ListBox2->setEnabled(true);
  } else {
    ListBox2->setEnabled(false);
  }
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

void TForm1::Button21Click() { LoadJournalView(); }

void TForm1::Button22Click() {
  Journal journal(JournalPath());
  if (journal.Clear()) ListBox2->clear();
}

void TForm1::Button23Click() {
  const std::vector<std::string> lines = Journal(JournalPath()).ReadLines();
  if (lines.empty()) return;
  for (const std::string& line : lines) ListBox2->addItem(LineItem(line));
  services_.printer->Print(lines);
}

// ---------------------------------------------------------------------------------------------
// Button row and tray menu.

void TForm1::Button7Click() { DeleteLast(*table_, ctx_); }

void TForm1::AntivirusClick() {
  if (antivirus_path_.empty()) return;
  services_.shell->Open(antivirus_path_);
}

void TForm1::REditClick() { services_.shell->Open("regedit.exe"); }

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
