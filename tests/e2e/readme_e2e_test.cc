// Every command of the README's "Watching it react" section, pasted into bash as written, works on
// a fresh machine: the keys arrive with their backslashes, and the store holds what they wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "registry/registry.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

// The command lines of the sh blocks of the section, in order ("cd" lines left out: the test
// stands in the folder itself).
std::vector<std::string> SectionCommands(const std::string& readme, const std::string& heading) {
  std::istringstream in(readme);
  std::vector<std::string> commands;
  std::string line;
  bool in_section = false, in_block = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) in_section = line == heading;
    if (!in_section) continue;
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block && line == "```sh";
      continue;
    }
    if (in_block && !line.empty() && line.rfind("cd ", 0) != 0) commands.push_back(line);
  }
  return commands;
}

TEST(ReadmeE2e, EveryCommandOfWatchingItReactRunsAsWritten) {
  std::ifstream file(std::string(VANTOREL_TEST_DATA) + "/../../README.md");
  std::stringstream readme;
  readme << file.rdbuf();
  const std::vector<std::string> commands = SectionCommands(readme.str(), "## Watching it react");
  ASSERT_GE(commands.size(), 10u);

  TempDir dir;
  const std::string machine_dir = dir.File("machine");
  { Machine seeded(machine_dir); }
  std::filesystem::create_symlink(std::string(VANTOREL_BIN_DIR) + "/vreg", dir.File("vreg"));
  for (const std::string& command : commands) {
    const ProcessResult run =
        RunProcess({"/bin/bash", "-c", command}, {{"VANTOREL_MACHINE", machine_dir}}, dir.path());
    EXPECT_EQ(run.exit_code, 0) << command << "\n" << run.out;
  }

  Machine machine(machine_dir);
  TRegistry run(machine.store());
  ASSERT_TRUE(run.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false));
  EXPECT_EQ(run.ReadString("Helper"), "C:\\other.exe");
  EXPECT_FALSE(run.ValueExists("Tool"));
  EXPECT_EQ(run.ReadInteger("Level"), 2);
  EXPECT_EQ(run.ReadString("Test"), "C:\\vantorel-harmless-test.exe");
  TRegistry settings(machine.store());
  ASSERT_TRUE(settings.OpenKey("\\Software\\Vantorel", false));
  EXPECT_EQ(settings.ReadString("VCK"), "1");
  TRegistry example(machine.store());
  ASSERT_TRUE(example.OpenKey("\\Software\\Example", false));
  EXPECT_EQ(example.ReadInteger("Total"), 7);
}

}  // namespace
}  // namespace vantorel
