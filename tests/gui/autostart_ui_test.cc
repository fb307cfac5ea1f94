// The Autostart tab: what is in the watched keys and the INI files now, with the state of each
// entry's program; deleting (asked first), opening in the registry editor, copying, and the list
// following the scans' reports.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>

#include "engine/virus_base.h"
#include "gui/form_fixture.h"
#include "gui/qt_text.h"
#include "options/blocked_list.h"

namespace vantorel {
namespace {

// Entries are put into a temporary machine's Run key and win.ini, the main window is opened on its
// Autostart tab, and the list, the buttons and the calls recorded by the fake dialogs and shell
// are compared with what should follow. Registry values go in through connections separate from
// the window's own list, as another program's would. What is written before the tab is shown is
// listed at once; later values wait for the refresh timer or for a return to the tab.
const std::string kRunPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The location column shows the short root name; the registry editor is given HKEY_LOCAL_MACHINE
// with the same path.
const std::string kRunLocation = "HKLM\\" + kRunPath;

class AutostartTest : public FormTest {
 protected:
  void SetUp() override {
    // This goes first because it sets program_dir_ and machine_, which the lines below build their
    // paths from.
    FormTest::SetUp();
    // The program folder's virus base and blocked list, as the start-up loads them.
    std::ofstream(program_dir_ + "/" + kVirusBaseFileName) << "Trojan.Test\nevil-sig\n";
    AppendBlockedName(program_dir_ + "/" + kBlockedFileName, "bad.exe");
    // An entry's C:\tools\here.exe is this file, as drive C: is the drive_c folder of the machine.
    // No file is made for gone.exe or bad.exe, so their entries count as missing.
    const std::filesystem::path tool = machine_->folder() + "/drive_c/tools/here.exe";
    std::filesystem::create_directories(tool.parent_path());
    std::ofstream(tool) << "x";
  }

  // The key is opened without being created, so the machine must already have it. A failed
  // ASSERT_TRUE leaves this helper but not the test that called it.
  void SetRunValue(const std::string& name, const std::string& data) {
    TRegistry reg(machine_->store());
    reg.SetRootKey(Root::kLocalMachine);
    ASSERT_TRUE(reg.OpenKey("\\" + kRunPath, false));
    reg.WriteString(name, data);
  }
  bool RunValueExists(const std::string& name) {
    TRegistry reg(machine_->store());
    reg.SetRootKey(Root::kLocalMachine);
    // A key that cannot be opened counts as a missing value, because ValueExists is then not
    // asked.
    return reg.OpenKey("\\" + kRunPath, false) && reg.ValueExists(name);
  }

  // The tab shown, as the user clicks it.
  TForm1& StartOnTheTab() {
    // Start() sets form_, which Rows, Choose and Listed read, so they can be used only after it.
    TForm1& form = Start();
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    return form;
  }
  // The rows of the list, each as its five columns joined by " | ".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    QTreeWidget* list = form_->AutostartList;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QStringList columns;
      for (int c = 0; c < list->columnCount(); ++c) columns << list->topLevelItem(i)->text(c);
      rows.push_back(ProgramText(columns.join(" | ")));
    }
    return rows;
  }
  // Chooses the row whose name column is `name` in `location`.
  void Choose(const std::string& location, const std::string& name) {
    QTreeWidget* list = form_->AutostartList;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = list->topLevelItem(i);
      if (ProgramText(row->text(0)) == location && ProgramText(row->text(1)) == name) {
        list->setCurrentItem(row);
        return;
      }
    }
    // The failure is recorded but the test runs on, so a later button click would act on whatever
    // row was chosen before.
    ADD_FAILURE() << "no row " << location << " " << name;
  }
  bool Listed(const std::string& name) const {
    for (const std::string& row : Rows()) {
      // The separators on both sides make this a match of a whole column: "New1" is not found in a
      // row named "New10". The first and last columns lack one separator and cannot match.
      if (row.find(" | " + name + " | ") != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(AutostartTest, TheTabListsEachEntryWithTheStateOfItsProgram) {
  SetRunValue("Here", "C:\\tools\\here.exe /min");
  SetRunValue("Gone", "C:\\tools\\gone.exe");
  // The data contains "evil-sig", the second line of the virus base written in SetUp, and the
  // state names the line before it, "Trojan.Test". The program itself is still looked up without
  // its argument, hence "exists" as well.
  SetRunValue("Marked", "C:\\tools\\here.exe evil-sig");
  SetRunValue("Blocked", "C:\\tools\\bad.exe");
  std::ofstream(machine_->WindowsDir() + "/win.ini", std::ios::binary)
      << "[windows]\r\nload=C:\\tools\\here.exe\r\nrun=\r\n";
  TForm1& form = StartOnTheTab();
  EXPECT_EQ(ProgramText(form.PageControl1->tabText(form.PageControl1->indexOf(form.TabSheet3))),
            "Autostart");
  const std::vector<std::string> rows = Rows();
  for (const std::string& row : {
           kRunLocation + " | Here | REG_SZ | C:\\tools\\here.exe /min | exists",
           kRunLocation + " | Gone | REG_SZ | C:\\tools\\gone.exe | missing",
           kRunLocation + " | Marked | REG_SZ | C:\\tools\\here.exe evil-sig | exists, virus "
                          "Trojan.Test",
           kRunLocation + " | Blocked | REG_SZ | C:\\tools\\bad.exe | missing, blocked bad.exe",
           std::string("win.ini [windows] | load | INI line | C:\\tools\\here.exe | exists"),
       }) {
    // Rows are searched for one by one, so other entries of the machine and the order of the list
    // do not matter.
    EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
  }
  // Nothing chosen: nothing to delete, open or copy.
  EXPECT_FALSE(form.AutoDelete->isEnabled());
  EXPECT_FALSE(form.AutoEdit->isEnabled());
  EXPECT_FALSE(form.AutoCopy->isEnabled());
}

TEST_F(AutostartTest, DeleteAsksFirstAndARefusalKeepsTheValue) {
  SetRunValue("Gone", "C:\\tools\\gone.exe");
  TForm1& form = StartOnTheTab();
  Choose(kRunLocation, "Gone");
  fakes_.dialogs.confirm_answer = false;
  form.AutoDelete->click();
  // The fake keeps the question as its title and text joined by a bar; the text names the value,
  // its data and its key.
  EXPECT_EQ(fakes_.dialogs.confirms,
            std::vector<std::string>{"Delete autostart entry|Do you want to delete the value "
                                     "\"Gone\" (C:\\tools\\gone.exe) from " +
                                     kRunLocation + "?"});
  EXPECT_TRUE(RunValueExists("Gone"));
  EXPECT_TRUE(Listed("Gone"));

  // The refused row is still the chosen one, so the second click asks about the same entry without
  // another Choose.
  fakes_.dialogs.confirm_answer = true;
  form.AutoDelete->click();
  EXPECT_FALSE(RunValueExists("Gone"));
  EXPECT_FALSE(Listed("Gone"));
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
}

TEST_F(AutostartTest, DeletingAnIniLineAndAnEntryAnotherProgramTookAway) {
  const std::string win_ini = machine_->WindowsDir() + "/win.ini";
  // Binary mode here and in the reading below keeps CR LF as it is, so the comparison shows that
  // the load line goes together with its line end and the other lines stay byte for byte.
  std::ofstream(win_ini, std::ios::binary) << "[windows]\r\nload=C:\\x.exe\r\ndevice=y\r\n";
  SetRunValue("Brief", "C:\\brief.exe");
  TForm1& form = StartOnTheTab();
  fakes_.dialogs.confirm_answer = true;
  Choose("win.ini [windows]", "load");
  EXPECT_FALSE(form.AutoEdit->isEnabled());  // an INI line has no key to open
  form.AutoDelete->click();
  std::ifstream in(win_ini, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[windows]\r\ndevice=y\r\n");
  EXPECT_FALSE(Listed("load"));

  Choose(kRunLocation, "Brief");
  // The value is taken away after its row was chosen, so the list still offers it. The confirmed
  // deletion then finds nothing and has to say so in an error.
  TRegistry reg(machine_->store());
  reg.SetRootKey(Root::kLocalMachine);
  ASSERT_TRUE(reg.OpenKey("\\" + kRunPath, false));
  ASSERT_TRUE(reg.DeleteValue("Brief"));
  form.AutoDelete->click();
  EXPECT_EQ(fakes_.dialogs.errors, std::vector<std::string>{"The value \"Brief\" in " +
                                                            kRunLocation + " is no longer there."});
}

TEST_F(AutostartTest, CopyAndOpenInTheRegistryEditor) {
  SetRunValue("Here", "C:\\tools\\here.exe");
  TForm1& form = StartOnTheTab();
  Choose(kRunLocation, "Here");
  ASSERT_TRUE(form.AutoCopy->isEnabled());
  form.AutoCopy->click();
  // The copied text is the row's five columns joined by tabs, the state included.
  EXPECT_EQ(ProgramText(QGuiApplication::clipboard()->text()),
            kRunLocation + "\tHere\tREG_SZ\tC:\\tools\\here.exe\texists");

  // The whole entry is every column's tooltip, for the columns too narrow to show it.
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(ProgramText(form.AutostartList->currentItem()->toolTip(column)),
              ProgramText(QGuiApplication::clipboard()->text()))
        << column;
  }

  form.AutoEdit->click();
  EXPECT_EQ(fakes_.shell.opened,
            std::vector<std::string>{"regedit.exe HKEY_LOCAL_MACHINE\\" + kRunPath});
  // From here the fake shell reports the editor as not found, so the same click must end in an
  // error message.
  fakes_.shell.own_programs_found = false;
  form.AutoEdit->click();
  // Asserted rather than expected, because errors[0] below would be out of range on an empty list.
  ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
  EXPECT_NE(fakes_.dialogs.errors[0].find("was not found"), std::string::npos);
}

TEST_F(AutostartTest, TheListFollowsTheReportsOnceABurstIsThrough) {
  TForm1& form = StartOnTheTab();
  for (int i = 0; i < 300; ++i) SetRunValue("New" + std::to_string(i), "C:\\tools\\here.exe");
  // One scan's handler, called directly, reports all 300 values in one go. No events are processed
  // before the next checks, so the list is still the old one and the refresh is left to
  // AutostartTimer.
  form.Timer1Timer();
  ASSERT_GE(form.ListBox1->count(), 300);
  // Listed anew once, after the burst, not once per report.
  EXPECT_FALSE(Listed("New0"));
  ASSERT_TRUE(form.AutostartTimer->isActive());
  // The timer fires only while events are processed, so the loop below pumps them until the last
  // value is listed. The limit of 5000 ms turns a refresh that does not come into failed checks
  // instead of a hang.
  QElapsedTimer waited;
  waited.start();
  while (!Listed("New299") && waited.elapsed() < 5000) QApplication::processEvents();
  EXPECT_TRUE(Listed("New0"));
  EXPECT_TRUE(Listed("New299"));

  // The chosen entry stays chosen across a refresh, and coming back to the tab lists anew.
  Choose(kRunLocation, "New7");
  form.PageControl1->setCurrentWidget(form.TabSheet1);
  // Written while another tab is shown and with no scan handler called afterwards, so it is the
  // return to the tab that has to list it.
  SetRunValue("Later", "C:\\later.exe");
  form.PageControl1->setCurrentWidget(form.TabSheet3);
  EXPECT_TRUE(Listed("Later"));
  ASSERT_NE(form.AutostartList->currentItem(), nullptr);
  // The choice is compared by the name column, which holds whether or not the refresh made new row
  // items.
  EXPECT_EQ(ProgramText(form.AutostartList->currentItem()->text(1)), "New7");
}

}  // namespace
}  // namespace vantorel
