// The real vreg binary on a machine folder named by VANTOREL_MACHINE: it creates and seeds the
// machine on first use, and its exit codes and prompts behave as the library's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

class VregBinaryTest : public ::testing::Test {
 protected:
  ProcessResult Vreg(std::vector<std::string> args) {
    args.insert(args.begin(), VANTOREL_BIN_DIR "/vreg");
    return RunProcess(args, {{"VANTOREL_MACHINE", machine_}});
  }
  TempDir temp_;
  std::string machine_ = temp_.File("machine");
};

TEST_F(VregBinaryTest, WorksOnTheMachineOfTheEnvironment) {
  const ProcessResult usage = Vreg({"/?"});
  EXPECT_EQ(usage.exit_code, 0);
  EXPECT_NE(usage.out.find("VREG Operation [Parameter List]"), std::string::npos);
  struct stat info;
  EXPECT_NE(stat(machine_.c_str(), &info), 0) << "usage must not create the machine";

  // A fresh machine is seeded: the machine's Run key exists.
  EXPECT_EQ(Vreg({"query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"}).exit_code,
            0);
  const ProcessResult added =
      Vreg({"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "Tool", "/d",
            "C:\\tool.exe"});
  EXPECT_EQ(added.exit_code, 0) << added.out;
  EXPECT_EQ(added.out, "The operation completed successfully.\n");
  EXPECT_EQ(
      Vreg({"query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "tool"}).out,
      "\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\n"
      "    Tool    REG_SZ    C:\\tool.exe\n\n");

  // Standard input is /dev/null: the overwrite prompt is declined.
  const ProcessResult asked =
      Vreg({"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "Tool", "/d",
            "other"});
  EXPECT_EQ(asked.exit_code, 0);
  EXPECT_NE(asked.out.find("The operation was cancelled by the user."), std::string::npos);

  // A file with lines it cannot read: warnings on standard error, the rest imported, exit 0.
  const std::string file = VANTOREL_TEST_DATA "/vreg/example_tool.reg";
  const ProcessResult imported = Vreg({"import", file});
  EXPECT_EQ(imported.exit_code, 0);
  // Standard output and standard error arrive together here.
  EXPECT_NE(imported.out.find("The operation completed successfully.\n"), std::string::npos);
  EXPECT_NE(imported.out.find("WARNING: " + file +
                              ", line 13: dword: must be followed by one to 8 hex digits. The "
                              "line was skipped.\n"),
            std::string::npos)
      << imported.out;
  EXPECT_EQ(Vreg({"query", "HKCU\\Software\\Example Tool", "/v", "Mode"}).exit_code, 0);
  const ProcessResult strict = Vreg({"import", file, "/strict"});
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_NE(strict.out.find("Nothing was imported."), std::string::npos);

  const ProcessResult missing = Vreg({"delete", "HKCU\\Software\\Nothing", "/f"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out,
            "ERROR: The system was unable to find the specified registry key or value.\n");
}

}  // namespace
}  // namespace vantorel
