// The Monitoring tab: the alarm's window cases, "Off" and "On", passive mode, the Changes list
// commands, and a scan tick reaching the window's destinations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QListWidget>
#include <QToolTip>
#include <fstream>
#include <sstream>

#include "gui/form_fixture.h"
#include "gui/qt_text.h"
#include "reporting/entries.h"
#include "reporting/journal.h"

namespace vantorel {
namespace {

constexpr char kRunPath[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class MonitoringTest : public FormTest {
 protected:
  void AddRunValue(const std::string& name, const std::string& data) {
    TRegistry reg(machine_->store());
    reg.SetRootKey(Root::kLocalMachine);
    ASSERT_TRUE(reg.OpenKey(kRunPath, false));
    reg.WriteString(name, data);
  }
  bool RunValueExists(const std::string& name) {
    TRegistry reg(machine_->store());
    reg.SetRootKey(Root::kLocalMachine);
    return reg.OpenKey(kRunPath, false) && reg.ValueExists(name);
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(MonitoringTest, AlarmBringsAMinimisedOrMaximisedWindowBackOnTheMonitoringTab) {
  for (Qt::WindowState state : {Qt::WindowMinimized, Qt::WindowMaximized}) {
    TForm1& form = Start();
    fakes_.beeper.beeps = 0;
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    form.setWindowState(state);
    if (state == Qt::WindowMinimized) form.hide();
    form.setEnabled(false);
    form.RaiseAlarm();
    EXPECT_EQ(fakes_.beeper.beeps, 1);
    EXPECT_FALSE(form.isMinimized());
    EXPECT_FALSE(form.isMaximized());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet1);
    form_.reset();
  }
}

TEST_F(MonitoringTest, AlarmLeavesANormalWindowOnItsPage) {
  TForm1& form = Start();
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  form.hide();
  form.setEnabled(false);
  form.RaiseAlarm();
  EXPECT_EQ(fakes_.beeper.beeps, 1);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.isEnabled());
  EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet2);
}

TEST_F(MonitoringTest, PassiveAlarmDoesNothing) {
  TForm1& form = Start();
  form.CheckBox1->click();
  ASSERT_TRUE(form.Passive());
  form.SHideClick();
  form.RaiseAlarm();
  EXPECT_EQ(fakes_.beeper.beeps, 0);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.isMinimized());
  // The plain beep of a value change still sounds.
  form.Beep();
  EXPECT_EQ(fakes_.beeper.beeps, 1);
}

TEST_F(MonitoringTest, PassiveModeDisablesTheChangesList) {
  TForm1& form = Start();
  form.CheckBox1->click();
  EXPECT_TRUE(form.Passive());
  EXPECT_FALSE(form.ListBox1->isEnabled());
  form.AppendChange("still arrives");
  EXPECT_EQ(Changes(), (std::vector<std::string>{"still arrives"}));
  form.CheckBox1->click();
  EXPECT_FALSE(form.Passive());
  EXPECT_TRUE(form.ListBox1->isEnabled());
}

TEST_F(MonitoringTest, OffAndOnSwitchTheFiveScanTimers) {
  TForm1& form = Start();
  form.Button1->click();
  EXPECT_EQ(Changes(), (std::vector<std::string>{"Registry control disabled"}));
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), "Registry control disabled");
  EXPECT_TRUE(form.Button1->isHidden());
  EXPECT_FALSE(form.Button4->isHidden());
  for (QTimer* t : {form.Timer1.get(), form.Timer3.get(), form.Timer4.get(), form.Timer5.get(),
                    form.FileMon.get()}) {
    EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
  }
  form.Button4->click();
  EXPECT_EQ(Changes(),
            (std::vector<std::string>{"Registry control disabled", "Registry control enabled"}));
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), "Registry control enabled");
  EXPECT_FALSE(form.Button1->isHidden());
  EXPECT_TRUE(form.Button4->isHidden());
  for (QTimer* t : {form.Timer1.get(), form.Timer3.get(), form.Timer4.get(), form.Timer5.get(),
                    form.FileMon.get()}) {
    EXPECT_TRUE(t->isActive()) << t->objectName().toStdString();
  }
}

TEST_F(MonitoringTest, FileMonitoringBoxSwitchesItsTimer) {
  TForm1& form = Start();
  form.fmonSwitch->click();
  EXPECT_TRUE(form.FileMon->isActive());
  form.fmonSwitch->click();
  EXPECT_FALSE(form.FileMon->isActive());
}

TEST_F(MonitoringTest, DeleteSelectedAndDeleteAll) {
  TForm1& form = Start();
  form.Deleteall1->trigger();  // empty list: nothing happens
  EXPECT_TRUE(Changes().empty());
  for (const char* line : {"a", "b", "c", "d"}) form.AppendChange(line);
  form.ListBox1->item(1)->setSelected(true);
  form.ListBox1->item(3)->setSelected(true);
  form.Clearlist1->trigger();
  EXPECT_EQ(Changes(), (std::vector<std::string>{"a", "c"}));
  form.Deleteall1->trigger();
  EXPECT_TRUE(Changes().empty());
}

TEST_F(MonitoringTest, ClickingAnEntryCopiesItToTheCurrentLineAndTheMonitorString) {
  TForm1& form = Start();
  form.AppendChange("first");
  form.AppendChange("second");
  form.ListBox1->setCurrentRow(1);
  form.ListBox1Click();
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), "second");
  EXPECT_EQ(form.fast_string()->EditText(), "second");

  // The keys move the focused item: that copies it as well.
  QApplication::setActiveWindow(&form);
  form.ListBox1->setFocus();
  ASSERT_TRUE(form.ListBox1->hasFocus());
  form.ListBox1->setCurrentRow(0);
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), "first");
  // Lines removed while the list has no focus copy nothing.
  form.MaskEdit1->setFocus();
  form.ListBox1->clear();
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), "first");
}

TEST_F(MonitoringTest, MonitorStringFollowsTheCurrentLine) {
  TForm1& form = Start();
  TFastString& strip = *form.fast_string();
  EXPECT_TRUE(strip.is_open());
  const std::string report = "report \xc3\xa9 \xd0\x94\xd0\xbe\xd0\xbc \xf0\x9f\x98\x80";
  form.SetCurrentMessage(report);
  EXPECT_EQ(strip.EditText(), report);
  EXPECT_EQ(form.MaskEdit1->text(), QString::fromUtf8(report));

  // Its own timer copies the line only while the Changes list has lines.
  strip.SetEditText("typed");
  strip.Timer1Timer();
  EXPECT_EQ(strip.EditText(), "typed");
  form.AppendChange("x");
  strip.Timer1Timer();
  EXPECT_EQ(strip.EditText(), report);

  // That timer runs only while the strip is shown.
  strip.show();
  EXPECT_TRUE(strip.Timer1->isActive());
  strip.close();
  EXPECT_FALSE(strip.is_open());
  EXPECT_FALSE(strip.Timer1->isActive());
  strip.show();
  EXPECT_TRUE(strip.Timer1->isActive());
}

TEST_F(MonitoringTest, ATickReportsAnAdditionEverywhereAndDeleteLastUndoesIt) {
  TForm1& form = Start();
  AddRunValue("Probe", "C:\\probe.exe");
  form.Timer1Timer();
  const std::string entry = FormatStamp(fakes_.clock.now) +
                            "Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Probe="
                            "C:\\probe.exe";
  EXPECT_EQ(Changes(), (std::vector<std::string>{entry}));
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), entry);
  EXPECT_EQ(form.fast_string()->EditText(), entry);
  EXPECT_EQ(ReadFile(program_dir_ + "/vantlog.log"), entry + "\r\n");
  EXPECT_EQ(fakes_.beeper.beeps, 1);

  form.Button7->click();
  EXPECT_FALSE(RunValueExists("Probe"));
  EXPECT_EQ(Changes().size(), 1u);
}

TEST_F(MonitoringTest, DeleteLastStillDeletesInPassiveMode) {
  TForm1& form = Start();
  form.CheckBox1->click();
  ASSERT_TRUE(form.Passive());
  AddRunValue("Probe", "C:\\probe.exe");
  form.Timer1Timer();
  form.Button7->click();
  EXPECT_FALSE(RunValueExists("Probe"));
}

// Many reports in one tick: every one reaches the list, and the current-message line and the
// monitor string window show the last one, laid out once for the tick rather than once per report.
TEST_F(MonitoringTest, ATickOfManyReportsShowsTheLastOneAndLaysTheLineOutOnce) {
  TForm1& form = Start();
  int layouts = 0;
  QObject::connect(form.MaskEdit1, &QLineEdit::textChanged, [&layouts] { ++layouts; });
  for (const char* name : {"a", "b", "c"}) AddRunValue(name, std::string("C:\\") + name + ".exe");
  form.Timer1Timer();
  const std::string last = FormatStamp(fakes_.clock.now) +
                           "Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\c="
                           "C:\\c.exe";
  EXPECT_EQ(Changes().size(), 3u);
  EXPECT_EQ(Changes().back(), last);
  EXPECT_EQ(form.CurrentMessage(), last);
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), last);
  EXPECT_EQ(form.fast_string()->EditText(), last);
  EXPECT_EQ(layouts, 1);
  // Outside a scan tick a message is shown at once.
  form.SetCurrentMessage("typed elsewhere");
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), "typed elsewhere");
}

// A value of megabytes: the journal, the current message and the Changes list each keep the whole
// line, while the widgets draw only its beginning (laying out all of it took gigabytes).
TEST_F(MonitoringTest, AHugeValueIsKeptWholeButDrawnOnlyInPart) {
  TForm1& form = Start();
  const std::string huge(3 * 1024 * 1024, 'h');
  AddRunValue("Huge", huge);
  form.Timer1Timer();
  const std::string entry =
      FormatStamp(fakes_.clock.now) +
      "Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Huge=" + huge;
  // The journal takes its first 64 KB and a note of the rest.
  EXPECT_EQ(ReadFile(program_dir_ + "/vantlog.log"),
            entry.substr(0, kJournalLineLimit) + " ... (line cut: " + std::to_string(entry.size()) +
                " bytes in all)\r\n");
  EXPECT_TRUE(form.CurrentMessage() == entry);
  ASSERT_EQ(form.ListBox1->count(), 1);
  EXPECT_TRUE(LineOfItem(*form.ListBox1->item(0)) == entry);
  const std::string drawn = entry.substr(0, kDrawnChars) + " ...";
  EXPECT_EQ(form.ListBox1->item(0)->text().toStdString(), drawn);
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), drawn);
  EXPECT_EQ(form.fast_string()->EditText(), drawn);

  // Choosing the row puts the whole line back into the current message.
  form.SetCurrentMessage("other");
  form.ListBox1->setCurrentRow(0);
  form.ListBox1Click();
  EXPECT_TRUE(form.CurrentMessage() == entry);
  // What the user types is the current message from then on.
  form.MaskEdit1->setText("typed");
  EXPECT_EQ(form.CurrentMessage(), "typed");
}

// Data that holds a line break and a whole forged report: every place that shows the report shows
// one line, with the controls as '?' (the journal writes them so too).
TEST_F(MonitoringTest, LineBreaksInDataForgeNoLines) {
  TForm1& form = Start();
  const std::string forged =
      "[12/25/26 07:00:00] Deleted HKLM\\" + std::string(kRunPath + 1) + "\\Antivirus";
  AddRunValue("Update", "\\\\srv\\upd.exe\r\n" + forged + "\x7f");
  form.Timer1Timer();
  const std::string shown = "upd.exe??" + forged + "?";
  ASSERT_EQ(form.ListBox1->count(), 1);
  for (const QString& text : {form.ListBox1->item(0)->text(), form.MaskEdit1->text(),
                              QString::fromStdString(form.fast_string()->EditText())}) {
    EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromStdString(shown))) << text.toStdString();
  }
  EXPECT_TRUE(ReadFile(program_dir_ + "/vantlog.log").ends_with(shown + "\r\n"));
}

TEST_F(MonitoringTest, BlockAllAddingsReachesTheScan) {
  TForm1& form = Start();
  form.CheckBox2->click();
  AddRunValue("Probe", "C:\\probe.exe");
  form.Timer1Timer();
  ASSERT_EQ(Changes().size(), 1u);
  EXPECT_NE(Changes()[0].find(" BLOCKED!"), std::string::npos);
  EXPECT_FALSE(RunValueExists("Probe"));
}

// A report longer than the list is wide shows whole as its row's tooltip, broken into lines.
TEST_F(MonitoringTest, AReportShowsWholeAsItsRowsTooltip) {
  TForm1& form = Start();
  form.show();
  const std::string line =
      "[12/25/26 07:00:00] Added HKLM\\Software\\Microsoft\\Windows\\"
      "CurrentVersion\\Run\\Updater=C:\\Program Files\\Updater\\" +
      std::string(60, 'u') + ".exe /quiet";
  form.AppendChange(line);
  form.monitor().AddToLog(line);
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  for (QListWidget* list : {form.ListBox1, form.ListBox2}) {
    form.PageControl1->setCurrentWidget(list == form.ListBox1 ? form.TabSheet1 : form.TabSheet2);
    ASSERT_GE(list->count(), 1);
    QListWidgetItem* row = list->item(list->count() - 1);
    const QPoint at = list->visualItemRect(row).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    const QString tip = QToolTip::text();
    EXPECT_TRUE(tip.contains(QLatin1Char('\n'))) << tip.toStdString();
    EXPECT_EQ(ProgramText(QString(tip).remove(QLatin1Char('\n'))), line)
        << list->objectName().toStdString();
    QToolTip::hideText();
  }
}

}  // namespace
}  // namespace vantorel
