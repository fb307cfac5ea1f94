// The main window's value change, rename control and virus base at work: their timers' handlers
// driven directly, on a machine that another connection changes as another process would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "gui/form_fixture.h"
#include "support/process.h"

namespace vantorel {
namespace {

constexpr char kRunPath[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRun = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";

class ControlsTest : public FormTest {
 protected:
  TRegistry Run() {
    TRegistry reg(machine_->store());
    reg.SetRootKey(Root::kLocalMachine);
    EXPECT_TRUE(reg.OpenKey(kRunPath, false));
    return reg;
  }
  bool Listed(const std::string& line) {
    const std::vector<std::string> lines = Changes();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The lines added to the Changes list since `before` lines were there.
  std::vector<std::string> Since(size_t before) {
    const std::vector<std::string> lines = Changes();
    return std::vector<std::string>(lines.begin() + std::min(before, lines.size()), lines.end());
  }
};

TEST_F(ControlsTest, ARenameMadeWhileOffIsReportedAfterOn) {
  Run().WriteString("Tool", "C:\\tool.exe");
  Run().WriteString("Other", "C:\\other.exe");
  TForm1& form = Start();
  form.Timer1Timer();  // the scan time stamp
  form.Timer4Timer();  // rename control takes the names
  form.Button1Click();
  ASSERT_TRUE(machine_->store().RenameValue(Run().CurrentKeyId(), "Tool", "Renamed").ok());
  form.Button4Click();
  const size_t before = Changes().size();
  form.Timer4Timer();
  const std::string stamp = form.context().stamp;
  EXPECT_EQ(Since(before), std::vector<std::string>{stamp + kRun + "Tool=>Renamed=C:\\tool.exe"});
  form.Timer4Timer();
  EXPECT_EQ(Since(before).size(), 1u);
}

TEST_F(ControlsTest, Timer5ReportsAChangeAndTimer3MakesItSkipOneTick) {
  Run().WriteString("Tool", "one");
  TForm1& form = Start();
  form.Timer1Timer();
  form.Timer5Timer();  // takes the old state
  Run().WriteString("Tool", "two");
  form.Timer5Timer();
  const std::string stamp = form.context().stamp;
  EXPECT_TRUE(Listed(stamp + " Value Changed " + kRun + "Tool : one=> two"));
  form.Timer3Timer();
  Run().WriteString("Tool", "three");
  const size_t before = Changes().size();
  form.Timer5Timer();  // skipped: the old state is taken afresh, each value keeping its own text
  EXPECT_EQ(Since(before), std::vector<std::string>{});
  form.Timer5Timer();  // the change made around the reset is not lost
  EXPECT_EQ(Since(before),
            std::vector<std::string>{stamp + " Value Changed " + kRun + "Tool : two=> three"});
}

TEST_F(ControlsTest, TheShippedVirusBaseMarksTheHarmlessTestValue) {
  std::filesystem::copy_file(std::string(VANTOREL_BIN_DIR) + "/vbase.rdb",
                             program_dir_ + "/vbase.rdb");
  TForm1& form = Start();
  ASSERT_GT(form.virus_base().count(), 1u);
  Run().WriteString("Harmless", "C:\\vantorel-harmless-test.exe");
  form.Timer1Timer();
  const std::vector<std::string> lines = Changes();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            form.context().stamp + "Added " + kRun + "Harmless=C:\\vantorel-harmless-test.exe");
  EXPECT_EQ(lines.back(), "May be a virus! Vantorel harmless test mark");
}

TEST_F(ControlsTest, ASecondStartUpRebuildsTheTableAndReloadsTheFiles) {
  TForm1& form = Start();
  const uint64_t generation = form.table().build_generation();
  EXPECT_EQ(form.table().slot_count(), 11);
  EXPECT_EQ(form.virus_base().count(), 0u);
  TRegistry later(machine_->store());
  later.SetRootKey(Root::kLocalMachine);
  ASSERT_TRUE(later.OpenKey("\\Software\\Later", true));
  later.WriteString("Before", "b");
  std::ofstream(program_dir_ + "/adk.vkl", std::ios::binary) << "HKLM\r\n\\Software\\Later\r\n";
  std::ofstream(program_dir_ + "/vbase.rdb", std::ios::binary) << "Later.A\r\nlater.exe\r\n";
  form.FormCreate();
  EXPECT_NE(form.table().build_generation(), generation);
  ASSERT_EQ(form.table().slot_count(), 12);
  EXPECT_EQ(form.virus_base().count(), 1u);
  // The new table's first snapshot holds "Before"; what comes after it is reported and marked.
  const size_t before = Changes().size();
  form.Timer1Timer();
  EXPECT_EQ(Since(before), std::vector<std::string>{});
  later.WriteString("After", "C:\\later.exe");
  form.Timer1Timer();
  EXPECT_EQ(Since(before),
            (std::vector<std::string>{
                form.context().stamp + "Added HKLM\\Software\\Later\\After=C:\\later.exe",
                "May be a virus! Later.A"}));
}

TEST_F(ControlsTest, AnotherProcessRenamesAValueAndTheHarmlessValueIsMarked) {
  std::filesystem::copy_file(std::string(VANTOREL_BIN_DIR) + "/vbase.rdb",
                             program_dir_ + "/vbase.rdb");
  Store("RNC", "1");
  TForm1& form = Start();
  ASSERT_TRUE(form.Timer4->isActive());  // rename control on
  auto vreg = [&](std::vector<std::string> args) {
    args.insert(args.begin(), std::string(VANTOREL_BIN_DIR) + "/vreg");
    const ProcessResult run = RunProcess(args, {{"VANTOREL_MACHINE", dir_.File("machine")}});
    EXPECT_EQ(run.exit_code, 0) << run.out;
  };
  const std::string key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  vreg({"add", key, "/v", "Test", "/d", "C:\\vantorel-harmless-test.exe", "/f"});
  form.Timer1Timer();
  form.Timer4Timer();
  EXPECT_EQ(Changes().back(), "May be a virus! Vantorel harmless test mark");
  const size_t before = Changes().size();
  vreg({"rename", key, "/v", "Test", "/n", "Renamed"});
  form.Timer1Timer();  // counts stay: nothing for the addition scan
  form.Timer4Timer();
  EXPECT_EQ(Since(before),
            std::vector<std::string>{form.context().stamp + kRun +
                                     "Test=>Renamed=C:\\vantorel-harmless-test.exe"});
}

// Every line of the Changes list reaches the journal with its cause: a string change, a rename
// and the removal of an incorrect value are each in the journal file as in the list.
TEST_F(ControlsTest, ChangesRenamesAndRemovalsReachTheJournalAsTheListHasThem) {
  Run().WriteString("Tool", "one");
  Run().WriteString("Old", "x");
  TForm1& form = Start();
  form.Timer1Timer();
  form.Timer4Timer();
  form.Timer5Timer();
  const size_t before = Changes().size();
  Run().WriteString("Tool", "two");
  form.Timer5Timer();
  ASSERT_TRUE(machine_->store().RenameValue(Run().CurrentKeyId(), "Old", "New").ok());
  form.Timer4Timer();
  Run().WriteString("Gone", "C:\\gone.exe");
  form.Timer1Timer();
  form.Timer5Timer();
  const std::vector<std::string> lines = Since(before);
  const std::string stamp = form.context().stamp;
  const std::string removed =
      stamp + "Incorrect value found - FIXED! " + kRun + "Gone=C:\\gone.exe";
  for (const std::string& line : {stamp + " Value Changed " + kRun + "Tool : one=> two",
                                  stamp + kRun + "Old=>New=x", removed}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  std::ifstream in(form.monitor().JournalPath(), std::ios::binary);
  const std::string journal((std::istreambuf_iterator<char>(in)), {});
  for (const std::string& line : lines) {
    EXPECT_NE(journal.find(line + "\r\n"), std::string::npos) << line << "\n" << journal;
  }
}

}  // namespace
}  // namespace vantorel
