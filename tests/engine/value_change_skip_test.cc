// Value change control reads only the keys written since its previous tick. Two identical machines
// go through the same timeline: writes by the program and by another process (strings, integers,
// binaries, renames, deletions, additions the addition scan records later), program files that
// come and go under values of the machine's Run key, resets, and "Block all changes" switched on
// and off. One is scanned as the program scans; the other re-reads every key at every tick. Every
// call to the host and the whole old state of every slot must be the same after every tick.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/addition_scan.h"
#include "engine/value_change.h"
#include "support/registry_helpers.h"
#include "support/scan_fixture.h"

namespace vantorel {
namespace {

const char* const kUserKeys[] = {"Software\\Watched\\One", "Software\\Watched\\Two"};

struct Side : ScanRig {
  explicit Side(bool forced) : forced(forced) {
    StoreStatus st;
    outside = machine_.OpenConnection(&st);
    EXPECT_TRUE(st.ok()) << st.message;
    std::string list;
    for (const char* path : kUserKeys) {
      MakeKey(store(), Root::kLocalMachine, path);
      list += "HKLM\r\n\\" + std::string(path) + "\r\n";
    }
    WriteControlList(list);
    BuildTable();
    ctx_.path_exists = [this](const std::string& path) { return existing.count(path) != 0; };
    ctx_.blocked_programs = {"evil.exe"};
  }
  Calls Run(bool addition, bool reset) {
    host_.Clear();
    if (forced) {
      ctx_.addition_changes.Forget();
      ctx_.value_changes.Forget();
    }
    if (addition) AdditionPass(table_, ctx_, host_, Moment());
    if (reset) ResetOldValues(table_);
    ValueChangePass(table_, ctx_, host_);
    return host_.calls;
  }

  bool forced;
  std::unique_ptr<RegistryStore> outside;  // another process's connection
  // The drive paths that name a file: at first every program the writes name.
  std::set<std::string> existing = {"C:\\prog0.exe", "C:\\prog1.exe", "C:\\prog2.exe"};
};

void RandomWrite(std::mt19937& rng, int step, Side& a, Side& b) {
  std::vector<std::string> targets(std::begin(kUserKeys), std::end(kUserKeys));
  targets.push_back(kRunPath);
  const std::string path = targets[rng() % targets.size()];
  const bool by_other = rng() % 2 == 0;
  const int what = static_cast<int>(rng() % 7);
  const std::string name = "V" + std::to_string(rng() % 5);
  const std::string program = "C:\\prog" + std::to_string(rng() % 3) + ".exe";
  const std::string text = rng() % 4 == 0 ? program : "text " + std::to_string(step % 4);
  for (Side* side : {&a, &b}) {
    RegistryStore& s = by_other ? *side->outside : side->store();
    const KeyId key = FindKeyId(s, Root::kLocalMachine, path);
    switch (what) {
      case 0:
      case 1:
        s.SetValue(key, name, kRegSz, text + std::string(1, '\0'));
        break;
      case 2:
        s.SetValue(key, name, kRegDword, std::string(4, static_cast<char>(step % 3)));
        break;
      case 3:
        s.SetValue(key, name, kRegBinary, std::string(3, static_cast<char>(step % 3)));
        break;
      case 4:
        s.DeleteValue(key, name);
        break;
      case 5:
        s.RenameValue(key, name, "R" + std::to_string(step));
        break;
      case 6:
        s.SetValue(key, name, kRegSz, std::string("evil.exe\0", 9));
        break;
    }
  }
}

TEST(ValueChangeSkipTest, ReadingOnlyChangedKeysReportsExactlyWhatReadingAllReports) {
  Side cached(false), forced(true);
  std::mt19937 rng(20261222);
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int writes = rng() % 3 == 0 ? static_cast<int>(rng() % 3) : 0;
    for (int w = 0; w < writes; ++w) RandomWrite(rng, step, cached, forced);
    if (rng() % 9 == 0) {  // a program file comes or goes, the registry stands still
      const std::string program = "C:\\prog" + std::to_string(rng() % 3) + ".exe";
      for (Side* side : {&cached, &forced}) {
        if (!side->existing.erase(program)) side->existing.insert(program);
      }
    }
    if (rng() % 11 == 0) {
      cached.host_.block_all_changes = forced.host_.block_all_changes =
          !cached.host_.block_all_changes;
    }
    // Timer1 every few ticks of Timer5, Timer3 now and then, as the timers interleave.
    const bool addition = rng() % 4 == 0;
    const bool reset = rng() % 6 == 0;
    ASSERT_EQ(cached.Run(addition, reset), forced.Run(addition, reset));
    for (int i = 0; i < KeyTable::kSlotCount; ++i) {
      SCOPED_TRACE("slot " + std::to_string(i));
      const Slot& c = cached.table_.slot(i);
      const Slot& f = forced.table_.slot(i);
      ASSERT_EQ(c.old_values, f.old_values);
      ASSERT_EQ(c.old_value_names, f.old_value_names);
      ASSERT_EQ(c.table_names, f.table_names);
      ASSERT_EQ(c.refused_fixes, f.refused_fixes);
      ASSERT_EQ(c.previous_names, f.previous_names);
      for (int p = 0; p < 8; ++p) {
        ASSERT_EQ(cached.table_.old_integer(i, p), forced.table_.old_integer(i, p));
        ASSERT_EQ(cached.table_.old_first_byte(i, p), forced.table_.old_first_byte(i, p));
      }
    }
  }
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

// What the scans say about sleeping: quiet once a pass found nothing written, not quiet in the pass
// that reads a write. A fix-flag slot's program paths do not keep value change control awake:
// each pass looks a share of them up again (PathChecks), and the timer is woken for the next.
TEST(ScanQuietTest, APassIsQuietOnlyWhenTheStoreGaveItNothingToDo) {
  Side side(false);
  const KeyId one = FindKeyId(side.store(), Root::kLocalMachine, kUserKeys[0]);
  const KeyId run = FindKeyId(side.store(), Root::kLocalMachine, kRunPath);
  auto tick = [&] {
    side.Run(true, false);
    return std::vector<bool>{side.ctx_.addition_quiet, side.ctx_.value_quiet};
  };
  tick();
  tick();
  EXPECT_EQ(tick(), (std::vector<bool>{true, true}));
  SetString(*side.outside, one, "A", "text");
  EXPECT_EQ(tick(), (std::vector<bool>{false, false}));
  tick();
  EXPECT_EQ(tick(), (std::vector<bool>{true, true}));
  SetString(*side.outside, run, "Tool", "C:\\prog0.exe");  // the file exists
  tick();
  tick();
  EXPECT_EQ(tick(), (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace vantorel
