// The main window's start-up initialisation: the form as designed, and the settings applied in
// their order through the boxes' change handlers.
#include <gtest/gtest.h>

#include <QAction>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "gui/form_fixture.h"
#include "lang/language_file.h"

namespace vantorel {
namespace {

using StartupTest = FormTest;

// The baseline for the tests below: nothing is stored before Start(), so the values here (8 ms for
// Timer1, a window of 691 by 526) are the ones that a stored setting is later seen to change or to
// leave alone.
TEST_F(StartupTest, WithoutSettingsEverythingIsOffAndTheFullLayoutShows) {
  TForm1& form = Start();
  EXPECT_TRUE(fakes_.dialogs.errors.empty());

  // The options' two boxes are checked as created, so their handlers switch both controls off.
  EXPECT_EQ(Stored("VCK"), "0");
  EXPECT_EQ(Stored("RNC"), "0");
  // The whole list is compared, in order, so a start-up that wrote a default for one more setting
  // would fail here.
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"VCK", "RNC"}));
  // Timer4 goes with RNC and Timer5 with VCK; the test that stores opposite values for the two
  // shows which is which.
  EXPECT_FALSE(form.Timer4->isActive());
  EXPECT_FALSE(form.Timer5->isActive());
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_TRUE(form.Timer3->isActive());
  // FileMon ticks although fmonSwitch is unchecked below, so an active timer does not mean that
  // the file monitoring box is on.
  EXPECT_TRUE(form.FileMon->isActive());
  // Timer2Timer() destroys this timer and leaves the pointer null, so the line holds only while
  // that handler has not yet run.
  EXPECT_TRUE(form.Timer2->isActive());

  for (QCheckBox* box : {form.CheckBox1, form.CheckBox2, form.NoChan, form.fmonSwitch}) {
    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
  }
  EXPECT_FALSE(form.Passive());

  // Milliseconds. A stopped QTimer keeps its interval, so Timer4 and Timer5 can be asked for
  // theirs although they are not running.
  EXPECT_EQ(form.Timer1->interval(), 8);
  EXPECT_EQ(form.Timer2->interval(), 1);
  EXPECT_EQ(form.Timer3->interval(), 50);
  EXPECT_EQ(form.Timer4->interval(), 1);
  EXPECT_EQ(form.Timer5->interval(), 1);
  EXPECT_EQ(form.FileMon->interval(), 100);

  EXPECT_EQ(form.windowTitle().toStdString(), "Vantorel 1.2 build 18");
  EXPECT_EQ(form.width(), 691);
  EXPECT_EQ(form.height(), 526);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_FALSE(form.startup_flag());
  EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet1);
  EXPECT_EQ(form.PageControl1->tabText(0).toStdString(), "Monitoring");
  EXPECT_EQ(form.PageControl1->tabText(1).toStdString(), "Journal");
  // isVisibleTo(&form) asks whether the button would show with the form on the screen, so the
  // answer concerns the button and not the state of the window. Of "Off" (Button1) and "On"
  // (Button4) one is shown at a time.
  EXPECT_TRUE(form.Button1->isVisibleTo(&form));
  EXPECT_FALSE(form.Button4->isVisibleTo(&form));
  EXPECT_TRUE(form.ListBox2->isHidden());
  EXPECT_FALSE(form.ListBox2->isEnabled());
  EXPECT_FALSE(form.options()->isVisible());
  EXPECT_EQ(form.ProgramFolder(), "");

  // The "Keys" list shows the built-in rows that carry texts.
  EXPECT_GT(form.options()->KeyList->count(), 0);
  EXPECT_EQ(form.options()->KeyList->item(0)->text().toStdString(),
            "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
}

// findChild() matches the object name and the class among all descendants, so a null result means
// a changed name, a changed class or an object that no longer belongs to the form.
TEST_F(StartupTest, EveryControlCarriesItsDesignName) {
  TForm1& form = Start();
  struct Named {
    const char* name;
    const char* caption;
  };
  const Named buttons[] = {
      {"Button1", "Off"},
      {"Button4", "On"},
      {"Button7", "Delete Last"},
      {"Antivirus", "Antivirus"},
      {"REdit", "Registry Editor"},
      {"Button5", "Hide in tray"},
      {"SHide", "Hide"},
      {"CloseButton", "Close"},
      {"Button2", "Options"},
      {"Button21", "View LOG"},
      {"Button22", "Clear LOG"},
      {"Button23", "Print LOG"},
      {"CheckBox1", "Passive Mode"},
      {"CheckBox2", "Block all addings"},
      {"NoChan", "Block all changes"},
      {"fmonSwitch", "File monitoring"},
  };
  for (const Named& n : buttons) {
    // QAbstractButton is the common base of push buttons and check boxes, which lets one table and
    // one loop cover both. The check for null is an ASSERT because the next line goes through the
    // pointer.
    auto* control = form.findChild<QAbstractButton*>(n.name);
    ASSERT_NE(control, nullptr) << n.name;
    EXPECT_EQ(control->text().toStdString(), n.caption) << n.name;
  }
  EXPECT_TRUE(form.CloseButton->font().bold());
  const Named items[] = {
      {"N11", "Quit"},
      {"N21", "View"},
      {"Faststring1", "Fast string"},
      {"Antiviruscheck1", "Antivirus check"},
      {"Options1", "Options"},
      {"Clearlist1", "Delete Selected"},
      {"Deleteall1", "Delete all"},
  };
  for (const Named& n : items) {
    auto* item = form.findChild<QAction*>(n.name);
    ASSERT_NE(item, nullptr) << n.name;
    EXPECT_EQ(item->text().toStdString(), n.caption) << n.name;
  }
  // These objects share no caption to compare, so they are looked up as plain QObject and only the
  // name is checked.
  for (const char* name : {"PageControl1", "TabSheet1", "TabSheet2", "Label1", "ListBox1",
                           "MaskEdit1", "ListBox2", "PopupMenu1", "PopupMenu2"}) {
    EXPECT_NE(form.findChild<QObject*>(name), nullptr) << name;
  }
  EXPECT_EQ(form.Label1->text().toStdString(), "Changes:");
  EXPECT_EQ(form.ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(form.ListBox2->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(StartupTest, OffAndOnShareOnePlaceAndTheListsGrowWithTheWindow) {
  TForm1& form = Start();
  // activate() lays the controls out at once instead of waiting for the event loop, which this
  // test does not run itself. Geometry read without it could still be that of the previous state.
  form.layout()->activate();
  // Copied before the click, which puts Button4 in the place of Button1.
  const QRect off = form.Button1->geometry();
  form.Button1Click();
  form.layout()->activate();
  EXPECT_EQ(form.Button4->geometry(), off);

  // Widths are measured and not written as constants, so the test checks growth alone: a window
  // 300 wider must make the list and the line wider by the full 300, with no other control taking
  // a share.
  const int list = form.ListBox1->width();
  const int line = form.MaskEdit1->width();
  form.resize(form.width() + 300, form.height() + 100);
  form.layout()->activate();
  form.TabSheet1->layout()->activate();
  EXPECT_EQ(form.ListBox1->width(), list + 300);
  EXPECT_EQ(form.MaskEdit1->width(), line + 300);
  EXPECT_GT(form.ListBox1->height(), 330);

  Toptform& options = *form.options();
  options.show();
  // A tab widget resizes the page it shows and not those behind it, so TabSheet9 has to be current
  // before KeyList is measured. The order of the two activate() calls matters as well: the outer
  // layout gives the page its size, then the page's own layout passes it on to the list.
  options.PageControl1->setCurrentWidget(options.TabSheet9);
  options.layout()->activate();
  options.TabSheet9->layout()->activate();
  const int keys = options.KeyList->width();
  options.resize(options.width() + 200, options.height() + 50);
  options.layout()->activate();
  options.TabSheet9->layout()->activate();
  EXPECT_EQ(options.KeyList->width(), keys + 200);
}

TEST_F(StartupTest, TheWindowComesBackWhereItWas) {
  // Left, top, width and height: the size comes back as 700 by 500 and the position as 40, 30.
  Store("Place", "40,30,700,500");
  TForm1& form = Start();
  EXPECT_EQ(form.size(), QSize(700, 500));
  EXPECT_EQ(form.pos(), QPoint(40, 30));
}

TEST_F(StartupTest, APlaceThatIsNoneLeavesTheWindowWhereItWas) {
  // Two numbers, five numbers and letters fail as text, while the last two entries are four proper
  // numbers and must be refused for their values. Had "100000,100000,700,500" been applied, the
  // size would read 700 by 500 and not 691 by 526.
  for (const char* place :
       {"", "40,30", "40,30,700,500,1", "a,b,c,d", "100000,100000,700,500", "0,0,10,10"}) {
    Store("Place", place);
    TForm1& form = Start();
    EXPECT_EQ(form.size(), QSize(691, 526)) << place;
  }
}

// The stored "Minimized" does not minimize the window in the system's sense: the form stays
// visible, 60 high, with the message line at its top and the boxes hidden.
TEST_F(StartupTest, MinimizedGivesTheCompactLayout) {
  Store("Minimized", "1");
  TForm1& form = Start();
  EXPECT_EQ(form.height(), 60);
  EXPECT_EQ(form.MaskEdit1->y(), 1);
  // Qt does not make a widget smaller than its minimum, so a minimum above 60 would keep the form
  // from reaching the compact height.
  EXPECT_EQ(form.minimumHeight(), 20);
  EXPECT_TRUE(form.CheckBox1->isHidden());
  EXPECT_TRUE(form.CheckBox2->isHidden());
  EXPECT_TRUE(form.options()->CheckBox20->isHidden());
  EXPECT_TRUE(form.options()->TrackBar1->isHidden());
  EXPECT_TRUE(form.isVisible());
  // Nothing writes the value.
  EXPECT_EQ(Stored("Minimized"), "1");
}

TEST_F(StartupTest, EconomySlowsTheScansAndStillShowsTheWindow) {
  Store("PTE", "1");
  TForm1& form = Start();
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  // The timers do not slow by one factor: Timer1 goes from 8 to 1500 and FileMon from 100 to 1500,
  // while Timer3 goes from 50 to 15000. With the track bar at 15 that is 100 times its value for
  // the scans and 1000 times for Timer3.
  EXPECT_EQ(form.Timer1->interval(), 1500);
  EXPECT_EQ(form.Timer4->interval(), 1500);
  EXPECT_EQ(form.Timer5->interval(), 1500);
  EXPECT_EQ(form.FileMon->interval(), 1500);
  EXPECT_EQ(form.Timer3->interval(), 15000);
  EXPECT_TRUE(form.options()->CheckBox3->isChecked());
  EXPECT_EQ(form.options()->TrackBar1->value(), 15);
  EXPECT_FALSE(form.options()->TrackBar1->isEnabled());
  EXPECT_EQ(Stored("PTE"), "1");
  // Hidden during the settings, without a tray icon, and shown again at the end.
  EXPECT_FALSE(form.tray_icon_shown());
  EXPECT_TRUE(fakes_.tray.icons.empty());
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
}

TEST_F(StartupTest, ValueChangeControlOnRenameControlOff) {
  // Opposite values on purpose: if the two settings, boxes or timers were swapped, equal values
  // would hide it.
  Store("VCK", "1");
  Store("RNC", "0");
  TForm1& form = Start();
  EXPECT_TRUE(form.Timer5->isActive());
  EXPECT_FALSE(form.Timer4->isActive());
  EXPECT_TRUE(form.options()->VCK->isChecked());
  EXPECT_FALSE(form.options()->RNC->isChecked());
  EXPECT_EQ(Stored("VCK"), "1");
  EXPECT_EQ(Stored("RNC"), "0");
}

TEST_F(StartupTest, SettingsThatCannotBeWrittenAreShownAndTheScanStartsAllTheSame) {
  // Both texts are tried because start-up writes the two values back in either case, so each pass
  // expects one message for VCK and one for RNC, in that order.
  for (const char* stored : {"1", "0"}) {
    SCOPED_TRACE(stored);
    fakes_.dialogs.errors.clear();
    Store("VCK", stored);
    Store("RNC", stored);
    KeyId id = 0;
    ASSERT_TRUE(
        machine_->store().FindKey(RootKeyId(Root::kCurrentUser), "Software\\Vantorel", &id).ok());
    // Set only after both Store() calls, which write to this same key, and lifted at the end of
    // the pass so that the next one can store its values.
    ASSERT_TRUE(machine_->store().SetReadOnly(id, true).ok());
    TForm1& form = Start();
    EXPECT_EQ(fakes_.dialogs.errors, (std::vector<std::string>{"Failed to set data for 'VCK'",
                                                               "Failed to set data for 'RNC'"}));
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_TRUE(form.isVisible());
    // A filled table with an open key in slot 2 shows that the failed writes did not cut the
    // start-up short.
    EXPECT_EQ(form.table().slot_count(), 11);
    EXPECT_TRUE(form.table().slot(2).reg->HasCurrentKey());
    ASSERT_TRUE(machine_->store().SetReadOnly(id, false).ok());
  }
}

TEST_F(StartupTest, InvisibleStartsPassiveAndShowsTheWindowAllTheSame) {
  Store("Invisible", "1");
  TForm1& form = Start();
  EXPECT_TRUE(form.CheckBox1->isChecked());
  EXPECT_TRUE(form.Passive());
  EXPECT_FALSE(form.ListBox1->isEnabled());
  EXPECT_FALSE(form.hidden_into_tray());
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
}

TEST_F(StartupTest, StoredSwitchesCheckTheirBoxes) {
  // The trailing slash counts: the folder is kept as stored, and DataFile("vantlog.log") gives
  // "/opt/vantorel/vantlog.log" at the end of this test.
  Store("Path", "/opt/vantorel/");
  Store("badd", "1");
  Store("noch", "1");
  Store("Fmon", "1");
  Store("LOnly", "1");
  Store("Antivirus", "/opt/av/scan");
  TForm1& form = Start();
  EXPECT_EQ(form.ProgramFolder(), "/opt/vantorel/");
  EXPECT_TRUE(form.CheckBox2->isChecked());
  EXPECT_TRUE(form.BlockAllAddings());
  EXPECT_TRUE(form.NoChan->isChecked());
  EXPECT_TRUE(form.BlockAllChanges());
  EXPECT_TRUE(form.fmonSwitch->isChecked());
  EXPECT_TRUE(form.FileMon->isActive());
  // "Invisible" is not stored here, so passive mode does not depend on that setting alone.
  EXPECT_TRUE(form.Passive());
  EXPECT_EQ(form.antivirus_path(), "/opt/av/scan");
  EXPECT_EQ(form.DataFile("vantlog.log"), "/opt/vantorel/vantlog.log");
}

// Only exactly "1" is on.
class SwitchTextTest : public FormTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SwitchTextTest, AnyOtherTextIsOff) {
  // One text goes into all eight switches at once, so a single start-up shows that each of them
  // reads it as off.
  for (const char* name : {"badd", "noch", "Fmon", "LOnly", "Invisible", "VCK", "RNC", "PTE"}) {
    Store(name, GetParam());
  }
  TForm1& form = Start();
  EXPECT_FALSE(form.CheckBox2->isChecked());
  EXPECT_FALSE(form.NoChan->isChecked());
  EXPECT_FALSE(form.fmonSwitch->isChecked());
  EXPECT_FALSE(form.CheckBox1->isChecked());
  EXPECT_FALSE(form.Passive());
  EXPECT_FALSE(form.Timer5->isActive());
  EXPECT_FALSE(form.Timer4->isActive());
  EXPECT_FALSE(form.options()->CheckBox3->isChecked());
  EXPECT_EQ(form.Timer1->interval(), 8);
  // The odd text does not survive: start-up writes "0" over it.
  EXPECT_EQ(Stored("VCK"), "0");
}

// " 1" and "1 " show that the text is compared as it stands, with no spaces trimmed.
INSTANTIATE_TEST_SUITE_P(Texts, SwitchTextTest, ::testing::Values(" 1", "yes", "true", "1 ", ""));

TEST_F(StartupTest, ASettingThatIsNotAStringReadsAsEmpty) {
  {
    // Nothing has been stored yet, so the key is made here first; FindKey() would otherwise have
    // no key to find. The block closes this handle before the program starts.
    TRegistry reg(machine_->store());
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    KeyId id = 0;
    ASSERT_TRUE(
        machine_->store().FindKey(RootKeyId(Root::kCurrentUser), "Software\\Vantorel", &id).ok());
    // The length 4 is given because a std::string built from the bare literal would end at the
    // first zero byte. The bytes are the number 1, so even a DWORD that means 1 is not taken for
    // the text "1".
    ASSERT_TRUE(machine_->store().SetValue(id, "VCK", kRegDword, std::string("\1\0\0\0", 4)).ok());
  }
  TForm1& form = Start();
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  EXPECT_FALSE(form.Timer5->isActive());
  EXPECT_EQ(Stored("VCK"), "0");
}

TEST_F(StartupTest, EndOfStartUpHidesTheOptionsAndDestroysItsTimer) {
  TForm1& form = Start();
  form.Options1Click();
  ASSERT_TRUE(form.options()->isVisible());
  // Called directly, so the test does not depend on when the timer fires. The options are opened
  // first, or hiding them would prove nothing.
  form.Timer2Timer();
  EXPECT_FALSE(form.options()->isVisible());
  EXPECT_EQ(form.Timer2, nullptr);
  EXPECT_FALSE(form.tray_icon_shown());
}

TEST_F(StartupTest, ASecondRunKeepsTheWindowsAndStartsTheScanAgain) {
  TForm1& form = Start();
  Toptform* options = form.options();
  TFastString* strip = form.fast_string();
  // The state is disturbed first: scan stopped, window hidden, list emptied. Each expectation
  // after FormCreate() then shows something that the second run restored, while the two compared
  // pointers show that the windows were not created anew.
  form.Button1Click();  // "Off"
  form.SHideClick();
  ASSERT_FALSE(form.Timer1->isActive());
  form.options()->KeyList->clear();
  form.FormCreate();
  EXPECT_EQ(form.options(), options);
  EXPECT_EQ(form.fast_string(), strip);
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_GT(form.options()->KeyList->count(), 0);
  EXPECT_NE(form.context().latest_addition_key, nullptr);
}

// Without the rights to change the machine's keys the program says so once, and an administrator
// with a limited token is offered a start as administrator: taken, the shell's "runas" starts
// the program again and this one ends.
TEST_F(StartupTest, MachineKeysWithoutRightsAreSaidOnceAndAStartAsAdministratorOffered) {
  const std::string notice =
      "Machine keys (HKLM) are watched, but without administrator rights Vantorel cannot protect "
      "them: blocking, the fix of incorrect values and \"Delete Last\" are refused there.";
  // The first columns set up the fakes, the last ones are expected. The notice needs both missing
  // rights and a key that cannot be written; the offer also needs the limited token. "restarted"
  // counts the request to the shell, not its success, which is why the last two rows have it true
  // with "ended" false.
  const struct {
    const char* what;
    Elevation elevation;
    bool writable;
    bool yes;             // the user's answer to the offer
    bool started;         // the shell's answer
    const char* failure;  // the shell's reason when it did not start it ("": the user declined)
    bool said, asked, restarted, ended;
    const char* after;  // the line after the notice, if any
  } cases[] = {
      {"full rights", Elevation::kFull, false, true, true, "", false, false, false, false, ""},
      {"writable keys", Elevation::kLimited, true, true, true, "", false, false, false, false, ""},
      {"standard user", Elevation::kStandardUser, false, true, true, "", true, false, false, false,
       ""},
      {"limited, taken", Elevation::kLimited, false, true, true, "", true, true, true, true, ""},
      {"limited, declined here", Elevation::kLimited, false, false, true, "", true, true, false,
       false, ""},
      {"limited, declined at the system's prompt", Elevation::kLimited, false, true, false, "",
       true, true, true, false,
       "Vantorel was not started again as administrator: it goes on watching the machine keys "
       "without protecting them."},
      {"limited, not started", Elevation::kLimited, false, true, false, "File not found", true,
       true, true, false,
       "Vantorel could not be started again as administrator (File not found): it goes on "
       "watching the machine keys without protecting them."},
  };
  // The read-only flag of this one key stands for the missing rights in every case below.
  KeyId run = 0;
  ASSERT_TRUE(machine_->store()
                  .FindKey(RootKeyId(Root::kLocalMachine),
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Run", &run)
                  .ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakes_.rights.elevation = c.elevation;
    fakes_.rights.restart_answer = c.started;
    // The fakes outlive a pass, and the checks below compare exact counts and whole lists, so what
    // the previous case left is cleared here.
    fakes_.rights.restart_failure = c.failure;
    fakes_.rights.restarts = 0;
    fakes_.dialogs.confirm_answer = c.yes;
    fakes_.dialogs.confirms.clear();
    terminated_ = 0;
    ASSERT_TRUE(machine_->store().SetReadOnly(run, !c.writable).ok());
    TForm1& form = Start();
    // A second start-up run of the same process says nothing again.
    form.FormCreate();
    // Delivers what the two runs may have queued, so that a second notice or offer would be
    // counted too.
    QCoreApplication::processEvents();
    const std::vector<std::string> changes = Changes();
    EXPECT_EQ(std::count(changes.begin(), changes.end(), notice), c.said ? 1 : 0);
    const auto at = std::find(changes.begin(), changes.end(), notice);
    // The end is tested before at + 1 is formed. A notice that is the last line, or one never
    // said, gives an empty string, which matches the cases with no line after it.
    const bool followed = at != changes.end() && at + 1 != changes.end();
    EXPECT_EQ(followed ? *(at + 1) : std::string(), c.after);
    // Title and text are joined by "|" in the fake. Comparing the whole list also shows that the
    // second FormCreate() did not ask again.
    EXPECT_EQ(fakes_.dialogs.confirms,
              c.asked ? std::vector<std::string>{"Administrator rights|" + notice +
                                                 "\n\nStart Vantorel again as administrator?"}
                      : std::vector<std::string>{});
    EXPECT_EQ(fakes_.rights.restarts, c.restarted ? 1 : 0);
    EXPECT_EQ(terminated_, c.ended ? 1 : 0);
  }
  // Said in the user's language.
  CopyLanguageBody(std::string(VANTOREL_DATA_DIR) + "/Deutsch.lng", program_dir_ + "/main.lng");
  // The Run key is still read-only from the last case, so the notice is due again; a standard user
  // gets it without the offer.
  fakes_.rights.elevation = Elevation::kStandardUser;
  Start();
  const std::vector<std::string> changes = Changes();
  EXPECT_EQ(std::count(changes.begin(), changes.end(), notice), 0);
  // rfind(text, 0) == 0 means "starts with", so only the opening words of the translation are
  // fixed here. The two escaped bytes are the UTF-8 form of the u with two dots.
  EXPECT_EQ(std::count_if(changes.begin(), changes.end(),
                          [](const std::string& line) {
                            return line.rfind("Die Schl\xC3\xBCssel des Computers (HKLM)", 0) == 0;
                          }),
            1);
  ASSERT_TRUE(machine_->store().SetReadOnly(run, false).ok());
}

}  // namespace
}  // namespace vantorel
