// The options window; see opt_form.h.
#include "options/opt_form.h"

#include "registry/registry.h"
#include "registry/settings.h"
#include "ui/qt_application.h"
#include "ui/qt_form_builder.h"
#include "ui/qt_text.h"

namespace vantorel {
namespace {

// Where the "Internet" page's links lead.
constexpr char kUpdatesAddress[] = "https://vantorel.example.org/updates.html";
// The button captioned "News" opens this address, as there is no separate news page among the
// constants.
constexpr char kHomeAddress[] = "https://vantorel.example.org/";
constexpr char kForumAddress[] = "https://vantorel.example.org/forum/";
constexpr char kMailAddress[] = "mailto:support@vantorel.example.org";
constexpr char kFaqAddress[] = "https://vantorel.example.org/faq.txt";

// The top of TrackBar1's range (1 to 15), so setValue takes it unclamped. Through TrackBar1Change
// it gives the longest intervals: 1500 for the scans and 15000 for kTimer3. If the range changes,
// this has to change with it.
constexpr int kSliderEconomy = 15;

// The page is made without a parent; addTab hands it to the tab widget, which owns and deletes it
// from then on. The object name is set apart from the caption, so a caption can change without
// affecting a lookup by name.
QWidget* AddPage(QTabWidget* pages, const char* name, const char* caption) {
  QWidget* page = new QWidget;
  page->setObjectName(name);
  pages->addTab(page, caption);
  return page;
}

}  // namespace

// CustomizeWindowHint drops the default title-bar parts and WindowTitleHint brings back the title
// alone, so the title bar asks for no close button. The order of the body matters: pages first,
// then the controls placed on them, then the connections between those controls and their
// handlers.
Toptform::Toptform(OptionsHost& host, RegistryStore& store, const Services& services)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      host_(host),
      store_(store),
      services_(services) {
  setObjectName("optform");
  setWindowTitle("Options");
  // Controls stand at fixed coordinates with no layout, so a resized window would not rearrange
  // them. The lowest one, Button1, ends at 258 + 26 = 284, within the height of 292.
  setFixedSize(428, 292);

  PageControl1 = Make<QTabWidget>(this, "PageControl1", 4, 4, 420, 246);
  // Tabs appear in the order of these calls, not of the numbers in their names: TabSheet9 and
  // TabSheet10 come before TabSheet5.
  TabSheet1 = AddPage(PageControl1, "TabSheet1", "Common");
  TabSheet2 = AddPage(PageControl1, "TabSheet2", "Security");
  TabSheet3 = AddPage(PageControl1, "TabSheet3", "Applications");
  TabSheet4 = AddPage(PageControl1, "TabSheet4", "Internet");
  TabSheet9 = AddPage(PageControl1, "TabSheet9", "Keys");
  TabSheet10 = AddPage(PageControl1, "TabSheet10", "Language");
  TabSheet5 = AddPage(PageControl1, "TabSheet5", "Special Blocking");
  // A hidden tab keeps its page and its index, so the page's controls are still built and
  // connected below. Asking indexOf for the position keeps this right when pages are added or
  // reordered.
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), false);
  // Unlike the hidden page, this tab stays in view but cannot be selected.
  PageControl1->setTabEnabled(PageControl1->indexOf(TabSheet5), false);
  PageControl1->setCurrentWidget(TabSheet1);

  // The builders use the TabSheet pointers as parents, so every page must exist by now.
  BuildCommonPage();
  BuildSecurityPage();
  BuildApplicationsPage();
  BuildInternetPage();
  BuildKeysPage();
  BuildLanguagePage();

  Button1 = MakeCaptioned<QPushButton>(this, "Button1", "Close", 340, 258, 84, 26);
  // Comes after all builders because it needs their control pointers. It also keeps the starting
  // values quiet: setChecked(true) on VCK and RNC emits toggled while nothing is connected, so
  // building the window writes no setting and switches no timer.
  Connect();
}

void Toptform::BuildCommonPage() {
  CheckBox20 =
      MakeCaptioned<QCheckBox>(TabSheet1, "CheckBox20", "Run on Windows startup", 12, 12, 300, 20);
  // With three states a move from partly checked to checked leaves isChecked() true, and toggled
  // stays silent. That is why this box is connected through stateChanged and its handler reads
  // checkState().
  CheckBox20->setTristate(true);
  CheckBox3 =
      MakeCaptioned<QCheckBox>(TabSheet1, "CheckBox3", "Processor time economy", 12, 38, 300, 20);
  VCK = MakeCaptioned<QCheckBox>(TabSheet1, "VCK", "Value change control", 12, 64, 300, 20);
  VCK->setChecked(true);
  RNC = MakeCaptioned<QCheckBox>(TabSheet1, "RNC", "Rename control", 12, 90, 300, 20);
  RNC->setChecked(true);
  Label3 = MakeCaptioned<QLabel>(TabSheet1, "Label3", "Interval ", 12, 128, 70, 20);
  TrackBar1 = Make<QSlider>(TabSheet1, "TrackBar1", 84, 124, 310, 30);
  TrackBar1->setOrientation(Qt::Horizontal);
  // TrackBar1Change relies on this range: its test p < 2 can only mean position 1.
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
}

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
  // The first item added to an empty combo box becomes the current one, so HKLM is selected at the
  // start.
  ComboBox1->addItems({"HKLM", "HKCU", "HU", "HKCC"});
  ComboBox1->setEditable(false);
  Edit1 = Make<QLineEdit>(TabSheet9, "Edit1", 84, 26, 244, 24);
  AddKey = MakeCaptioned<QPushButton>(TabSheet9, "AddKey", "OK", 332, 26, 72, 24);
  KeyList = Make<QListWidget>(TabSheet9, "KeyList", 8, 54, 396, 120);
  view_reg = MakeCaptioned<QPushButton>(TabSheet9, "view_reg", "View Registry", 8, 180, 126, 26);
  Button9 =
      MakeCaptioned<QPushButton>(TabSheet9, "Button9", "Add Key from file", 140, 180, 134, 26);
  DelKeyButton =
      MakeCaptioned<QPushButton>(TabSheet9, "DelKeyButton", "Delete key", 280, 180, 124, 26);
}

void Toptform::BuildLanguagePage() {
  LangLabel = MakeCaptioned<QLabel>(TabSheet10, "LangLabel", "Languages:", 8, 6, 300, 18);
  langbox = Make<QListWidget>(TabSheet10, "langbox", 8, 26, 396, 148);
  langbox->addItem(QString());
  lang_but = MakeCaptioned<QPushButton>(TabSheet10, "lang_but", "Other languages", 8, 180, 160, 26);
}

void Toptform::Connect() {
  Dialogs* dialogs = services_.dialogs;
  // Change signals, not clicks: a box set from code runs its handler exactly when its state
  // changes, which the start-up initialisation relies on.
  connect(CheckBox20, &QCheckBox::stateChanged, this,
          Guard(dialogs, [this] { CheckBox20Click(); }));
  // For boxes with two states toggled reports every change. Passing this as the context ends the
  // connection with the window, so no handler runs on a destroyed form.
  connect(CheckBox3, &QCheckBox::toggled, this, Guard(dialogs, [this] { CheckBox3Click(); }));
  connect(VCK, &QCheckBox::toggled, this, Guard(dialogs, [this] { VCKClick(); }));
  connect(RNC, &QCheckBox::toggled, this, Guard(dialogs, [this] { RNCClick(); }));
  connect(TrackBar1, &QSlider::valueChanged, this, Guard(dialogs, [this] { TrackBar1Change(); }));
  connect(Avbut, &QPushButton::clicked, this, Guard(dialogs, [this] { AvbutClick(); }));
  connect(AVirBut, &QPushButton::clicked, this, Guard(dialogs, [this] { AVirButClick(); }));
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
}

void Toptform::CheckBox20Click() {
  TRegistry reg(store_);
  reg.OpenKey(kRunKey, true);
  if (CheckBox20->checkState() == Qt::Checked) {
    reg.WriteString(kAutostartValue, host_.ProgramFolder() + kAutostartValue);
  } else {
    reg.DeleteValue(kAutostartValue);
  }
  reg.CloseKey();
}

// Switching economy on saves the setting, slows the timers through the slider, locks the slider
// and hides the program into the tray. Switching it off only saves and unlocks: the slider stays
// at 15, and the intervals with it, until it is moved.
void Toptform::CheckBox3Click() {
  Settings settings(store_);
  settings.Open(false);
  if (CheckBox3->isChecked()) {
    settings.WriteSwitch(kSetEconomy, true);
    // Emits valueChanged, which runs TrackBar1Change before the next line. A slider already at 15
    // emits nothing, and the intervals stay as they are.
    TrackBar1->setValue(kSliderEconomy);
    TrackBar1->setEnabled(false);
    host_.HideIntoTray();
  } else {
    settings.WriteSwitch(kSetEconomy, false);
    TrackBar1->setEnabled(true);
  }
  settings.Close();
}

// Value change control and rename control: the timer runs exactly while the box is checked, and
// the setting follows at once (a write that fails leaves the timer switched).
void Toptform::SwitchScan(QCheckBox* box, ScanTimer timer, const char* setting) {
  // Read once, so that the timer and the saved setting get the same state.
  const bool on = box->isChecked();
  host_.SetScanTimerEnabled(timer, on);
  Settings settings(store_);
  settings.Open(true);
  settings.WriteSwitch(setting, on);
  settings.Close();
}

// These two handlers only start and stop their timers; how often they fire is set by
// TrackBar1Change.
void Toptform::VCKClick() { SwitchScan(VCK, ScanTimer::kTimer5, kSetValueControl); }

void Toptform::RNCClick() { SwitchScan(RNC, ScanTimer::kTimer4, kSetRenameControl); }

// Position 1 is a special fast step outside the formula: it gives 1, 20 and 10, while position 2
// gives 200, 200 and 2000. The reset interval is ten times the scan interval at every position.
// Nothing is saved here.
void Toptform::TrackBar1Change() {
  const int p = TrackBar1->value();
  const int scan = p < 2 ? 1 : 100 * p;
  const int file_mon = p < 2 ? 20 : 100 * p;
  const int reset = p < 2 ? 10 : 1000 * p;
  host_.SetScanTimerInterval(ScanTimer::kTimer1, scan);
  host_.SetScanTimerInterval(ScanTimer::kTimer4, scan);
  host_.SetScanTimerInterval(ScanTimer::kTimer5, scan);
  host_.SetScanTimerInterval(ScanTimer::kFileMon, file_mon);
  host_.SetScanTimerInterval(ScanTimer::kTimer3, reset);
}

void Toptform::AvbutClick() {
  const auto chosen = services_.dialogs->OpenFile("EXE files (*.EXE)|*.exe");
  // Without a choice the path already in the field stays.
  if (!chosen) return;
  // This fills in the field only; the path is saved and handed to the host when AVirBut is
  // clicked.
  AVirEdit->setText(FromAnsi(*chosen));
}

void Toptform::AVirButClick() {
  const std::string path = ToAnsi(AVirEdit->text());
  Settings settings(store_);
  settings.Open(true);
  settings.Write(kSetAntivirus, path);
  settings.Close();
  // The host learns the path after it is stored, so a write that throws leaves the host with its
  // former path.
  host_.SetAntivirusPath(path);
}

// The address is passed on with its scheme, so one call serves the web pages and the mailto: link.
void Toptform::OpenLink(const char* address) { services_.shell->Open(address); }

void Toptform::Button3Click() { OpenLink(kUpdatesAddress); }
void Toptform::Button4Click() { OpenLink(kHomeAddress); }
void Toptform::Button5Click() { OpenLink(kForumAddress); }
void Toptform::Button6Click() { OpenLink(kMailAddress); }
void Toptform::Button7Click() { OpenLink(kFaqAddress); }

// The key browser, the key-list import, the removal of a key and the choice of another language
// file: the buttons are in place, the commands do nothing yet.
void Toptform::view_regClick() {}
void Toptform::Button9Click() {}
void Toptform::DelKeyButtonClick() {}
void Toptform::lang_butClick() {}

}  // namespace vantorel
