// "File monitoring", "Off" and "On" as they steer FileMon, and the INI watch reaching the Changes
// list and the journal from the main window's start-up and its FileMon tick.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gui/form_fixture.h"

namespace vantorel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FileMonitoringTest : public FormTest {
 protected:
  // Rewrites the "MAPI=" line of the machine's win.ini, keeping its length.
  void SetMapi(char digit) {
    const std::string path = machine_->WindowsDir() + "/win.ini";
    std::string text = ReadFile(path);
    const size_t at = text.find("MAPI=");
    ASSERT_NE(at, std::string::npos);
    text[at + 5] = digit;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // What a FileMon event would do now: a tick while the timer runs, nothing while it is stopped.
  void TickIfRunning() {
    if (form_->FileMon->isActive()) form_->FileMonTimer();
  }
};

TEST_F(FileMonitoringTest, AWinIniLineChangeReachesTheChangesListAndTheJournal) {
  TForm1& form = Start();
  form.ListBox1->clear();
  SetMapi('2');
  TickIfRunning();
  EXPECT_THAT(Changes(), ElementsAre("WIN.INI: MAPI=1-->MAPI=2"));
  EXPECT_EQ(ReadFile(form.JournalPath()), "WIN.INI: MAPI=1-->MAPI=2\r\n");
  // Nothing but the line: no message line, no alarm.
  EXPECT_EQ(form.MaskEdit1->text(), "");
  EXPECT_EQ(fakes_.beeper.beeps, 0);
}

TEST_F(FileMonitoringTest, TheBoxStopsTheWatchOnlyOnceItWasCheckedAndUncheckedAgain) {
  TForm1& form = Start();
  ASSERT_FALSE(form.fmonSwitch->isChecked());
  ASSERT_TRUE(form.FileMon->isActive());
  form.ListBox1->clear();

  SetMapi('2');
  TickIfRunning();
  EXPECT_THAT(Changes(), ElementsAre("WIN.INI: MAPI=1-->MAPI=2"));

  form.fmonSwitch->click();
  EXPECT_TRUE(form.FileMon->isActive());
  form.fmonSwitch->click();
  EXPECT_FALSE(form.FileMon->isActive());
  SetMapi('3');
  TickIfRunning();
  EXPECT_EQ(Changes().size(), 1u);

  // "On" starts the watch whatever the box says, and "Off" stops it again.
  form.Button4Click();
  EXPECT_TRUE(form.FileMon->isActive());
  TickIfRunning();
  EXPECT_EQ(Changes().back(), "WIN.INI: MAPI=2-->MAPI=3");
  form.Button1Click();
  EXPECT_FALSE(form.FileMon->isActive());
  SetMapi('4');
  TickIfRunning();
  EXPECT_EQ(Changes().back(), "Registry control disabled");
}

TEST_F(FileMonitoringTest, StoredSwitchChecksTheBoxAndQuitStoresIt) {
  Store("Fmon", "1");
  TForm1& form = Start();
  EXPECT_TRUE(form.fmonSwitch->isChecked());
  EXPECT_TRUE(form.FileMon->isActive());
  form.fmonSwitch->click();
  ASSERT_TRUE(form.Release1());
  EXPECT_EQ(Stored("Fmon"), "0");
}

TEST_F(FileMonitoringTest, StartUpTakesTheWindowsFolderOfTheMachine) {
  TForm1& form = Start();
  EXPECT_EQ(form.ini_watch().WindowsDir(), machine_->WindowsDir());
  EXPECT_EQ(form.ini_watch().Snapshot(IniFile::kWinIni).Lines[6], "MAPI=1");
  EXPECT_GE(form.ini_watch().Snapshot(IniFile::kSystemIni).SizeBlocks, 1);
  form.FileMonTimer();
  EXPECT_THAT(Changes(), IsEmpty());
}

}  // namespace
}  // namespace vantorel
