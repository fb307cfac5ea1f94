// The addition scan against several writer processes adding values to the machine's Run key at
// once: every value added is reported exactly once, and under "Block all addings" every one of
// them is reported " BLOCKED!" (or refused and blocked on a later try) and gone. With value change
// control on and programs that do not exist, each value is removed as incorrect, but only after
// its addition was reported. Writers that write each value a second time a moment after its first
// write: every value's journal tells its history whole, its addition with the first data and one
// change to the second, or (when both writes came before the addition scan read it) its addition
// with the second data alone. Counts and names only; nothing here depends on timing.
#include <gtest/gtest.h>

#include <cstdio>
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
  bool controls = false;       // value change control and rename control run between the passes
  bool programs_exist = true;  // the programs the values name are on drive C
  bool again = false;          // each value is written a second time a moment after the first
};

class AdditionLoadTest : public ::testing::TestWithParam<LoadCase>, public ScanRig {};

TEST_P(AdditionLoadTest, EveryAdditionIsReportedExactlyOnce) {
  const LoadCase& c = GetParam();
  // The program's own short wait on a busy store: a refused deletion is tried again later.
  store().SetBusyTimeout(15);
  BuildTable();
  ctx_.path_exists = [this](const std::string& path) { return machine_.WindowsPathExists(path); };
  host_.block_all_addings = c.blocked;

  // The programs the values name exist, so that value change control's check of the built-in keys
  // for missing programs leaves them alone.
  std::filesystem::create_directories(machine_.WindowsDir() + "/../load");
  for (int w = 0; c.controls && c.programs_exist && w < c.writers; ++w) {
    for (int i = 0; i < c.values_each; ++i) {
      const std::string program =
          machine_.WindowsDir() + "/../load/w" + std::to_string(w) + "_" + std::to_string(i);
      std::ofstream(program + ".exe");
      if (c.again) std::ofstream(program + "_again.exe");
    }
  }
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < c.writers; ++w) {
    std::vector<std::string> argv = {std::string(VANTOREL_BIN_DIR) + "/store_writer",
                                     machine_.RegistryPath(), kRunPath,
                                     "w" + std::to_string(w) + "_", std::to_string(c.values_each)};
    if (c.again) argv.push_back("again");
    writers.push_back(
        std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{}, "",
                                       dir_.File("writer" + std::to_string(w) + ".log")));
  }
  const std::tm now = Moment();
  auto running = [&] {
    bool any = false;
    for (auto& writer : writers) any = writer->Running() || any;
    return any;
  };
  // The program's timers interleave the three scans; writers only add, so rename control must
  // report nothing while the addition scan reports each value once, and value change control
  // nothing but the removal of incorrect values.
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
    const bool pending =
        !table_.slot(2).pending_value_blocks.empty() || !table_.slot(2).removed_by_program.empty();
    quiet = (host_.calls.size() == before && !pending) ? quiet + 1 : 0;
  }

  const std::string stamp = "[03/14/26 09:26:53] ";
  const std::string run = "HKLM\\" + kRunPath + "\\";
  const std::string added = stamp + "Added " + run;
  const std::string refused = stamp + "NOT BLOCKED, will try again: " + run;
  const std::string retried = stamp + "Blocked on a later try: " + run;
  const std::string fixed = stamp + "Incorrect value found - FIXED! " + run;
  const std::string deleted = stamp + "Deleted " + run;
  const std::string not_removed = stamp + "NOT REMOVED, will try again: " + run;
  const std::string changed = stamp + " Value Changed " + run;
  // Per value name: how often each kind of line named it.
  std::map<std::string, std::map<std::string, int>> seen;
  auto after = [](const std::string& line, const std::string& prefix, std::string* rest) {
    if (line.rfind(prefix, 0) != 0) return false;
    *rest = line.substr(prefix.size());
    return true;
  };
  for (const std::string& line : host_.With("log:")) {
    std::string rest;
    if (after(line, added, &rest)) {
      const std::string name = rest.substr(0, rest.find('='));
      const std::string first = name + "=C:\\load\\" + name + ".exe";
      if (c.again && rest == name + "=C:\\load\\" + name + "_again.exe") {
        ++seen[name]["added second"];
      } else {
        ++seen[name]["added"];
        EXPECT_EQ(rest, first + (c.blocked ? " BLOCKED!" : ""));
      }
    } else if (after(line, changed, &rest)) {
      const std::string name = rest.substr(0, rest.find(' '));
      ++seen[name]["changed"];
      const std::string program = "C:\\load\\" + name;
      EXPECT_EQ(rest, name + " : " + program + ".exe=> " + program + "_again.exe");
    } else if (after(line, refused, &rest)) {
      ++seen[rest.substr(0, rest.find(' '))]["refused"];
    } else if (after(line, retried, &rest)) {
      ++seen[rest]["retried"];
    } else if (after(line, fixed, &rest)) {
      const std::string name = rest.substr(0, rest.find('='));
      ++seen[name]["fixed"];
      EXPECT_EQ(rest, name + "=C:\\load\\" + name + ".exe");
    } else if (after(line, deleted, &rest)) {
      ++seen[rest]["deleted"];
    } else if (after(line, not_removed, &rest)) {
      // The store was busy: the removal is tried again on the next ticks, without a new line.
      ++seen[rest.substr(0, rest.find(' '))]["not removed"];
    } else {
      ADD_FAILURE() << "unexpected journal line: " << line;
    }
  }
  const bool removed = c.controls && !c.programs_exist;
  const KeyId run_key = FindKeyId(machine_.store(), Root::kLocalMachine, kRunPath);
  const std::vector<std::string> left = ValueNames(machine_.store(), run_key);
  EXPECT_EQ(left.size(),
            c.blocked || removed ? 0u : static_cast<size_t>(c.writers * c.values_each));
  EXPECT_EQ(seen.size(), static_cast<size_t>(c.writers * c.values_each));
  int added_then_changed = 0;
  for (int w = 0; w < c.writers; ++w) {
    for (int i = 0; i < c.values_each; ++i) {
      const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
      std::map<std::string, int>& lines = seen[name];
      // Written twice: the addition with the first data and its change, or the second alone.
      if (c.again) {
        EXPECT_EQ(lines["added"] + lines["added second"], 1) << name;
        EXPECT_EQ(lines["changed"], lines["added"]) << name;
        added_then_changed += lines["changed"];
        continue;
      }
      // Blocked: " BLOCKED!" once, or refused once and then blocked on a later try.
      if (lines["refused"] == 1) {
        EXPECT_EQ(lines["added"], 0) << name;
        EXPECT_EQ(lines["retried"], 1) << name;
      } else {
        EXPECT_EQ(lines["added"], 1) << name;
        EXPECT_EQ(lines["refused"] + lines["retried"], 0) << name;
      }
      // Removed as incorrect, once, and that deletion said once; nothing else was deleted.
      EXPECT_EQ(lines["fixed"], removed ? 1 : 0) << name;
      EXPECT_EQ(lines["deleted"], removed ? 1 : 0) << name;
      EXPECT_LE(lines["not removed"], removed ? 1 : 0) << name;
    }
  }
  if (c.again) {
    // How many second writes came after the addition scan's read: timing, so only shown.
    std::printf("%d of %d values were reported added and then changed\n", added_then_changed,
                c.writers * c.values_each);
  }
  // Every line of the Changes list reached the journal too.
  EXPECT_EQ(host_.With("list:"), host_.With("log:"));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, AdditionLoadTest,
    ::testing::Values(
        LoadCase{"EightWritersFreely", false, 8, 400}, LoadCase{"FourWritersBlocked", true, 4, 300},
        LoadCase{"EightWritersWithValueAndRenameControl", false, 8, 400, true},
        LoadCase{"EightWritersOfMissingProgramsBothControls", false, 8, 2000, true, false},
        LoadCase{"EightWritersAddingAndChangingBothControls", false, 8, 150, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel
