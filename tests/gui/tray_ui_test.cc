// Hiding the main window in the tray and without an icon, the ways back (tray double click,
// "View", the alarm, the monitor string window's button), the tray pictures and the tray menu.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/form_fixture.h"

namespace vantorel {
namespace {

// Drives the main form against a fake tray, fake dialogs and a fake beeper, and compares the
// window's state with what the tray icon received. A test starts the form and presses its controls
// or calls its handlers directly; where a report is needed, a value is planted in the machine's
// registry store and one timer tick is run by hand. Visibility, the icon and the flags
// hidden_into_tray() and shown_from_monitor() are separate pieces of state and can disagree, so
// they are checked apart. The order of the presses matters, because the way back depends on how
// the window was hidden.
constexpr char kRunPath[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class TrayTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // Put in place before Start(), since two tests remove one picture between this set-up and the
    // start of the form.
    PutTrayPictures();
  }
  // A report as the addition scan makes it: a new value under the machine's Run key, one tick.
  void ReportAddition(TForm1& form, const std::string& name) {
    // The value goes straight into the machine's store, past the form, so the form can learn of it
    // in the tick that follows. Calling Timer1Timer() by hand makes one call one scan, with no
    // waiting.
    TRegistry reg(machine_->store());
    reg.SetRootKey(Root::kLocalMachine);
    ASSERT_TRUE(reg.OpenKey(kRunPath, false));
    reg.WriteString(name, "C:\\x.exe");
    form.Timer1Timer();
  }
  // Icons stay in the fake's list after their release, so the last one is the newest. The list
  // must not be empty, as back() would then be undefined: call this after a hide that made an
  // icon.
  FakeTray::Icon& LastIcon() { return *fakes_.tray.icons.back(); }
  // Both conditions must hold: a window that is just minimized, or just invisible, does not count
  // as hidden.
  static bool Hidden(const TForm1& form) { return !form.isVisible() && form.isMinimized(); }
};

TEST_F(TrayTest, PassiveChangeSwapsThePictureAndTheDoubleClickBringsTheWindowBack) {
  TForm1& form = Start();
  // CheckBox1 turns passive mode on. With it the report below changes the picture from icon1.ico
  // to icon1m.ico, without a beep and without raising the window.
  form.CheckBox1->click();
  form.Button5->click();
  ASSERT_EQ(fakes_.tray.icons.size(), 1u);
  EXPECT_EQ(LastIcon().picture, "icon1.ico");
  EXPECT_TRUE(LastIcon().in_area);
  EXPECT_TRUE(form.tray_icon_shown());
  EXPECT_TRUE(form.hidden_into_tray());
  EXPECT_TRUE(Hidden(form));

  ReportAddition(form, "Passive");
  EXPECT_EQ(Changes().size(), 1u);
  EXPECT_EQ(LastIcon().picture, "icon1m.ico");
  EXPECT_TRUE(Hidden(form));
  EXPECT_EQ(fakes_.beeper.beeps, 0);

  LastIcon().DoubleClick();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_TRUE(LastIcon().released);
  EXPECT_FALSE(form.tray_icon_shown());
  EXPECT_EQ(fakes_.tray.InArea(), 0);
}

TEST_F(TrayTest, WithoutPassiveModeTheAlarmBringsTheWindowBackAndTakesTheIconAway) {
  TForm1& form = Start();
  // Starting on the second tab gives the check on TabSheet1 below its meaning: the alarm has to
  // switch the tab, not merely find it there.
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  form.Button5->click();
  ReportAddition(form, "Loud");
  EXPECT_EQ(fakes_.beeper.beeps, 1);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet1);
  EXPECT_FALSE(LastIcon().in_area);
  EXPECT_FALSE(form.tray_icon_shown());
  // The alarm removes the icon but leaves this flag set, so hidden_into_tray() does not mean that
  // an icon is there; tray_icon_shown() tells that.
  EXPECT_TRUE(form.hidden_into_tray());

  // The deactivated icon is not used again: the next "Hide in tray" makes a new one.
  form.Button5->click();
  // The fake keeps both icons in its list, while InArea() counts those still shown: 2 made, 1 in
  // the area.
  ASSERT_EQ(fakes_.tray.icons.size(), 2u);
  EXPECT_EQ(LastIcon().picture, "icon1.ico");
  EXPECT_EQ(fakes_.tray.InArea(), 1);
}

TEST_F(TrayTest, PassiveHideComesBackOnlyThroughTheMonitorStringButton) {
  TForm1& form = Start();
  form.CheckBox1->click();
  // SHide hides without making an icon and leaves hidden_into_tray() false, so neither a double
  // click nor a passive report can bring the window back here.
  form.SHide->click();
  EXPECT_TRUE(Hidden(form));
  EXPECT_FALSE(form.hidden_into_tray());
  EXPECT_TRUE(fakes_.tray.icons.empty());
  ReportAddition(form, "Quiet");
  EXPECT_TRUE(Hidden(form));

  form.fast_string()->Button1->click();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_TRUE(form.shown_from_monitor());
  // The button works as a toggle on shown_from_monitor(): the first click shows the window and
  // sets the flag, the second hides it and clears the flag. The strip itself stays open
  // throughout.
  form.fast_string()->Button1->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.shown_from_monitor());
  EXPECT_TRUE(form.fast_string()->is_open());
}

TEST_F(TrayTest, HiddenWithoutAnIconTheWindowNeverLosesItsWayBack) {
  TForm1& form = Start();
  TFastString& strip = *form.fast_string();
  form.CheckBox1->click();
  // "Hide" with the strip closed shows the strip again, its button being the way back.
  strip.show();
  strip.FSCloseClick();
  ASSERT_FALSE(strip.isVisible());
  form.SHide->click();
  EXPECT_TRUE(Hidden(form));
  EXPECT_TRUE(strip.isVisible());
  // Closing the strip then brings the main window back.
  strip.FSCloseClick();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  // With an icon in the tray the icon is the way back, and the window stays hidden.
  form.Button5->click();
  strip.show();
  strip.FSCloseClick();
  EXPECT_TRUE(Hidden(form));
}

TEST_F(TrayTest, MonitorStringButtonPressedTwiceOnAShownWindowHidesItTheSecondTime) {
  TForm1& form = Start();
  TFastString& strip = *form.fast_string();
  // The window is already up, so this press changes nothing visible and just records that the
  // button has it up; that record is what makes the next press hide it.
  strip.Button1Click();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.shown_from_monitor());
  strip.Button1Click();
  EXPECT_FALSE(form.isVisible());
}

TEST_F(TrayTest, ViewDoesNothingWhileTheMonitorStringButtonHasTheWindowUp) {
  TForm1& form = Start();
  form.Button5->click();
  form.fast_string()->Button1->click();
  ASSERT_TRUE(form.isVisible());
  // The flag set by the button blocks "View": the icon must be neither released nor taken out of
  // the area.
  form.N21->trigger();
  EXPECT_TRUE(LastIcon().in_area);
  EXPECT_FALSE(LastIcon().released);
  EXPECT_TRUE(form.tray_icon_shown());

  // Hidden by the button again, "View" works as usual.
  form.fast_string()->Button1->click();
  form.N21->trigger();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(LastIcon().released);
  EXPECT_FALSE(form.tray_icon_shown());
}

TEST_F(TrayTest, HideDoubleClickHideGivesANewIconThatWorksAgain) {
  TForm1& form = Start();
  form.Button5->click();
  LastIcon().DoubleClick();
  form.Button5->click();
  ASSERT_EQ(fakes_.tray.icons.size(), 2u);
  EXPECT_TRUE(fakes_.tray.icons[0]->released);
  // `pictures` holds what this icon was given, so a single entry shows that the second icon
  // started afresh.
  EXPECT_EQ(LastIcon().pictures, (std::vector<std::string>{"icon1.ico"}));
  EXPECT_TRUE(LastIcon().in_area);
  EXPECT_TRUE(Hidden(form));
  LastIcon().DoubleClick();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(fakes_.tray.InArea(), 0);
}

TEST_F(TrayTest, AClickOpensTheTrayMenuWithItsFiveItems) {
  TForm1& form = Start();
  form.Button5->click();
  LastIcon().Click();
  EXPECT_TRUE(form.PopupMenu1->isVisible());
  form.PopupMenu1->hide();
  std::vector<std::string> items;
  // The order of the actions is compared as well, so moving a menu item fails this test.
  for (QAction* item : form.PopupMenu1->actions()) items.push_back(item->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"Quit", "View", "Fast string", "Antivirus check",
                                             "Options"}));
  // "Options" shows the options window; "Fast string" shows a closed monitor string window.
  form.Options1->trigger();
  EXPECT_TRUE(form.options()->isVisible());
  form.fast_string()->FSCloseClick();
  EXPECT_FALSE(form.fast_string()->isVisible());
  EXPECT_FALSE(form.fast_string()->is_open());
  form.Faststring1->trigger();
  EXPECT_TRUE(form.fast_string()->isVisible());
}

TEST_F(TrayTest, PictureThatCannotBeLoadedShowsTheErrorAndChangesNothing) {
  std::filesystem::remove(program_dir_ + "/icon1.ico");
  TForm1& form = Start();
  form.Button5->click();
  ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
  // The message names the picture by its bare file name, not by the full path that was removed
  // above.
  EXPECT_EQ(fakes_.dialogs.errors[0], "File not found: icon1.ico");
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_FALSE(form.tray_icon_shown());
  EXPECT_FALSE(form.hidden_into_tray());
  EXPECT_EQ(fakes_.tray.InArea(), 0);
}

TEST_F(TrayTest, DesktopWithoutANotificationAreaKeepsTheWindow) {
  // Set before Start(), so the form meets a desktop without a tray area from the beginning. The
  // window must then stay visible, since no icon could bring it back.
  fakes_.tray.available = false;
  TForm1& form = Start();
  form.Button5->click();
  EXPECT_EQ(fakes_.dialogs.errors,
            std::vector<std::string>{"This desktop has no notification area, so the window is "
                                     "not hidden in the tray."});
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.tray_icon_shown());
}

TEST_F(TrayTest, MissingSecondPictureDisturbsNothing) {
  std::filesystem::remove(program_dir_ + "/icon1m.ico");
  TForm1& form = Start();
  form.CheckBox1->click();
  form.Button5->click();
  ReportAddition(form, "NoPicture");
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  // The failed swap leaves the first picture on the icon, and the report still reaches the list
  // and the monitor string.
  EXPECT_EQ(LastIcon().picture, "icon1.ico");
  EXPECT_TRUE(LastIcon().in_area);
  EXPECT_EQ(Changes().size(), 1u);
  EXPECT_EQ(form.fast_string()->EditText(), form.CurrentMessage());
}

TEST_F(TrayTest, HideKeepsAnIconThatIsInTheTray) {
  TForm1& form = Start();
  form.Button5->click();
  form.fast_string()->Button1->click();
  // A plain hide clears both flags yet leaves the existing icon in the area, which is why the
  // double click below still works.
  form.SHide->click();
  EXPECT_TRUE(Hidden(form));
  EXPECT_TRUE(LastIcon().in_area);
  EXPECT_FALSE(form.hidden_into_tray());
  EXPECT_FALSE(form.shown_from_monitor());
  // Shown again with the icon still there, "Hide in tray" keeps that icon.
  LastIcon().DoubleClick();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(fakes_.tray.icons.size(), 1u);
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

class TrayNotificationTest : public TrayTest {};

TEST_F(TrayNotificationTest, AReportShowsAsTheTraysNotificationWhileTheWindowIsInTheTray) {
  TForm1& form = Start();
  form.Button5->click();
  ReportAddition(form, "Seen");
  ASSERT_EQ(LastIcon().messages.size(), 1u);
  EXPECT_NE(LastIcon().messages[0].find("Added HKLM\\"), std::string::npos);
  EXPECT_NE(LastIcon().messages[0].find("\\Run\\Seen=C:\\x.exe"), std::string::npos);
  // rfind with start 0 can match at the very beginning and nowhere else, so a result of 0 means
  // the message starts with the program title.
  EXPECT_EQ(LastIcon().messages[0].rfind(kProgramTitle, 0), 0u);
}

TEST_F(TrayNotificationTest, ABurstShowsOnceAndTheRestWaitsForTheTimer) {
  TForm1& form = Start();
  form.Button5->click();
  // The loop does not return to the event loop between reports, so NotifyTimer has no turn to
  // fire: report 0 is shown at once and the other 499 wait.
  for (int i = 0; i < 500; ++i) form.AppendChange("report " + std::to_string(i));
  EXPECT_EQ(LastIcon().messages,
            (std::vector<std::string>{std::string(kProgramTitle) + ": report 0"}));
  EXPECT_TRUE(form.NotifyTimer->isActive());
}

TEST_F(TrayNotificationTest, NoneInPassiveModeWithTheSwitchOffOrWithTheWindowShown) {
  TForm1& form = Start();
  form.AppendChange("window shown");
  form.CheckBox1->click();  // passive
  form.Button5->click();
  form.AppendChange("passive");
  // Passive mode goes off again so that the notification switch alone is what silences the next
  // report.
  form.CheckBox1->click();
  form.options()->NotifyBox->setChecked(false);
  form.AppendChange("switched off");
  EXPECT_TRUE(LastIcon().messages.empty());
  EXPECT_EQ(Stored("Notify"), "0");
}

}  // namespace
}  // namespace vantorel
