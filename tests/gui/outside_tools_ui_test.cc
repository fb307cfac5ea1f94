// Starting the antivirus program and the registry editor from the main window, the tray menu and
// the options window's hidden "Applications" page.
#include <gtest/gtest.h>

#include "gui/form_fixture.h"
#include "platform/posix/posix_services.h"

namespace vantorel {
namespace {

class OutsideToolsTest : public FormTest {};

TEST_F(OutsideToolsTest, BothAntivirusCommandsStartThePathSetInTheOptions) {
  TForm1& form = Start();
  form.options()->AVirEdit->setText("/opt/scanner/scan");
  form.options()->AVirBut->click();
  form.Antivirus->click();
  form.Antiviruscheck1->trigger();
  form.options()->AntivirusButton->click();
  EXPECT_EQ(fakes_.shell.opened, (std::vector<std::string>(3, "/opt/scanner/scan")));
}

TEST_F(OutsideToolsTest, StoredPathIsUsedFromTheStartAndAnEmptyOneStartsNothing) {
  Store("Antivirus", "/opt/scanner/scan");
  TForm1& form = Start();
  form.Antivirus->click();
  EXPECT_EQ(fakes_.shell.opened, (std::vector<std::string>{"/opt/scanner/scan"}));

  // "OK" with an empty field empties the path: nothing is handed to the shell, nothing is shown.
  form.options()->AVirEdit->clear();
  form.options()->AVirBut->click();
  form.Antivirus->click();
  form.Antiviruscheck1->trigger();
  EXPECT_EQ(fakes_.shell.opened.size(), 1u);
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
}

TEST_F(OutsideToolsTest, RegistryEditorIsOnlyTheProgramsOwn) {
  TForm1& form = Start();
  form.REdit->click();
  form.options()->RegEditButton->click();
  EXPECT_EQ(fakes_.shell.opened, (std::vector<std::string>{"regedit.exe", "regedit.exe"}));
  EXPECT_TRUE(fakes_.dialogs.errors.empty());

  // Missing beside the program, it is said, and no other editor is tried.
  fakes_.shell.own_programs_found = false;
  fakes_.shell.opened.clear();
  form.REdit->click();
  EXPECT_EQ(fakes_.shell.opened, std::vector<std::string>{"regedit.exe"});
  ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
  EXPECT_NE(fakes_.dialogs.errors[0].find("registry editor (regedit) was not found"),
            std::string::npos)
      << fakes_.dialogs.errors[0];
}

// A path that names nothing: the real shell starts nothing and the program reports nothing.
TEST_F(OutsideToolsTest, PathThatNamesNothingStartsNothingAndShowsNothing) {
  DesktopShell shell;
  Services services = fakes_.services();
  services.shell = &shell;
  form_ = std::make_unique<TForm1>(*machine_, services);
  form_->SetAntivirusPath(program_dir_ + "/no-such-scanner");
  form_->Antivirus->click();
  EXPECT_EQ(PlanOpen(program_dir_ + "/no-such-scanner", {}, "").kind, OpenPlan::kNothing);
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  EXPECT_TRUE(Changes().empty());
}

}  // namespace
}  // namespace vantorel
