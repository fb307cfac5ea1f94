// The printer service: text goes to `lp` on the PATH as UTF-8 lines, or to the fallback file when
// there is no `lp`. A stand-in `lp` script records what it was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/posix/posix_services.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts `bin` alone on the PATH for the life of the object.
class PathOverride {
 public:
  explicit PathOverride(const std::string& bin) {
    if (const char* old = getenv("PATH")) saved_ = old;
    setenv("PATH", bin.c_str(), 1);
  }
  ~PathOverride() {
    if (saved_) {
      setenv("PATH", saved_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> saved_;
};

class LpPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { mkdir(dir_.File("bin").c_str(), 0755); }
  // A stand-in lp that stores its stdin and its argument count, then exits with `code`.
  void InstallLp(int code) {
    const std::string script = dir_.File("bin/lp");
    std::ofstream(script) << "#!/bin/sh\n/bin/cat > '" << dir_.File("printed") << "'\necho $# > '"
                          << dir_.File("args") << "'\nexit " << code << "\n";
    chmod(script.c_str(), 0755);
  }

  TempDir dir_;
};

TEST_F(LpPrinterTest, LinesGoToLpAsUtf8) {
  InstallLp(0);
  PathOverride path(dir_.File("bin"));
  LpPrinter printer(dir_.File("fallback"));
  EXPECT_TRUE(printer.Print({"Caf\xc3\xa9 \xd0\x94 $(touch x); rm", "", "last"}).empty());
  EXPECT_EQ(ReadFile(dir_.File("printed")), "Caf\xc3\xa9 \xd0\x94 $(touch x); rm\n\nlast\n");
  EXPECT_EQ(ReadFile(dir_.File("args")), "0\n");
  EXPECT_EQ(ReadFile(dir_.File("fallback")), "");
}

TEST_F(LpPrinterTest, FailingLpIsReported) {
  InstallLp(1);
  PathOverride path(dir_.File("bin"));
  LpPrinter printer(dir_.File("fallback"));
  EXPECT_EQ(printer.Print({"line"}), (Said{SaidCase::kPrintCommandRefused, {}}));
}

TEST_F(LpPrinterTest, WithoutLpTheLinesAreAppendedToTheFallbackFile) {
  PathOverride path(dir_.File("bin"));  // no lp there
  LpPrinter printer(dir_.File("fallback"));
  // The user is told where the text went.
  EXPECT_EQ(printer.Print({"one"}), (Said{SaidCase::kPrintedToPortFile, {dir_.File("fallback")}}));
  EXPECT_EQ(printer.Print({"tw\xc3\xb6"}).what, SaidCase::kPrintedToPortFile);
  EXPECT_EQ(ReadFile(dir_.File("fallback")), "one\ntw\xc3\xb6\n");

  LpPrinter nowhere(dir_.File("missing/fallback"));
  const Said lost = nowhere.Print({"lost"});
  EXPECT_EQ(lost.what, SaidCase::kPortFileUnwritable);
  ASSERT_EQ(lost.parts.size(), 2u);
  EXPECT_EQ(lost.parts[0], dir_.File("missing/fallback"));
  EXPECT_EQ(lost.reason_error, ENOENT);  // which the window words in the user's language
}

TEST(FakeClockTest, StandsAtItsFixedMoment) {
  FakeClock clock;
  std::tm now = clock.Now();
  char text[32];
  ASSERT_GT(std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %a", &now), 0u);
  EXPECT_STREQ(text, "2026-03-14 09:26:53 Sat");
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

// What "open" does with a target: programs run, addresses and documents go to the opener, a bare
// name is looked up with and without ".exe", and a path that names nothing does nothing.
class PlanOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"program", "bin", "docs"}) mkdir(dir_.File(dir).c_str(), 0755);
    Executable("program/regedit");
    Executable("bin/scanner.exe");
    Executable("bin/regedit");
    std::ofstream(dir_.File("docs/readme.txt")) << "text";
  }
  void Executable(const std::string& name) {
    std::ofstream(dir_.File(name)) << "#!/bin/sh\n";
    chmod(dir_.File(name).c_str(), 0755);
  }

  TempDir dir_;
};

TEST_F(PlanOpenTest, EachKindOfTarget) {
  const std::vector<std::string> folders = {dir_.File("program")};
  const std::string path = dir_.File("bin");
  const struct {
    std::string target;
    OpenPlan plan;
  } cases[] = {
      {"regedit.exe", {OpenPlan::kRun, dir_.File("program") + "/regedit"}},
      {"REGEDIT.EXE", {}},  // names match as the file system spells them
      {"scanner.exe", {OpenPlan::kRun, dir_.File("bin") + "/scanner.exe"}},
      {"scanner", {}},
      {"nothing.exe", {}},
      {dir_.File("bin/scanner.exe"), {OpenPlan::kRun, dir_.File("bin/scanner.exe")}},
      {dir_.File("docs/readme.txt"), {OpenPlan::kOpen, dir_.File("docs/readme.txt")}},
      {dir_.File("docs"), {OpenPlan::kOpen, dir_.File("docs")}},
      {dir_.File("docs/missing.exe"), {}},
      {"https://vantorel.example.org/", {OpenPlan::kOpen, "https://vantorel.example.org/"}},
      {"mailto:support@vantorel.example.org",
       {OpenPlan::kOpen, "mailto:support@vantorel.example.org"}},
      {"C:\\Program Files\\av.exe", {}},
      {"", {}},
      {"  ", {}},
  };
  for (const auto& c : cases) {
    const OpenPlan plan = PlanOpen(c.target, folders, path);
    EXPECT_EQ(plan.kind, c.plan.kind) << c.target;
    EXPECT_EQ(plan.file, c.plan.file) << c.target;
  }
  // Without the program folder, PATH's own regedit is found.
  EXPECT_EQ(PlanOpen("regedit.exe", {}, path).file, dir_.File("bin") + "/regedit");
}

// The program's own tools are found in its own folders only: "bin" stands for a PATH folder with
// another program's registry editor.
TEST_F(PlanOpenTest, OwnProgramsComeOnlyFromTheProgramsFolders) {
  mkdir(dir_.File("tools").c_str(), 0755);
  Executable("tools/regedit");
  std::ofstream(dir_.File("docs/viewer")) << "not executable";
  const std::string program = dir_.File("program");
  const std::string tools = dir_.File("tools");
  const struct {
    std::string name;
    std::vector<std::string> folders;
    std::optional<std::string> found;
  } cases[] = {
      {"regedit.exe", {program, tools}, program + "/regedit"},
      {"regedit.exe", {dir_.File("docs"), tools + "/"}, tools + "/regedit"},
      {"regedit", {tools}, tools + "/regedit"},
      {"regedit.exe", {}, std::nullopt},  // never PATH's
      {"scanner.exe", {program, tools}, std::nullopt},
      {"viewer", {dir_.File("docs")}, std::nullopt},
      {dir_.File("bin/regedit"), {dir_.File("bin")}, std::nullopt},
      {"", {program}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindOwnProgram(c.name, c.folders), c.found) << c.name;
  }
  DesktopShell shell({dir_.File("docs")});
  EXPECT_EQ(shell.OpenOwnProgram("regedit.exe", "").what, SaidCase::kOwnProgramMissing);
}

}  // namespace
}  // namespace vantorel
