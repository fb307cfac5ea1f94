// Starting the antivirus program, the registry editor and the Internet links from the main window,
// the tray menu and the options window, and what the user is told when nothing could be started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "gui/form_fixture.h"
#include "platform/posix/posix_services.h"

namespace vantorel {
namespace {

class OutsideToolsTest : public FormTest {
 protected:
  // A program file the options window accepts as the antivirus path.
  std::string Scanner() {
    const std::string file = dir_.File("scan");
    std::ofstream(file) << "#!/bin/sh\n";
    chmod(file.c_str(), 0755);
    return file;
  }
};

TEST_F(OutsideToolsTest, BothAntivirusCommandsStartThePathSetInTheOptions) {
  TForm1& form = Start();
  const std::string scanner = Scanner();
  form.options()->AVirEdit->setText(QString::fromStdString(scanner));
  form.options()->AVirBut->click();
  form.Antivirus->click();
  form.Antiviruscheck1->trigger();
  form.options()->AntivirusButton->click();
  EXPECT_EQ(fakes_.shell.opened, (std::vector<std::string>(3, scanner)));
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
}

TEST_F(OutsideToolsTest, WithoutAnAntivirusPathTheUserIsToldWhereToSetIt) {
  Store("Antivirus", "/opt/scanner/scan");
  TForm1& form = Start();
  form.Antivirus->click();
  EXPECT_EQ(fakes_.shell.opened, (std::vector<std::string>{"/opt/scanner/scan"}));

  form.options()->AVirEdit->clear();
  form.options()->AVirBut->click();
  form.Antivirus->click();
  form.Antiviruscheck1->trigger();
  EXPECT_EQ(fakes_.shell.opened.size(), 1u);
  EXPECT_EQ(fakes_.dialogs.errors,
            std::vector<std::string>(
                2,
                "No antivirus program is set: choose one on the \"Security\" page of the "
                "options."));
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
  EXPECT_NE(fakes_.dialogs.errors[0].find("was not found"), std::string::npos)
      << fakes_.dialogs.errors[0];
}

TEST_F(OutsideToolsTest, WhatTheShellCouldNotStartIsSaid) {
  fakes_.shell.answer = {SaidCase::kNoSuchFile, {"x"}};
  TForm1& form = Start();
  form.SetAntivirusPath("x");
  form.Antivirus->click();
  form.options()->Button3->click();  // "Updates"
  form.REdit->click();
  EXPECT_EQ(fakes_.dialogs.errors,
            std::vector<std::string>(3, "'x' cannot be opened: there is no such program or file."));
}

TEST_F(OutsideToolsTest, DeleteLastWithNothingToDeleteSaysSo) {
  TForm1& form = Start();
  form.Button7->click();
  EXPECT_EQ(fakes_.dialogs.errors,
            (std::vector<std::string>{
                "Nothing was deleted: no value added since the last start-up is left to delete."}));
}

// The real shell on this system: a missing file, a missing opener and a missing editor are each
// answered with a sentence, and another program's "regedit" on the PATH is never started.
class DesktopShellTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    std::filesystem::create_directories(dir_.File("path"));
    std::filesystem::create_directories(dir_.File("tools"));
    setenv("PATH", dir_.File("path").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }
  void PutProgram(const std::string& file) {
    std::ofstream(file) << "#!/bin/sh\nexit 0\n";
    chmod(file.c_str(), 0755);
  }

  TempDir dir_;
  std::string saved_path_;
};

TEST_F(DesktopShellTest, EachFailureIsSaid) {
  DesktopShell desktop({dir_.File("tools")});
  // What the window says of each answer.
  struct Sayer {
    DesktopShell& shell;
    std::string Open(const std::string& target) {
      return WindowTexts::English().Say(shell.Open(target));
    }
    std::string OpenOwnProgram(const std::string& name, const std::string& argument) {
      return WindowTexts::English().Say(shell.OpenOwnProgram(name, argument));
    }
  } shell{desktop};
  EXPECT_EQ(shell.Open(dir_.File("no-such-scanner")),
            "'" + dir_.File("no-such-scanner") +
                "' cannot be opened: there is no such program or "
                "file.");
  EXPECT_EQ(shell.Open("  "), "Nothing to open: no program is set.");
  EXPECT_NE(shell.Open("https://example.invalid/").find("xdg-open"), std::string::npos);

  // Wine's (or anyone's) regedit on the PATH edits another registry: it is not the program's.
  PutProgram(dir_.File("path/regedit"));
  EXPECT_NE(shell.OpenOwnProgram("regedit.exe", "")
                .find("was not found (looked in " + dir_.File("tools")),
            std::string::npos);
  PutProgram(dir_.File("tools/regedit"));
  EXPECT_EQ(shell.OpenOwnProgram("regedit.exe", ""), "");
}

TEST_F(DesktopShellTest, TheOwnProgramGetsItsArgumentAsOneWord) {
  DesktopShell shell({dir_.File("tools")});
  const std::string out = dir_.File("argv.txt");
  {
    std::ofstream(dir_.File("tools/regedit"))
        << "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s|' \"$#\" \"$@\" > '" << out << ".part'\nmv '"
        << out << ".part' '" << out << "'\n";
  }
  chmod(dir_.File("tools/regedit").c_str(), 0755);
  const std::string key = "HKEY_CURRENT_USER\\Software\\A key; with $(blanks) \"and\" quotes";
  ASSERT_TRUE(shell.OpenOwnProgram("regedit.exe", key).empty());
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(out);
  std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "1|" + key + "|");
}

}  // namespace
}  // namespace vantorel
