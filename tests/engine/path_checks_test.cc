// The program paths value change control looks up: known files are looked up again in turn, a
// bounded number per pass, a missing one always on a fresh look; and over a key full of program
// paths a file that goes is still found, its value removed, within one round of passes.
#include "engine/path_checks.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <set>
#include <string>

#include "engine/addition_scan.h"
#include "engine/value_change.h"
#include "platform/machine.h"
#include "support/fake_services.h"
#include "support/recording_host.h"
#include "support/registry_helpers.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

std::string Program(int i) { return "C:\\p" + std::to_string(i) + ".exe"; }

struct Files {
  std::set<std::string> existing;
  int lookups = 0;
  PathChecks::Lookup lookup() {
    return [this](const std::string& text) {
      ++lookups;
      return existing.count(text) != 0;
    };
  }
};

TEST(PathChecksTest, KnownPathsAreLookedUpAgainInTurnAndMissingOnesAlwaysAfresh) {
  Files files;
  constexpr int kCount = 200;
  for (int i = 0; i < kCount; ++i) files.existing.insert(Program(i));
  PathChecks checks;
  for (int i = 0; i < kCount; ++i) EXPECT_TRUE(checks.Exists(Program(i), files.lookup()));
  EXPECT_EQ(files.lookups, kCount);

  files.existing.erase(Program(150));
  int passes = 0;
  for (bool gone = false; !gone; ++passes) {
    ASSERT_LT(passes, 10);
    files.lookups = 0;
    checks.BeginPass(files.lookup(), kCount);
    EXPECT_LE(files.lookups, static_cast<int>(PathChecks::kPerPass));
    files.lookups = 0;
    gone = !checks.Exists(Program(150), files.lookup());
    for (int i = 0; i < kCount; ++i) {
      if (i != 150) {
        EXPECT_TRUE(checks.Exists(Program(i), files.lookup()));
      }
    }
    // Known files are answered from memory; only the one no longer known is looked up.
    EXPECT_LE(files.lookups, 1);
  }
  // Found in the pass that looked it up again: the third of the round (64 per pass).
  EXPECT_EQ(passes, 3);

  // A missing file is never remembered as missing: each question looks it up.
  files.lookups = 0;
  EXPECT_FALSE(checks.Exists(Program(150), files.lookup()));
  EXPECT_FALSE(checks.Exists(Program(150), files.lookup()));
  EXPECT_EQ(files.lookups, 2);
  files.existing.insert(Program(150));
  EXPECT_TRUE(checks.Exists(Program(150), files.lookup()));

  // A file that went is forgotten, and the generation says so; while nothing is forgotten it
  // stands.
  const uint64_t generation = checks.generation();
  for (int pass = 0; pass < 8; ++pass) checks.BeginPass(files.lookup(), kCount);
  EXPECT_EQ(checks.generation(), generation);
  files.existing.erase(Program(7));
  for (int pass = 0; pass < 8; ++pass) checks.BeginPass(files.lookup(), kCount);
  EXPECT_GT(checks.generation(), generation);
  EXPECT_EQ(checks.known(), static_cast<size_t>(kCount - 1));

  // Far more texts known than the keys hold (they left the keys): all are forgotten.
  checks.BeginPass(files.lookup(), 10);
  EXPECT_EQ(checks.known(), 0u);
}

TEST(PathChecksTest, AFewPathsAreAllLookedUpAgainAtEveryPass) {
  Files files;
  for (int i = 0; i < 3; ++i) files.existing.insert(Program(i));
  PathChecks checks;
  for (int i = 0; i < 3; ++i) checks.Exists(Program(i), files.lookup());
  files.lookups = 0;
  checks.BeginPass(files.lookup(), 3);
  EXPECT_EQ(files.lookups, 3);
}

// The machine's Run key holding many more program paths than a pass looks up again: a tick costs a
// bounded number of file lookups, and a program file that goes is still found within a round and
// its value removed as incorrect.
TEST(PathChecksTest, AKeyFullOfProgramPathsCostsABoundedNumberOfLookupsPerTick) {
  std::setlocale(LC_TIME, "C");
  TempDir dir;
  Machine machine(dir.path() + "/machine");
  const KeyId run = FindKeyId(machine.store(), Root::kLocalMachine,
                              "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  constexpr int kCount = 300;
  Files files;
  machine.store().Begin();
  for (int i = 0; i < kCount; ++i) {
    SetString(machine.store(), run, "V" + std::to_string(1000 + i), Program(i));
    files.existing.insert(Program(i));
  }
  machine.store().Commit();
  KeyTable table(machine.store());
  table.Build(dir.File("adk.vkl"));
  ScanContext ctx;
  ctx.path_exists = files.lookup();
  RecordingHost host;
  // Timer3's reset lands before every pass here, the worst case for a quiet slot: its old texts
  // wait in the reset lists whenever the path checks forget a file.
  auto tick = [&] {
    AdditionPass(table, ctx, host, FakeClock().Now());
    ResetOldValues(table);
    ValueChangePass(table, ctx, host);
  };
  for (int i = 0; i < 3; ++i) tick();
  host.Clear();
  files.lookups = 0;
  tick();
  EXPECT_LE(files.lookups, static_cast<int>(PathChecks::kPerPass));
  EXPECT_TRUE(host.calls.empty());

  files.existing.erase(Program(200));
  int ticks = 0;
  while (HasValue(machine.store(), run, "V1200") && ticks < 20) {
    tick();
    ++ticks;
  }
  EXPECT_FALSE(HasValue(machine.store(), run, "V1200"));
  EXPECT_LE(ticks, (kCount + 63) / 64);
  tick();                                    // the addition scan reports the deletion
  EXPECT_EQ(host.With("list:").size(), 2u);  // the incorrect-value entry, then the deletion
  EXPECT_EQ(ValueNames(machine.store(), run).size(), static_cast<size_t>(kCount - 1));
}

// Values that are command lines ("C:\\p1.exe /quiet"): a text is known by its program, and looked up
// again the same way, so a quiet tick costs one look per text and forgets none of them; once the
// program goes, the value is removed as incorrect.
TEST(PathChecksTest, ACommandLineStaysKnownWhileItsProgramStays) {
  std::setlocale(LC_TIME, "C");
  TempDir dir;
  Machine machine(dir.path() + "/machine");
  const KeyId run = FindKeyId(machine.store(), Root::kLocalMachine,
                              "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  constexpr int kCount = 5;
  Files files;
  for (int i = 0; i < kCount; ++i) {
    SetString(machine.store(), run, "V" + std::to_string(i), Program(i) + " /quiet -x");
    files.existing.insert(Program(i));
  }
  KeyTable table(machine.store());
  table.Build(dir.File("adk.vkl"));
  ScanContext ctx;
  ctx.path_exists = files.lookup();
  RecordingHost host;
  auto tick = [&] {
    AdditionPass(table, ctx, host, FakeClock().Now());
    ValueChangePass(table, ctx, host);
  };
  for (int i = 0; i < 3; ++i) tick();
  host.Clear();
  const uint64_t generation = ctx.path_checks.generation();
  for (int i = 0; i < 4; ++i) {
    files.lookups = 0;
    tick();
    EXPECT_EQ(files.lookups, kCount);
  }
  EXPECT_EQ(ctx.path_checks.generation(), generation);
  EXPECT_TRUE(host.calls.empty());

  files.existing.erase(Program(2));
  tick();
  EXPECT_FALSE(HasValue(machine.store(), run, "V2"));
  EXPECT_TRUE(HasValue(machine.store(), run, "V1"));
  EXPECT_TRUE(HasValue(machine.store(), run, "V3"));
}

}  // namespace
}  // namespace vantorel
