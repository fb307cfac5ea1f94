// The options window; see opt_form.h.
#include "gui/opt_form.h"

#include <stdexcept>

#include "controllist/control_list.h"
#include "gui/qt_application.h"
#include "gui/qt_form_builder.h"
#include "gui/qt_text.h"
#include "lang/language_file.h"
#include "options/autostart.h"
#include "options/blocked_list.h"
#include "platform/file_system.h"
#include "platform/system_log.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"
#include "registry/registry.h"
#include "registry/settings.h"

namespace vantorel {
namespace {

// The top of TrackBar1's range (1 to 15), so economy mode means the slowest scanning:
// TrackBar1Change turns 15 into 1500 ms scans and 15000 ms for Timer3. A value above the range
// would be cut to its maximum by the slider.
constexpr int kSliderEconomy = 15;

// Wide enough that the six tabs shown fit the tab row without scroll arrows.
constexpr int kFormWidth = 540;
constexpr int kFormHeight = 300;
// Leaves 4 pixels on each side of PageControl1: 540 - 8 = 532, placed at x = 4.
constexpr int kPageWidth = kFormWidth - 8;

// Item data of a "Keys" row: its control list entry (-1 for a built-in row) and its two texts.
constexpr int kEntryRole = Qt::UserRole;
constexpr int kRootTextRole = Qt::UserRole + 1;
constexpr int kPathTextRole = Qt::UserRole + 2;

// Raw bytes instead of a QString, so that a text taken from the control list goes back to it
// without a character conversion changing it. The size is passed along, so a zero byte inside does
// not cut the text.
QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}
std::string FromBytes(const QVariant& value) { return value.toByteArray().toStdString(); }

// The page is created without a parent because addTab takes ownership of it. Tabs stand in the
// order of the calls, which fixes the indexes the page switching in Connect works with.
QWidget* AddPage(QTabWidget* pages, const char* name, const char* caption) {
  QWidget* page = new QWidget;
  page->setObjectName(name);
  pages->addTab(page, caption);
  return page;
}

}  // namespace

// The order of the steps matters: the pages come first as parents of their controls, the Build
// methods fill them, and LayOut and Connect then use the control pointers, which are null until
// the Build method concerned has run. Host and store are held by reference, the services are
// copied.
Toptform::Toptform(OptionsHost& host, RegistryStore& store, const Services& services)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      host_(host),
      store_(store),
      services_(services) {
  setObjectName("optform");
  setWindowTitle("Options");
  resize(kFormWidth, kFormHeight);

  PageControl1 = Make<QTabWidget>(this, "PageControl1", 4, 4, kPageWidth, 254);
  TabSheet1 = AddPage(PageControl1, "TabSheet1", "Common");
  TabSheet2 = AddPage(PageControl1, "TabSheet2", "Security");
  TabSheet3 = AddPage(PageControl1, "TabSheet3", "Applications");
  TabSheet4 = AddPage(PageControl1, "TabSheet4", "Internet");
  TabSheet9 = AddPage(PageControl1, "TabSheet9", "Keys");
  TabSheet10 = AddPage(PageControl1, "TabSheet10", "Language");
  TabSheet5 = AddPage(PageControl1, "TabSheet5", "Special Blocking");
  // The page is hidden, not removed: it keeps index 2 and still counts in count(), so keyboard
  // switching can land on it and Connect has to step past it.
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), false);
  // Every tab shows whole: the window is as wide as the tab row needs in any language.
  PageControl1->setUsesScrollButtons(false);
  PageControl1->setCurrentWidget(TabSheet1);

  BuildCommonPage();
  BuildSecurityPage();
  BuildApplicationsPage();
  BuildInternetPage();
  BuildKeysPage();
  BuildLanguagePage();
  BuildSpecialBlockingPage();

  Button1 = MakeCaptioned<QPushButton>(this, "Button1", "Close", kFormWidth - 92, 266, 84, 26);
  LayOut();
  view_reg_form_ = std::make_unique<TViewRegForm>(store_, services_);
  // The key browser knows nothing of the main window; its additions reach the host through this
  // callback. Capturing this is sound because the window owns the browser and so outlives it.
  view_reg_form_->put_under_control = [this](const std::string& root, const std::string& path) {
    host_.PutUnderControl(root, path);
  };
  // Connected last, so the values set while building (VCK, RNC, NotifyBox, the event boxes, the
  // slider) run no handler. Connected earlier, merely opening the program would write settings and
  // switch timers.
  Connect();
}

// Needs each control to exist already, as it passes the pointers on by value. The layouts take
// over the positions and sizes given in the Build methods.
void Toptform::LayOut() {
  // Every page grows with the window, and every caption gets the room a translation needs.
  Column({PageControl1, Row({Cell::Space(), Button1})}, this);
  Column({CheckBox20, CheckBox3, VCK, RNC, NotifyBox, Row({Label3, {TrackBar1, 1}}), Cell::Space()},
         TabSheet1);
  Column({SystemLogBox, EventFileBox}, EventsGroup);
  Column({Label7, Row({{AVirEdit, 1}, Avbut, AVirBut}), EventsGroup, Cell::Space()}, TabSheet2);
  Column(
      {Row({RegEditButton, Cell::Space()}), Row({AntivirusButton, Cell::Space()}), Cell::Space()},
      TabSheet3);
  // Starts as an empty column, filled by the loop below with one row for each link button.
  QBoxLayout* links = Column({}, TabSheet4);
  for (QPushButton* link : {Button3, Button4, Button5, Button6, Button7}) {
    links->addLayout(Row({link, Cell::Space()}));
  }
  // The stretch takes the spare height, which keeps the buttons together at the top.
  links->addStretch(1);
  Column({Label11,
          Row({ComboBox1, {Edit1, 1}, AddKey}),
          {KeyList, 1},
          Row({view_reg, Button9, DelKeyButton, Cell::Space()})},
         TabSheet9);
  Column({LangLabel, {langbox, 1}, Row({lang_but, Cell::Space()})}, TabSheet10);
  Column({Label1, {AppsList, 1}, Label2, Row({{EXEFile, 1}, WriteToBlocked})}, TabSheet5);
  // No fixed least size: the layout keeps the window as large as the captions of the moment need.
}

void Toptform::BuildCommonPage() {
  CheckBox20 =
      MakeCaptioned<QCheckBox>(TabSheet1, "CheckBox20", "Run on Windows startup", 12, 12, 300, 20);
  // The third state is grey. A user's click steps from unchecked to grey to checked and back to
  // unchecked, so switching autostart on by hand passes through grey, which CheckBox20Click treats
  // as off.
  CheckBox20->setTristate(true);
  CheckBox3 =
      MakeCaptioned<QCheckBox>(TabSheet1, "CheckBox3", "Processor time economy", 12, 38, 300, 20);
  VCK = MakeCaptioned<QCheckBox>(TabSheet1, "VCK", "Value change control", 12, 64, 300, 20);
  VCK->setChecked(true);
  RNC = MakeCaptioned<QCheckBox>(TabSheet1, "RNC", "Rename control", 12, 90, 300, 20);
  RNC->setChecked(true);
  NotifyBox = MakeCaptioned<QCheckBox>(
      TabSheet1, "NotifyBox", "Show reports as notifications while in the tray", 12, 112, 300, 20);
  {
    Settings settings(store_);
    settings.Open(false);
    const std::string notify = settings.Read(kSetNotify);
    // An empty text counts as on, so notifications are shown unless a stored text switches them
    // off.
    NotifyBox->setChecked(notify.empty() || SwitchIsOn(notify));
    settings.Close();
  }
  Label3 = MakeCaptioned<QLabel>(TabSheet1, "Label3", "Interval ", 12, 128, 70, 20);
  TrackBar1 = Make<QSlider>(TabSheet1, "TrackBar1", 84, 124, 310, 30);
  TrackBar1->setOrientation(Qt::Horizontal);
  // TrackBar1Change relies on this range for its shortest and longest intervals, and
  // kSliderEconomy has to lie within it.
  TrackBar1->setRange(1, 15);
  TrackBar1->setPageStep(1);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setTickInterval(1);
  TrackBar1->setValue(1);
}

void Toptform::BuildSecurityPage() {
  Label7 = MakeCaptioned<QLabel>(TabSheet2, "Label7", "Path to your antivirus:", 12, 12, 300, 20);
  AVirEdit = Make<QLineEdit>(TabSheet2, "AVirEdit", 12, 36, 300, 24);
  Avbut = MakeCaptioned<QPushButton>(TabSheet2, "Avbut", "...", 316, 36, 28, 24);
  AVirBut = MakeCaptioned<QPushButton>(TabSheet2, "AVirBut", "OK", 348, 36, 52, 24);
  // Created before the two boxes because it is their parent; LayOut gives it a column of its own.
  EventsGroup = new QGroupBox("Reports for collectors", TabSheet2);
  EventsGroup->setObjectName("EventsGroup");
  SystemLogBox = MakeCaptioned<QCheckBox>(
      EventsGroup, "SystemLogBox",
      host_.Texts().Say(WindowText::kSystemLogBox, {kSystemLogTitle}).c_str(), 12, 24, 360, 20);
  EventFileBox = MakeCaptioned<QCheckBox>(
      EventsGroup, "EventFileBox", "Write every report to vantevents.jsonl beside the journal", 12,
      50, 360, 20);
  Settings settings(store_);
  settings.Open(false);
  // Both boxes take their stored state here, before Connect, so showing a setting does not write
  // it back or reload the event outputs.
  SystemLogBox->setChecked(settings.ReadSwitch(kSystemLogSetting));
  EventFileBox->setChecked(settings.ReadSwitch(kSetEventFile));
  settings.Close();
}

void Toptform::NotifyBoxClick() {
  Settings settings(store_);
  // Opened with true, unlike the reading in BuildCommonPage, so the first change can be stored
  // even when the settings key does not exist yet.
  settings.Open(true);
  settings.WriteSwitch(kSetNotify, NotifyBox->isChecked());
  settings.Close();
}

// Shared by SystemLogBox and EventFileBox, which differ only in the setting name. The host is told
// after the settings are closed, so it finds the new value; if the write raises, the reload is not
// reached.
void Toptform::EventOutputClick(QCheckBox* box, const char* setting) {
  Settings settings(store_);
  settings.Open(true);
  settings.WriteSwitch(setting, box->isChecked());
  settings.Close();
  host_.ReloadEventSettings();
}

// The buttons are built although their tab is hidden, because LayOut and Connect use both pointers
// without a check.
void Toptform::BuildApplicationsPage() {
  RegEditButton =
      MakeCaptioned<QPushButton>(TabSheet3, "RegEditButton", "RegEdit", 12, 12, 120, 26);
  AntivirusButton =
      MakeCaptioned<QPushButton>(TabSheet3, "AntivirusButton", "Antivirus", 12, 44, 120, 26);
}

void Toptform::BuildInternetPage() {
  Button3 = MakeCaptioned<QPushButton>(TabSheet4, "Button3", "Updates", 12, 12, 130, 26);
  Button4 = MakeCaptioned<QPushButton>(TabSheet4, "Button4", "News", 12, 44, 130, 26);
  Button5 = MakeCaptioned<QPushButton>(TabSheet4, "Button5", "Forum", 12, 76, 130, 26);
  Button6 = MakeCaptioned<QPushButton>(TabSheet4, "Button6", "e-mail", 12, 108, 130, 26);
  Button7 = MakeCaptioned<QPushButton>(TabSheet4, "Button7", "FAQ", 12, 140, 130, 26);
}

void Toptform::BuildKeysPage() {
  Label11 = MakeCaptioned<QLabel>(TabSheet9, "Label11", "Keys under control:", 8, 6, 300, 18);
  ComboBox1 = Make<QComboBox>(TabSheet9, "ComboBox1", 8, 26, 72, 24);
  // The texts added here are the ones AddKeyClick turns back into a Root, so both directions must
  // agree on the abbreviations. The first one added is selected from the start.
  for (Root root : {Root::kLocalMachine, Root::kCurrentUser, Root::kUsers, Root::kCurrentConfig}) {
    ComboBox1->addItem(QString::fromLatin1(RootAbbreviation(root)));
  }
  ComboBox1->setEditable(false);
  Edit1 = Make<QLineEdit>(TabSheet9, "Edit1", 84, 26, 352, 24);
  AddKey = MakeCaptioned<QPushButton>(TabSheet9, "AddKey", "OK", 440, 26, 72, 24);
  KeyList = Make<QListWidget>(TabSheet9, "KeyList", 8, 54, 504, 126);
  KeyList->setSelectionMode(QAbstractItemView::SingleSelection);
  view_reg = MakeCaptioned<QPushButton>(TabSheet9, "view_reg", "View Registry", 8, 186, 160, 26);
  Button9 =
      MakeCaptioned<QPushButton>(TabSheet9, "Button9", "Add Key from file", 180, 186, 160, 26);
  DelKeyButton =
      MakeCaptioned<QPushButton>(TabSheet9, "DelKeyButton", "Delete key", 352, 186, 160, 26);
}

void Toptform::BuildLanguagePage() {
  LangLabel = MakeCaptioned<QLabel>(TabSheet10, "LangLabel", "Languages:", 8, 6, 300, 18);
  langbox = Make<QListWidget>(TabSheet10, "langbox", 8, 26, 504, 154);
  langbox->addItem(QString());
  lang_but = MakeCaptioned<QPushButton>(TabSheet10, "lang_but", "Other languages", 8, 186, 160, 26);
}

void Toptform::BuildSpecialBlockingPage() {
  Label1 = MakeCaptioned<QLabel>(TabSheet5, "Label1", "Applications:", 8, 6, 300, 18);
  AppsList = Make<QListWidget>(TabSheet5, "AppsList", 8, 26, 504, 126);
  Label2 = MakeCaptioned<QLabel>(TabSheet5, "Label2", "Enter name of EXE-file to block:", 8, 158,
                                 400, 18);
  EXEFile = Make<QLineEdit>(TabSheet5, "EXEFile", 8, 180, 428, 24);
  WriteToBlocked = MakeCaptioned<QPushButton>(TabSheet5, "WriteToBlocked", "OK", 440, 180, 72, 24);
}

void Toptform::Connect() {
  Dialogs* dialogs = services_.dialogs;
  // Ctrl+Tab and Ctrl+Shift+Tab step onto a hidden page too: they go on past it the same way.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    // A hidden page is stepped over in the direction of travel. With 7 pages and page 2 hidden,
    // going from 1 to 2 gives step 1 and ends on 3; going from 3 to 2 gives step 6, and (2 + 6) %
    // 7 ends on 1.
    const int count = PageControl1->count();
    if (index >= 0 && !PageControl1->isTabVisible(index) && count > 1) {
      // Going back is written as count - 1 steps forward, which keeps the remainder from turning
      // negative at page 0.
      const int step = (index == (shown_page_ + 1) % count) ? 1 : count - 1;
      int next = index;
      do next = (next + step) % count;
      while (next != index && !PageControl1->isTabVisible(next));
      // The search comes back to its start when no other page is visible; the hidden page then
      // simply stays current.
      if (next != index) {
        // This call runs the same handler again with the visible page, and that inner run records
        // shown_page_. Returning at once keeps the hidden index from overwriting it.
        PageControl1->setCurrentIndex(next);
        return;
      }
    }
    shown_page_ = index;
  });
  // Change signals, not clicks: a box set from code runs its handler exactly when its state
  // changes, which the start-up initialisation relies on.
  connect(CheckBox20, &QCheckBox::stateChanged, this,
          Guard(dialogs, [this] { CheckBox20Click(); }));
  connect(CheckBox3, &QCheckBox::toggled, this, Guard(dialogs, [this] { CheckBox3Click(); }));
  connect(VCK, &QCheckBox::toggled, this, Guard(dialogs, [this] { VCKClick(); }));
  connect(RNC, &QCheckBox::toggled, this, Guard(dialogs, [this] { RNCClick(); }));
  connect(TrackBar1, &QSlider::valueChanged, this, Guard(dialogs, [this] { TrackBar1Change(); }));
  connect(Avbut, &QPushButton::clicked, this, Guard(dialogs, [this] { AvbutClick(); }));
  connect(AVirBut, &QPushButton::clicked, this, Guard(dialogs, [this] { AVirButClick(); }));
  connect(SystemLogBox, &QCheckBox::toggled, this,
          Guard(dialogs, [this] { EventOutputClick(SystemLogBox, kSystemLogSetting); }));
  connect(NotifyBox, &QCheckBox::toggled, this, Guard(dialogs, [this] { NotifyBoxClick(); }));
  connect(EventFileBox, &QCheckBox::toggled, this,
          Guard(dialogs, [this] { EventOutputClick(EventFileBox, kSetEventFile); }));
  connect(RegEditButton, &QPushButton::clicked, this,
          Guard(dialogs, [this] { RegEditButtonClick(); }));
  connect(AntivirusButton, &QPushButton::clicked, this,
          Guard(dialogs, [this] { AntivirusButtonClick(); }));
  connect(Button3, &QPushButton::clicked, this, Guard(dialogs, [this] { Button3Click(); }));
  connect(Button4, &QPushButton::clicked, this, Guard(dialogs, [this] { Button4Click(); }));
  connect(Button5, &QPushButton::clicked, this, Guard(dialogs, [this] { Button5Click(); }));
  connect(Button6, &QPushButton::clicked, this, Guard(dialogs, [this] { Button6Click(); }));
  connect(Button7, &QPushButton::clicked, this, Guard(dialogs, [this] { Button7Click(); }));
  connect(Button1, &QPushButton::clicked, this, Guard(dialogs, [this] { Button1Click(); }));
  connect(view_reg, &QPushButton::clicked, this, Guard(dialogs, [this] { view_regClick(); }));
  connect(Button9, &QPushButton::clicked, this, Guard(dialogs, [this] { Button9Click(); }));
  connect(DelKeyButton, &QPushButton::clicked, this,
          Guard(dialogs, [this] { DelKeyButtonClick(); }));
  connect(lang_but, &QPushButton::clicked, this, Guard(dialogs, [this] { lang_butClick(); }));
  connect(AddKey, &QPushButton::clicked, this, Guard(dialogs, [this] { AddKeyClick(); }));
  connect(WriteToBlocked, &QPushButton::clicked, this,
          Guard(dialogs, [this] { WriteToBlockedClick(); }));
  // The blocked names are read afresh each time the page comes up. It asks for the current widget
  // instead of using the signal's index, because the handler connected first may already have
  // moved on to another page.
  connect(PageControl1, &QTabWidget::currentChanged, this, Guard(dialogs, [this] {
            if (PageControl1->currentWidget() == TabSheet5) TabSheet5Show();
          }));
}

// Runs on stateChanged, as toggled stays silent between grey and checked: Qt counts both as
// checked. With toggled, the step from grey to checked would never write the autostart value.
void Toptform::CheckBox20Click() {
  SwitchAutostart(store_, CheckBox20->checkState() == Qt::Checked);
}

void Toptform::CheckBox3Click() {
  Settings settings(store_);
  settings.Open(false);
  if (CheckBox3->isChecked()) {
    // The write comes before the slider and the tray are touched, so when it raises, the window
    // and the timers stay as they were, apart from the box itself.
    settings.WriteSwitch(kSetEconomy, true);
    // Moving the slider runs TrackBar1Change through its valueChanged signal, which slows the
    // timers. If it already stands at 15 there is no signal, and none is needed.
    TrackBar1->setValue(kSliderEconomy);
    TrackBar1->setEnabled(false);
    // Also happens when code checks the box, since the handler hangs on the change and not on a
    // click.
    host_.HideIntoTray();
  } else {
    settings.WriteSwitch(kSetEconomy, false);
    // Only unlocks the slider. It stays at 15 with the slow intervals until the user moves it; the
    // earlier position is not kept anywhere.
    TrackBar1->setEnabled(true);
  }
  settings.Close();
}

// Value change control and rename control: the timer runs exactly while the box is checked, and
// the setting follows at once (a write that fails leaves the timer switched).
void Toptform::SwitchScan(QCheckBox* box, ScanTimer timer, const char* setting) {
  const bool on = box->isChecked();
  host_.SetScanTimerEnabled(timer, on);
  Settings settings(store_);
  settings.Open(true);
  settings.WriteSwitch(setting, on);
  settings.Close();
}

void Toptform::VCKClick() { SwitchScan(VCK, ScanTimer::kTimer5, kSetValueControl); }

void Toptform::RNCClick() { SwitchScan(RNC, ScanTimer::kTimer4, kSetRenameControl); }

void Toptform::TrackBar1Change() {
  const int p = TrackBar1->value();
  // Position 1 stands outside the rule, which would give 100 ms. From 2 on it is linear: position
  // 3 gives 300 ms scans, 300 ms for FileMon and 3000 ms for Timer3.
  const int scan = p < 2 ? 1 : 100 * p;
  const int file_mon = p < 2 ? 20 : 100 * p;
  const int reset = p < 2 ? 10 : 1000 * p;
  // Timer4 and Timer5 get their interval even while RNC or VCK has them stopped. They stay stopped
  // and use it once their box is checked again.
  host_.SetScanTimerInterval(ScanTimer::kTimer1, scan);
  host_.SetScanTimerInterval(ScanTimer::kTimer4, scan);
  host_.SetScanTimerInterval(ScanTimer::kTimer5, scan);
  host_.SetScanTimerInterval(ScanTimer::kFileMon, file_mon);
  host_.SetScanTimerInterval(ScanTimer::kTimer3, reset);
}

void Toptform::AvbutClick() {
  const auto chosen = services_.dialogs->OpenFile(
      FilterEntry(host_.Texts(), WindowText::kFilterExe, "*.EXE", "*.exe"));
  // A cancelled dialog leaves the field as it is. A chosen path only fills the field; AVirButClick
  // is what stores it.
  if (!chosen) return;
  AVirEdit->setText(UiText(*chosen));
}

void Toptform::AVirButClick() {
  const std::string path = ProgramText(AVirEdit->text());
  // A blank field skips the file check, so the stored path can be cleared. TrimControl serves this
  // test only: the path is checked and stored as typed.
  if (!TrimControl(path).empty() && !IsExistingFile(path)) {
    // A path that names nothing would make "Antivirus" start nothing later, with nobody told.
    services_.dialogs->ShowError(host_.Texts().Say(WindowText::kNoProgramAtPath, {path}));
    return;
  }
  Settings settings(store_);
  settings.Open(true);
  settings.Write(kSetAntivirus, path);
  settings.Close();
  // Comes after the write, so if storing raises, the host goes on with the path it had.
  host_.SetAntivirusPath(path);
}

// Say turns the outcome of Open into a text; an empty text means there is nothing to report.
void Toptform::OpenLink(const char* address) {
  const std::string why_not = host_.Texts().Say(services_.shell->Open(address));
  if (!why_not.empty()) services_.dialogs->ShowError(why_not);
}

void Toptform::Button3Click() { OpenLink(InternetAddresses::kUpdates); }
void Toptform::Button4Click() { OpenLink(InternetAddresses::kHome); }
void Toptform::Button5Click() { OpenLink(InternetAddresses::kForum); }
// The mail address is a mailto: link, so it takes the same way as the web pages.
void Toptform::Button6Click() { OpenLink(InternetAddresses::kMail); }
void Toptform::Button7Click() { OpenLink(InternetAddresses::kFaq); }

// ---------------------------------------------------------------------------------------------
// "Keys".

void Toptform::view_regClick() {
  // The texts are fetched at each click, so a language loaded since the window was built is used.
  view_reg_form_->ShowInitial(host_.CurrentBrowserTexts(), host_.DataFile(kControlListFileName));
}

// Replaces all rows. Each item adds itself to the end of KeyList, which owns it from then on. The
// number and the two texts stored with it are what DelKeyButtonClick later hands to
// DeleteControlEntry, so the visible text is never taken apart again.
void Toptform::SetKeyRows(const std::vector<KeyRow>& rows) {
  KeyList->clear();
  for (const KeyRow& row : rows) {
    auto* item = new QListWidgetItem(UiText(row.text), KeyList);
    item->setData(kEntryRole, row.control_entry);
    item->setData(kRootTextRole, Bytes(row.texts.root_text));
    item->setData(kPathTextRole, Bytes(row.texts.path_text));
  }
}

int Toptform::RowEntry(int row) const {
  const QListWidgetItem* item = KeyList->item(row);
  // A row number outside the list gives no item and so -1, the same answer as a built-in row.
  return item == nullptr ? -1 : item->data(kEntryRole).toInt();
}

void Toptform::Button9Click() {
  const auto chosen = services_.dialogs->OpenFile(
      FilterEntry(host_.Texts(), WindowText::kFilterKeyLists, "*.vkl", "*.VKL"));
  if (!chosen) return;
  // The whole file is read before the control list is touched, so a read error leaves the list
  // unchanged.
  const KeyListFile file = ReadKeyListFile(*chosen);
  AppendControlLines(host_.DataFile(kControlListFileName), file.lines);
  KeyList->clear();
  host_.RunStartupAgain();
  // Reported last, when the lines that were taken are already in effect. The message gets the
  // file, its number of lines, the limit and the number of lines taken.
  if (file.truncated()) {
    services_.dialogs->ShowError(
        host_.Texts().Say(WindowText::kKeyListCut,
                          {*chosen, std::to_string(file.total_lines),
                           std::to_string(kMaxKeyListLines), std::to_string(file.lines.size())}));
  }
}

void Toptform::DelKeyButtonClick() {
  QListWidgetItem* item = KeyList->currentItem();
  // Qt can keep a row current without its being selected, for instance after Ctrl+click clears the
  // selection. Without the second test, a row that does not look chosen would be deleted.
  if (item == nullptr || !item->isSelected()) return;
  const int entry = item->data(kEntryRole).toInt();
  if (entry < 0) return;
  DeleteControlEntry(host_.DataFile(kControlListFileName), entry,
                     {FromBytes(item->data(kRootTextRole)), FromBytes(item->data(kPathTextRole))});
  // Deleting the item also takes it out of KeyList. It comes after the file change, so an error
  // there leaves the row in place.
  delete item;
  // The entries after the deleted one moved up by one in the file.
  for (int i = 0; i < KeyList->count(); ++i) {
    QListWidgetItem* row = KeyList->item(i);
    const int e = row->data(kEntryRole).toInt();
    // Keeps rows and file in step for the next deletion. With entries -1, 0, 1, 2 and entry 1
    // deleted, 2 becomes 1 while 0 and -1 stay; otherwise that last row would point past its own
    // entry.
    if (e > entry) row->setData(kEntryRole, e - 1);
  }
}

void Toptform::AddKeyClick() {
  const std::string root_text = ProgramText(ComboBox1->currentText());
  std::string path = ProgramText(Edit1->text());
  // Refuses an empty field and one of nothing but backslashes and spaces, which would name the
  // root itself. It also makes sure that path[0] below exists.
  if (path.find_first_not_of("\\ ") == std::string::npos) {
    throw WindowTextError(WindowText::kKeyPathEmpty, {});
  }
  // "Software\Run" becomes "\Software\Run"; a path that already starts with a backslash stays as
  // typed. The backslash also separates root and path in the message below.
  if (path[0] != '\\') path.insert(0, "\\");
  TRegistry reg(store_);
  if (const std::optional<Root> root = RootFromAbbreviation(root_text)) reg.SetRootKey(*root);
  // Checked before anything is written, so a mistyped key does not get into the control list.
  if (!reg.KeyExists(path)) {
    throw WindowTextError(WindowText::kKeyMissing, {root_text + path});
  }
  host_.PutUnderControl(root_text, path);
  // Reached only on success: after a refusal or an error the typed text stays for correction.
  Edit1->clear();
}

void Toptform::lang_butClick() {
  const auto chosen = services_.dialogs->OpenFile(
      FilterEntry(host_.Texts(), WindowText::kFilterLanguages, "*.lng", "*.lng"));
  if (!chosen) return;
  const std::string source = *chosen;
  // The active language may be read from one file and written to another, so the chosen file is
  // compared with both. The write path is tested first: where both are the same file, it must not
  // be copied onto itself.
  const ActiveLanguageFiles active = host_.ActiveLanguage();
  // "main.lng" has no header of its own: copied less three lines it would lose its first lines.
  if (IsSameFile(source, active.write)) {
    // already the active file
  } else if (IsSameFile(source, active.read)) {
    // The 0 is the number of leading lines to leave out; the call below relies on the default,
    // which drops the three header lines.
    CopyLanguageBody(source, active.write, 0);
  } else {
    CopyLanguageBody(source, active.write);
  }
  // Runs in all three cases, so choosing the active file again still reloads it.
  host_.LoadLanguageFile();
}

// ---------------------------------------------------------------------------------------------
// "Special Blocking".

void Toptform::TabSheet5Show() {
  AppsList->clear();
  // The rows come from the file and not from the host's loaded list. With no records, or the
  // header alone, the page stays empty.
  const std::vector<std::string> records = ReadBlockedRecords(host_.DataFile(kBlockedFileName));
  // Record 0 is the file's header, not a program name.
  for (size_t i = 1; i < records.size(); ++i) AppsList->addItem(UiText(records[i]));
}

void Toptform::WriteToBlockedClick() {
  // An error raised here skips the rest, so the typed name stays in the field and neither the host
  // nor the page reloads.
  AppendBlockedName(host_.DataFile(kBlockedFileName), ProgramText(EXEFile->text()));
  EXEFile->clear();
  // The host's list and the page are two separate readings of the same file, so both are refreshed
  // after the append.
  host_.ReloadBlockedList();
  TabSheet5Show();
}

}  // namespace vantorel
