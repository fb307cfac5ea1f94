// The Journal tab and the journal as the window writes it: the view, "Clear LOG", "Print LOG",
// the page change, and a journal that cannot be written.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>
#include <sstream>

#include "gui/form_fixture.h"

namespace vantorel {
namespace {

// Drives the main window against a real journal file in a per-test program folder and compares the
// two places where its lines show up: the file itself and the rows of ListBox2. Tests put the
// file, stored settings or fake answers in place, call Start() to build the window, then click
// buttons, change pages or run a scan tick by hand. Dialogs and printing go to fakes that record
// what they were given, so messages can be compared word for word. The helpers handle the file as
// raw bytes, because the line endings are part of what is checked.
class JournalTabTest : public FormTest {
 protected:
  std::string LogPath() const { return program_dir_ + "/vantlog.log"; }
  // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
  // content is on disk before the next click reads it.
  void WriteLog(const std::string& content) {
    std::ofstream(LogPath(), std::ios::binary) << content;
  }
  // Gives "" for a missing file as well as for an empty one, so tests that care about the
  // difference also check std::filesystem::exists.
  std::string ReadLog() {
    std::ifstream in(LogPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reads form_, so Start() must have run first.
  std::vector<std::string> View() const {
    std::vector<std::string> lines;
    for (int i = 0; i < form_->ListBox2->count(); ++i) {
      lines.push_back(form_->ListBox2->item(i)->text().toStdString());
    }
    return lines;
  }
};

TEST_F(JournalTabTest, ShowingTheTabLoadsTheViewWithoutBlankLines) {
  // Four lines: "a", an empty one, one of two spaces and "b" ended by a bare LF. Only "a" and "b"
  // reach the view, so blank includes whitespace and both line endings count.
  WriteLog("a\r\n\r\n  \r\nb\n");
  TForm1& form = Start();
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  EXPECT_TRUE(form.ListBox2->isVisibleTo(&form));
  EXPECT_TRUE(form.ListBox2->isEnabled());
  EXPECT_EQ(View(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(form.MaskEdit1->isEnabled());

  WriteLog("c\r\n");
  // The button reloads instead of appending: the earlier "a" and "b" are gone and only "c"
  // remains.
  form.Button21->click();
  EXPECT_EQ(View(), (std::vector<std::string>{"c"}));
}

// The Keys list of the options window stays usable whatever tab the main window shows (it used to
// stay greyed after one visit to the Journal tab until "Passive Mode" was checked).
TEST_F(JournalTabTest, PageChangeLeavesTheKeyListAsItIs) {
  TForm1& form = Start();
  QListWidget* keys = form.options()->KeyList;
  ASSERT_TRUE(keys->isEnabled());
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  EXPECT_FALSE(form.MaskEdit1->isEnabled());
  form.PageControl1->setCurrentWidget(form.TabSheet1);
  EXPECT_TRUE(form.MaskEdit1->isEnabled());
  EXPECT_FALSE(form.ListBox2->isEnabled());
  EXPECT_TRUE(keys->isEnabled());
}

TEST_F(JournalTabTest, ClearLogAsksFirstAndARefusalKeepsEveryLine) {
  WriteLog("a\r\nb\r\n");
  fakes_.dialogs.confirm_answer = false;
  TForm1& form = Start();
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  form.Button22->click();
  ASSERT_EQ(fakes_.dialogs.confirms.size(), 1u);
  // The question must name the full path, so the user sees which file would be emptied.
  EXPECT_NE(fakes_.dialogs.confirms[0].find(LogPath()), std::string::npos);
  EXPECT_EQ(ReadLog(), "a\r\nb\r\n");
  EXPECT_EQ(View(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(JournalTabTest, ClearLogOnAMissingJournalShowsFileNotFound) {
  TForm1& form = Start();
  form.Button22->click();
  EXPECT_EQ(fakes_.dialogs.errors, (std::vector<std::string>{"File not found"}));
  // The failed command must not create the file it did not find.
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(JournalTabTest, ClearLogOnAnEmptyJournalDoesNothing) {
  WriteLog("");
  TForm1& form = Start();
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  // This row is not in the file, so a reload or a clearing of the view would remove it. Its
  // survival shows that the command left the view alone.
  form.ListBox2->addItem("kept");
  form.Button22->click();
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  EXPECT_EQ(View(), (std::vector<std::string>{"kept"}));
  EXPECT_TRUE(std::filesystem::exists(LogPath()));
}

TEST_F(JournalTabTest, ClearLogEmptiesTheJournalAndTheView) {
  WriteLog("a\r\nb\r\n");
  TForm1& form = Start();
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  form.Button22->click();
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  EXPECT_TRUE(View().empty());
  EXPECT_EQ(ReadLog(), "");
}

TEST_F(JournalTabTest, PrintLogPrintsBlankLinesAndAppendsThemToTheView) {
  WriteLog("a\r\n\r\nb\r\n");
  TForm1& form = Start();
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  form.Button23->click();
  EXPECT_EQ(fakes_.printer.printed, (std::vector<std::string>{"a", "", "b"}));
  // Showing the tab loaded "a" and "b" without the blank line; printing then appended its own
  // three lines, blank one included, which gives 2 + 3 = 5 rows.
  EXPECT_EQ(View(), (std::vector<std::string>{"a", "b", "a", "", "b"}));
}

TEST_F(JournalTabTest, PrintLogWithoutAJournalPrintsNothingAndSaysSo) {
  TForm1& form = Start();
  form.Button23->click();
  // The first click met no file, this one prepares an empty file. Both cases give the same
  // message, hence the two equal strings expected below.
  WriteLog("");
  form.Button23->click();
  EXPECT_TRUE(fakes_.printer.printed.empty());
  EXPECT_EQ(fakes_.dialogs.errors, std::vector<std::string>(2, "The journal " + LogPath() +
                                                                   " is empty: nothing to print."));
  EXPECT_EQ(form.ListBox2->count(), 0);
}

TEST_F(JournalTabTest, ViewLogOnAMissingJournalSaysSo) {
  TForm1& form = Start();
  form.Button21->click();
  EXPECT_EQ(fakes_.dialogs.errors,
            (std::vector<std::string>{"The journal " + LogPath() +
                                      " holds nothing yet: no report has been written to it."}));
  WriteLog("a\r\n");
  form.Button21->click();
  // Still the one error from the first click: the second found a line and added no message.
  EXPECT_EQ(fakes_.dialogs.errors.size(), 1u);
  EXPECT_EQ(View(), (std::vector<std::string>{"a"}));
}

TEST_F(JournalTabTest, WhatThePrinterDidIsSaid) {
  WriteLog("a\r\n");
  fakes_.printer.answer = {SaidCase::kPrintCommandRefused, {}};
  TForm1& form = Start();
  form.Button23->click();
  EXPECT_EQ(fakes_.dialogs.errors,
            (std::vector<std::string>{
                "The journal was not printed: lp refused it (is a default printer set up?)."}));
  // The tab was never shown, so this row comes from the print command itself, which fills the view
  // even when lp refuses the job.
  EXPECT_EQ(View(), (std::vector<std::string>{"a"}));
}

TEST_F(JournalTabTest, TheJournalLivesInTheStoredProgramFolder) {
  const std::string folder = dir_.File("folder") + "/";
  std::filesystem::create_directories(folder);
  // Stored before Start() so that the window already finds the folder when it is built. The value
  // ends in a slash, like the folder name it is later compared with.
  Store("Path", folder);
  TForm1& form = Start();
  form.monitor().AddToLog("entry");
  std::ifstream in(folder + "vantlog.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "entry\r\n");
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(JournalTabTest, AStoredProgramFolderThatIsGoneSendsTheJournalToTheStateFolder) {
  // The folder is never created, which is what makes the journal fall back to the state folder.
  Store("Path", dir_.File("gone") + "/");
  TForm1& form = Start();
  const std::string fallback = dir_.File("state") + "/vantorel/vantlog.log";
  EXPECT_EQ(form.JournalPath(), fallback);
  form.monitor().AddToLog("entry");
  // No event loop runs in the test, so posted events are delivered by hand before the results are
  // checked.
  QCoreApplication::sendPostedEvents();
  std::ifstream in(fallback, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "entry\r\n");
  // Falling back is not a write failure, so the Changes list gets no notice.
  EXPECT_TRUE(Changes().empty());
  // The Journal tab shows the journal where it is.
  form.Button21Click();
  // An assertion, because item(0) would be null on an empty list and the next line dereferences
  // it.
  ASSERT_EQ(form.ListBox2->count(), 1);
  EXPECT_EQ(form.ListBox2->item(0)->text(), "entry");
}

TEST_F(JournalTabTest, AJournalThatCannotBeWrittenIsReportedOnceAndLosesNoChange) {
  std::filesystem::create_directory(LogPath());  // a folder where the file should be
  TForm1& form = Start();
  TRegistry run(machine_->store());
  run.SetRootKey(Root::kLocalMachine);
  ASSERT_TRUE(run.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false));
  // Each value gets its own tick, so the journal fails three times. Three entries and a single
  // notice make the four lines expected below, in the order One, notice, Two, Three.
  for (const char* name : {"One", "Two", "Three"}) {
    run.WriteString(name, "C:\\x.exe");
    form.Timer1Timer();
  }
  // The Changes list holds every entry, and the notice once, right after the tick that met it.
  const std::vector<std::string> changes = Changes();
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_NE(changes[0].find("\\Run\\One="), std::string::npos);
  // A folder in the journal's place is named with the system's words, not an error number.
  EXPECT_EQ(
      changes[1].rfind("Journal not written: Is a directory: vantlog.log; its lines go to ", 0), 0u)
      << changes[1];
  EXPECT_NE(changes[2].find("\\Run\\Two="), std::string::npos);
  EXPECT_NE(changes[3].find("\\Run\\Three="), std::string::npos);
}

// A full disk: the journal is a link to /dev/full, where every write fails with ENOSPC. The scan
// still reports everywhere else, and the notice uses the platform's text.
TEST_F(JournalTabTest, AJournalOnAFullDiskIsToldAsSuchAndTheScanGoesOn) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The link must exist before the first write, so that the journal opens normally and only the
  // writing fails.
  std::filesystem::create_symlink("/dev/full", LogPath());
  TForm1& form = Start();
  TRegistry run(machine_->store());
  run.SetRootKey(Root::kLocalMachine);
  ASSERT_TRUE(run.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false));
  run.WriteString("One", "C:\\x.exe");
  form.Timer1Timer();
  QCoreApplication::sendPostedEvents();
  const std::vector<std::string> changes = Changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_NE(changes[0].find("\\Run\\One="), std::string::npos);
  // rfind with position 0 can only match at the start, so this is a prefix test; the place named
  // after "go to" is left open.
  EXPECT_EQ(changes[1].rfind("Journal not written: Disk full: vantlog.log; its lines go to ", 0),
            0u)
      << changes[1];
}

TEST_F(JournalTabTest, TheJournalNoticeNeverPartsAnEntryFromItsVirusMark) {
  std::filesystem::create_directory(LogPath());
  TForm1& form = Start();
  // Marks every program as a virus, so one added value yields two lines that belong together. It
  // is set on the form's context and therefore after Start().
  form.context().virus_lookup = [](const std::string&) { return std::string("Bad"); };
  TRegistry run(machine_->store());
  run.SetRootKey(Root::kLocalMachine);
  ASSERT_TRUE(run.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false));
  run.WriteString("One", "C:\\x.exe");
  form.Timer1Timer();
  QCoreApplication::sendPostedEvents();
  const std::vector<std::string> changes = Changes();
  // Entry, mark, notice: the notice has to wait until the mark is out, or it would stand between
  // the two.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_NE(changes[0].find("\\Run\\One="), std::string::npos);
  EXPECT_EQ(changes[1], "May be a virus! Bad");
  EXPECT_EQ(changes[2].rfind("Journal not written: ", 0), 0u);
}

TEST_F(JournalTabTest, TheOpenJournalTabFollowsTheFile) {
  WriteLog("a\r\n");
  TForm1& form = Start();
  // Nothing is followed until the tab is shown, and leaving the tab ends it again.
  EXPECT_TRUE(form.FollowedJournalPaths().isEmpty());
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  EXPECT_TRUE(form.FollowedJournalPaths().contains(
      QString::fromStdString(std::filesystem::absolute(LogPath()).string())));
  WriteLog("a\r\nb\r\n");
  // Called directly instead of waiting for a file notification, so the result does not depend on
  // timing.
  form.JournalChanged();
  EXPECT_EQ(View(), (std::vector<std::string>{"a", "b"}));
  form.PageControl1->setCurrentWidget(form.TabSheet1);
  EXPECT_TRUE(form.FollowedJournalPaths().isEmpty());
}

}  // namespace
}  // namespace vantorel
