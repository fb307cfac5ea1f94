// The addition scan against several writer processes adding values to the machine's Run key at
// once: every value added is reported exactly once, and under "Block all addings" every one of
// them is reported " BLOCKED!" and gone. Counts and names only; nothing here depends on timing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/addition_scan.h"
#include "engine/rename_control.h"
#include "engine/value_change.h"
#include "support/process.h"
#include "support/registry_helpers.h"
#include "support/scan_fixture.h"

namespace vantorel {
namespace {

struct LoadCase {
  const char* name;
  bool blocked;
  int writers;
  int values_each;
  bool controls = false;  // value change control and rename control run between the passes
};

class AdditionLoadTest : public ::testing::TestWithParam<LoadCase>, public ScanRig {};

TEST_P(AdditionLoadTest, EveryAdditionIsReportedExactlyOnce) {
  const LoadCase& c = GetParam();
  // The program's own short wait on a busy store: a refused deletion is tried again later.
  store().SetBusyTimeout(15);
  BuildTable();
  host_.block_all_addings = c.blocked;

  // The programs the values name exist, so that value change control's check of the built-in keys
  // for missing programs leaves them alone.
  std::filesystem::create_directories(machine_.WindowsDir() + "/../load");
  for (int w = 0; c.controls && w < c.writers; ++w) {
    for (int i = 0; i < c.values_each; ++i) {
      std::ofstream(machine_.WindowsDir() + "/../load/w" + std::to_string(w) + "_" +
                    std::to_string(i) + ".exe");
    }
  }
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < c.writers; ++w) {
    writers.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{std::string(VANTOREL_BIN_DIR) + "/store_writer",
                                 machine_.RegistryPath(), kRunPath, "w" + std::to_string(w) + "_",
                                 std::to_string(c.values_each)},
        std::map<std::string, std::string>{}, "",
        dir_.File("writer" + std::to_string(w) + ".log")));
  }
  const std::tm now = Moment();
  auto running = [&] {
    bool any = false;
    for (auto& writer : writers) any = writer->Running() || any;
    return any;
  };
  // The program's timers interleave the three scans; writers only add, so value change control
  // and rename control must report nothing while the addition scan reports each value once.
  int ticks = 0;
  auto tick = [&] {
    AdditionPass(table_, ctx_, host_, now);
    if (c.controls) {
      ValueChangePass(table_, ctx_, host_);
      RenamePass(table_, ctx_, host_);
      if (++ticks % 6 == 0) ResetOldValues(table_);  // Timer3 runs every 50 ms beside them
    }
  };
  while (running()) tick();
  for (auto& writer : writers) ASSERT_EQ(writer->status(), 0) << "a writer failed";
  // Once the writers are through, the passes settle: refused deletions go through on retry.
  for (int quiet = 0; quiet < 3;) {
    const size_t before = host_.calls.size();
    tick();
    const bool pending = !table_.slot(2).pending_value_blocks.empty();
    quiet = (host_.calls.size() == before && !pending) ? quiet + 1 : 0;
  }

  const std::string prefix = "[03/14/26 09:26:53] Added HKLM\\" + kRunPath + "\\";
  std::map<std::string, int> reported;
  for (const std::string& line : host_.With("log:")) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::string rest = line.substr(prefix.size());
    const std::string name = rest.substr(0, rest.find('='));
    ++reported[name];
    EXPECT_EQ(rest, name + "=C:\\load\\" + name + ".exe" + (c.blocked ? " BLOCKED!" : ""));
  }
  const KeyId run = FindKeyId(machine_.store(), Root::kLocalMachine, kRunPath);
  const std::vector<std::string> left = ValueNames(machine_.store(), run);
  EXPECT_EQ(left.size(), c.blocked ? 0u : static_cast<size_t>(c.writers * c.values_each));
  EXPECT_EQ(reported.size(), static_cast<size_t>(c.writers * c.values_each));
  for (int w = 0; w < c.writers; ++w) {
    for (int i = 0; i < c.values_each; ++i) {
      const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
      EXPECT_EQ(reported[name], 1) << name;
    }
  }
  // Nothing was reported as deleted, changed or renamed: the scan's own deletions are not changes
  // of the key, and the writers only add.
  for (const char* prefix_kind : {"log:", "list:"}) {
    for (const std::string& line : host_.With(prefix_kind)) {
      EXPECT_EQ(line.find("] Deleted "), std::string::npos) << line;
      EXPECT_EQ(line.rfind(prefix, 0) == 0 || line.find("BLOCKED") != std::string::npos ||
                    line.find("Blocked on a later try") != std::string::npos ||
                    line.find("NOT BLOCKED") != std::string::npos,
                true)
          << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, AdditionLoadTest,
                         ::testing::Values(LoadCase{"EightWritersFreely", false, 8, 400},
                                           LoadCase{"FourWritersBlocked", true, 4, 300},
                                           LoadCase{"EightWritersWithValueAndRenameControl", false,
                                                    8, 400, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel
