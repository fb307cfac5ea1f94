// The options window: its pages as designed and the "Common" and "Security" handlers acting on the
// main window's timers and the settings store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTabBar>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gui/form_fixture.h"
#include "gui/opt_form.h"
#include "gui/qt_services.h"
#include "options/autostart.h"
#include "platform/folders.h"

namespace vantorel {
namespace {

// Drives the options window as a user would, with clicks, slider moves and typed text, and reads
// the outcome from the main window's timers, the settings store, the fake dialogs and shell, and
// files on disk. Start() makes the main form, and options() gives the window that belongs to it. A
// setting that must shape start-up is therefore stored before Start(), while one meant for a
// running program is stored after it. The helpers below read the Run key and compare the timer
// intervals that the slider sets together.
class OptionsTest : public FormTest {
 protected:
  std::optional<std::string> Autostart() {
    TRegistry reg(machine_->store());
    // The value is asked for only once the key is open. A missing key and a missing value both
    // come back as nullopt, which a test can tell apart from a value that is there with other
    // text.
    if (!reg.OpenKey(kRunKey, false) || !reg.ValueExists(kAutostartValue)) return std::nullopt;
    return reg.ReadString(kAutostartValue);
  }
  // Timer1, Timer4 and Timer5 share one scan interval, while FileMon and Timer3 have their own.
  // EXPECT is used throughout, so one wrong timer does not hide the others.
  void ExpectIntervals(TForm1& form, int scan, int file_mon, int reset) {
    EXPECT_EQ(form.Timer1->interval(), scan);
    EXPECT_EQ(form.Timer4->interval(), scan);
    EXPECT_EQ(form.Timer5->interval(), scan);
    EXPECT_EQ(form.FileMon->interval(), file_mon);
    EXPECT_EQ(form.Timer3->interval(), reset);
  }
};

TEST_F(OptionsTest, PagesAsDesigned) {
  Toptform& options = *Start().options();
  EXPECT_EQ(options.windowTitle().toStdString(), "Options");
  EXPECT_FALSE(options.isVisible());
  // The row number is the tab index. The sheet names do not give the order: TabSheet9 and
  // TabSheet10 stand before TabSheet5.
  const struct {
    QWidget* page;
    const char* name;
    const char* caption;
  } pages[] = {
      {options.TabSheet1, "TabSheet1", "Common"},
      {options.TabSheet2, "TabSheet2", "Security"},
      {options.TabSheet3, "TabSheet3", "Applications"},
      {options.TabSheet4, "TabSheet4", "Internet"},
      {options.TabSheet9, "TabSheet9", "Keys"},
      {options.TabSheet10, "TabSheet10", "Language"},
      {options.TabSheet5, "TabSheet5", "Special Blocking"},
  };
  // The bound is the number of rows in the table, so a new page needs both a row and a higher
  // bound.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(options.PageControl1->widget(i), pages[i].page) << pages[i].name;
    EXPECT_EQ(pages[i].page->objectName().toStdString(), pages[i].name);
    EXPECT_EQ(options.PageControl1->tabText(i).toStdString(), pages[i].caption);
  }
  // Index 2 is "Applications". It is hidden but not removed, so the pages after it keep their
  // indexes and "Special Blocking" stays at 6.
  EXPECT_FALSE(options.PageControl1->isTabVisible(2));
  EXPECT_TRUE(options.PageControl1->isTabEnabled(6));
  EXPECT_EQ(options.PageControl1->currentWidget(), options.TabSheet1);
  // Without the third state the box could not go through grey, which the start-up test below
  // depends on.
  EXPECT_TRUE(options.CheckBox20->isTristate());
  EXPECT_EQ(options.TrackBar1->minimum(), 1);
  EXPECT_EQ(options.TrackBar1->maximum(), 15);
  EXPECT_EQ(options.TrackBar1->value(), 1);
  // The trailing space belongs to the caption; the comparison is exact.
  EXPECT_EQ(options.Label3->text().toStdString(), "Interval ");
  // findChild searches all levels below the window, so a control is found whichever page holds it.
  // It goes by object name, so renaming one of these fails here even if the code still compiles.
  for (const char* name :
       {"Label11",  "ComboBox1",    "Edit1",     "AddKey",   "view_reg", "Button9",
        "KeyList",  "DelKeyButton", "LangLabel", "langbox",  "lang_but", "Label7",
        "AVirEdit", "Avbut",        "AVirBut",   "Button3",  "Button4",  "Button5",
        "Button6",  "Button7",      "Button1",   "AppsList", "EXEFile",  "WriteToBlocked"}) {
    EXPECT_NE(options.findChild<QWidget*>(name), nullptr) << name;
  }
  EXPECT_EQ(options.ComboBox1->count(), 4);

  options.Button1->click();
  EXPECT_FALSE(options.isVisible());
}

TEST_F(OptionsTest, EveryTabIsVisibleAtTheDesignedSize) {
  Toptform& options = *Start().options();
  // Tab positions are read from a shown window, because Qt settles the layout when a widget is
  // shown.
  options.show();
  QTabBar* tabs = options.PageControl1->tabBar();
  for (int i = 0; i < tabs->count(); ++i) {
    // A hidden tab takes no room in the bar, so its rectangle says nothing about fitting.
    if (!tabs->isTabVisible(i)) continue;
    const QRect tab = tabs->tabRect(i);
    EXPECT_GE(tab.left(), 0) << tabs->tabText(i).toStdString();
    // QRect::right() is left + width - 1: a tab 100 pixels wide starting at 0 ends at 99. A tab
    // flush with the edge of the bar therefore passes.
    EXPECT_LE(tab.right(), tabs->width()) << tabs->tabText(i).toStdString();
  }
  // The tabs were measured inside the bar, and the bar itself could still stick out of the page
  // control. This check closes that gap.
  EXPECT_LE(tabs->x() + tabs->width(), options.PageControl1->width());
  options.Button1->click();
}

// Ctrl+Tab and Ctrl+Shift+Tab go from page to page past the hidden one, either way round.
TEST_F(OptionsTest, CtrlTabPassesOverTheHiddenPage) {
  Toptform& options = *Start().options();
  options.show();
  // sendEvent delivers the key straight to the page control and returns when it has been handled,
  // so neither focus nor an event loop is needed. It takes no ownership, which is why the event
  // may live on the stack.
  auto press = [&](Qt::KeyboardModifiers modifiers) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Tab, modifiers);
    QApplication::sendEvent(options.PageControl1, &key);
    return options.PageControl1->currentWidget();
  };
  // From index 1 the next visible page is index 3, since 2 is hidden; going back from 3 lands on 1
  // again.
  options.PageControl1->setCurrentWidget(options.TabSheet2);
  EXPECT_EQ(press(Qt::ControlModifier), options.TabSheet4);
  EXPECT_EQ(press(Qt::ControlModifier | Qt::ShiftModifier), options.TabSheet2);
  // Index 6 is the last page, so the next one wraps round to index 0.
  options.PageControl1->setCurrentWidget(options.TabSheet5);
  EXPECT_EQ(press(Qt::ControlModifier), options.TabSheet1);
  options.Button1->click();
}

// On Linux the box writes the desktop's autostart entry for the running program, and leaves the
// stand-in machine's Run key alone: nothing on this system reads it.
TEST_F(OptionsTest, RunOnStartupCyclesGreyCheckedUnchecked) {
  {
    // The value is planted so that either a write or a delete by the box would show at the end of
    // the test. The inner block closes this registry object before the form starts.
    TRegistry reg(machine_->store());
    ASSERT_TRUE(reg.OpenKey(kRunKey, true));
    reg.WriteString(kAutostartValue, "stale");
  }
  const std::string entry = dir_.File("config") + "/autostart/vantorel.desktop";
  Toptform& options = *Start().options();
  // Qt steps a tristate box from unchecked to partly checked, then checked, then unchecked. The
  // grey step must not create the entry yet.
  options.CheckBox20->click();
  EXPECT_EQ(options.CheckBox20->checkState(), Qt::PartiallyChecked);
  EXPECT_FALSE(std::filesystem::exists(entry));
  options.CheckBox20->click();
  EXPECT_EQ(options.CheckBox20->checkState(), Qt::Checked);
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole file is compared, so a stray or missing line fails too. It has been read in full
  // before the next click removes it.
  EXPECT_EQ(text, AutostartDesktopEntry(ProgramFilePath()));
  options.CheckBox20->click();
  EXPECT_EQ(options.CheckBox20->checkState(), Qt::Unchecked);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(Autostart(), "stale");
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
}

TEST_F(OptionsTest, EconomyAtFifteenChangesNoIntervalButHides) {
  PutTrayPictures();
  TForm1& form = Start();
  Toptform& options = *form.options();
  options.TrackBar1->setValue(15);
  ExpectIntervals(form, 1500, 1500, 15000);
  form.Timer1->setInterval(777);  // would be overwritten by a change of the slider

  options.CheckBox3->click();
  EXPECT_EQ(Stored("PTE"), "1");
  // QSlider reports a change only when its value differs. The slider already stood at 15, so
  // economy mode moved nothing and the 777 survives; a real move to 15 would have set 1500.
  EXPECT_EQ(form.Timer1->interval(), 777);
  // Economy mode holds the slider at its place by disabling it, and sends the main window to the
  // tray.
  EXPECT_FALSE(options.TrackBar1->isEnabled());
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.isMinimized());
  EXPECT_TRUE(form.tray_icon_shown());

  options.CheckBox3->click();
  EXPECT_EQ(Stored("PTE"), "0");
  // Leaving economy mode unlocks the slider but does not bring back an earlier position or re-time
  // anything.
  EXPECT_EQ(options.TrackBar1->value(), 15);
  EXPECT_TRUE(options.TrackBar1->isEnabled());
  EXPECT_EQ(form.Timer1->interval(), 777);
  EXPECT_EQ(form.Timer3->interval(), 15000);
}

// Here the slider starts at 1, so switching economy on really moves it and the timers follow: 15 *
// 100 = 1500 ms for the scans and FileMon, 15 * 1000 = 15000 ms for Timer3.
TEST_F(OptionsTest, EconomyFromPositionOneMovesTheSliderToFifteen) {
  TForm1& form = Start();
  form.options()->CheckBox3->click();
  EXPECT_EQ(form.options()->TrackBar1->value(), 15);
  ExpectIntervals(form, 1500, 1500, 15000);
}

TEST_F(OptionsTest, SliderPositions) {
  TForm1& form = Start();
  QSlider* slider = form.options()->TrackBar1;
  // From 2 up, position n gives n * 100 ms for the scans and FileMon and n * 1000 ms for Timer3: 7
  // gives 700 and 7000.
  slider->setValue(2);
  ExpectIntervals(form, 200, 200, 2000);
  slider->setValue(7);
  ExpectIntervals(form, 700, 700, 7000);
  // Back at 1 the scans are faster than the form made them (8, 50 and 100 ms).
  slider->setValue(1);
  // Position 1 does not follow that rule, which would give 100, 100 and 1000; it has three fixed
  // values of its own.
  ExpectIntervals(form, 1, 20, 10);
  // Re-timing neither starts nor stops a timer.
  EXPECT_FALSE(form.Timer5->isActive());
  EXPECT_TRUE(form.Timer1->isActive());
}

TEST_F(OptionsTest, ValueChangeControlOffUntilOnRestartsIt) {
  Store("VCK", "1");
  Store("RNC", "1");
  TForm1& form = Start();
  // Both timers must be running first, or finding them stopped after the clicks would prove
  // nothing.
  ASSERT_TRUE(form.Timer5->isActive());
  ASSERT_TRUE(form.Timer4->isActive());
  // Each box governs one timer: VCK stops Timer5 and leaves Timer4 alone, and RNC stops Timer4.
  form.options()->VCK->click();
  EXPECT_FALSE(form.Timer5->isActive());
  EXPECT_TRUE(form.Timer4->isActive());
  EXPECT_EQ(Stored("VCK"), "0");
  form.options()->RNC->click();
  EXPECT_FALSE(form.Timer4->isActive());
  EXPECT_EQ(Stored("RNC"), "0");

  form.Button1Click();  // "Off"
  form.Button4Click();  // "On"
  // "On" starts both timers whatever the boxes say, so Timer5 now runs while VCK is still
  // unchecked.
  EXPECT_TRUE(form.Timer5->isActive());
  EXPECT_TRUE(form.Timer4->isActive());
  EXPECT_FALSE(form.options()->VCK->isChecked());

  // This click checks the box while its timer already runs. The timer must stay on, not be toggled
  // off.
  form.options()->VCK->click();
  EXPECT_TRUE(form.Timer5->isActive());
  EXPECT_EQ(Stored("VCK"), "1");
}

TEST_F(OptionsTest, AntivirusPathChosenThenStored) {
  TForm1& form = Start();
  Toptform& options = *form.options();
  // An answer of nullopt stands for a dialog closed without a choice; the field must keep its
  // text.
  fakes_.dialogs.open_answers.push_back(std::nullopt);
  options.Avbut->click();
  EXPECT_EQ(fakes_.dialogs.filters, (std::vector<std::string>{"EXE files (*.EXE)|*.exe"}));
  EXPECT_TRUE(options.AVirEdit->text().isEmpty());

  const std::string scanner = dir_.File("scan.exe");
  // The file has to exist, because AVirBut refuses a path that names nothing. The temporary stream
  // closes at the end of the statement, so the file is complete before the click.
  std::ofstream(scanner) << "#!/bin/sh\n";
  fakes_.dialogs.open_answers.push_back(scanner);
  options.Avbut->click();
  EXPECT_EQ(options.AVirEdit->text().toStdString(), scanner);
  EXPECT_EQ(Stored("Antivirus"), std::nullopt);  // nothing stored yet
  options.AVirBut->click();
  EXPECT_EQ(Stored("Antivirus"), scanner);
  EXPECT_EQ(form.antivirus_path(), scanner);

  // A path that names nothing is refused, and the user is told.
  options.AVirEdit->setText(QString::fromStdString(dir_.File("gone.exe")));
  options.AVirBut->click();
  EXPECT_EQ(fakes_.dialogs.errors,
            (std::vector<std::string>{"There is no program at '" + dir_.File("gone.exe") +
                                      "': the antivirus path was not changed."}));
  EXPECT_EQ(Stored("Antivirus"), scanner);

  // An empty field is not treated as a missing program: it is accepted and clears the path without
  // an error.
  options.AVirEdit->clear();
  options.AVirBut->click();
  EXPECT_EQ(Stored("Antivirus"), "");
  EXPECT_EQ(form.antivirus_path(), "");
}

// Typed text in any script is taken as typed: no field refuses a character, and none stores
// another text than the one typed.
TEST_F(OptionsTest, TypedTextInAnyScriptIsTakenAsTyped) {
  Toptform& options = *Start().options();
  const std::string folder =
      program_dir_ + "/\xe7\xa8\x8b\xe5\xba\x8f/\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd";
  std::filesystem::create_directories(folder);
  // The last character lies outside the 16-bit range: four bytes in UTF-8 and a surrogate pair in
  // QString. It catches a conversion that handles only single UTF-16 units.
  const std::string typed = folder + "/\xce\xb1\xf0\x9f\x98\x80.exe";  // 程序/Иван/α😀.exe
  std::ofstream(typed, std::ios::binary) << "MZ";
  options.AVirEdit->setText(QString::fromStdString(typed));
  options.AVirBut->click();
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  EXPECT_EQ(Stored("Antivirus"), typed);
  EXPECT_EQ(form_->antivirus_path(), typed);
}

// A file chosen in the file dialog is taken with its name in any script.
TEST_F(OptionsTest, AChosenFileNameInAnyScriptIsTaken) {
  const std::string cjk = "\xe7\xa8\x8b\xe5\xba\x8f";
  std::ofstream(program_dir_ + "/" + cjk + ".lng", std::ios::binary)
      << "[LangName]\r\n\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9\r\n";
  Toptform& options = *Start().options();
  for (const std::string& name :
       {cjk + ".exe", std::string("\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd.exe")}) {
    const QString chosen = QString::fromStdString(program_dir_ + "/" + name);
    // The path is captured by value because the fixture keeps this function after the loop's
    // variable is gone.
    fakes_.dialogs.open_answerer = [chosen] { return ChosenFileName(chosen); };
    options.Avbut->click();
    EXPECT_TRUE(fakes_.dialogs.errors.empty());
    EXPECT_EQ(options.AVirEdit->text(), chosen);
  }
  // A language file whose name and language are in another script is taken whole.
  const QString chosen = QString::fromStdString(program_dir_ + "/" + cjk + ".lng");
  fakes_.dialogs.open_answerer = [chosen] { return ChosenFileName(chosen); };
  options.lang_but->click();
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  std::ifstream in(program_dir_ + "/main.lng", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");  // header only: no body
}

TEST_F(OptionsTest, LinksGoToTheShell) {
  Toptform& options = *Start().options();
  for (QPushButton* link :
       {options.Button3, options.Button4, options.Button5, options.Button6, options.Button7}) {
    link->click();
  }
  // The shell records targets in click order, so this also ties each button to its own address.
  EXPECT_EQ(fakes_.shell.opened,
            (std::vector<std::string>{InternetAddresses::kUpdates, InternetAddresses::kHome,
                                      InternetAddresses::kForum, InternetAddresses::kMail,
                                      InternetAddresses::kFaq}));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(fakes_.shell.opened[3].rfind("mailto:", 0), 0u);
}

TEST_F(OptionsTest, ReportsForCollectorsAreSwitchedInTheSecurityPage) {
  Store("EventFile", "1");
  TForm1& form = Start();
  Toptform& options = *form.options();
  EXPECT_TRUE(options.EventFileBox->isChecked());
  EXPECT_FALSE(options.SystemLogBox->isChecked());
  EXPECT_EQ(options.EventsGroup->parentWidget(), options.TabSheet2);
  const std::filesystem::path events =
      std::filesystem::path(form.JournalPath()).parent_path() / "vantevents.jsonl";
  // Each event ends in one newline, so newlines count events. The file is opened anew on each call
  // to see what was added since, and a file not yet made counts as 0.
  auto lines = [&] {
    std::ifstream in(events);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  form.Button1Click();  // "Off": a report, so an event
  EXPECT_EQ(lines(), 1);

  options.EventFileBox->click();
  EXPECT_EQ(Stored("EventFile"), "0");
  // "On" is reported as well, but the box is now off, so the count stays at 1 without a restart.
  form.Button4Click();
  EXPECT_EQ(lines(), 1);

  // The system log on a socket nobody listens at: said once in the Changes list, and the reports
  // go on as ever.
  Store("SyslogSocket", dir_.File("no-daemon"));
  options.SystemLogBox->click();
  EXPECT_EQ(Stored("Syslog"), "1");
  form.Button1Click();
  form.Button4Click();
  const std::vector<std::string> changes = Changes();
  // Two reports fail to reach syslog, yet the notice must appear exactly once. find() == 0 matches
  // the start of the line, leaving the rest of its wording free.
  EXPECT_EQ(std::count_if(changes.begin(), changes.end(),
                          [](const std::string& line) {
                            return line.find("Events cannot be sent to syslog") == 0;
                          }),
            1)
      << ::testing::PrintToString(changes);
  EXPECT_EQ(changes.back(), "Registry control enabled");
  // The quit says in the journal how many events never went (the two reports and its own).
  ASSERT_TRUE(form.Release1());
  std::ifstream in(form.JournalPath(), std::ios::binary);
  const std::string journal{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(
      journal.find(
          "Vantorel closed before 3 events reached syslog; the journal holds their reports\r\n"),
      std::string::npos)
      << journal;
}

}  // namespace
}  // namespace vantorel
