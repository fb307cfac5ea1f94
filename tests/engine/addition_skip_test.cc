// The addition pass reads only the keys written since its previous pass. Two identical machines
// get the same sequence of writes (by the program and by another process, to watched and other
// keys, keys made read-only so that blocking is refused and retried, with "Block all addings"
// switched on and off); one is scanned as the program scans, the
// other is made to re-read every key at every pass. Every call to the host, every snapshot and
// what "Delete Last" would delete must be the same after every pass.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/addition_scan.h"
#include "engine/key_changes.h"
#include "support/registry_helpers.h"
#include "support/scan_fixture.h"

namespace vantorel {
namespace {

const char* const kUserKeys[] = {"Software\\Watched\\One", "Software\\Watched\\Two",
                                 "Software\\Watched\\Three"};

// One machine with its table, scanned either way.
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
    MakeKey(store(), Root::kLocalMachine, "Software\\Unwatched");
    WriteControlList(list);
    BuildTable();
  }
  Calls Tick() {
    if (forced) ctx_.addition_changes.Forget();
    return AdditionTick();
  }

  bool forced;
  std::unique_ptr<RegistryStore> outside;  // another process's connection
};

// Key paths the writes go to: the watched ones (a built-in key among them) and one nobody watches.
std::vector<std::string> Targets() {
  std::vector<std::string> paths(std::begin(kUserKeys), std::end(kUserKeys));
  paths.push_back(kRunPath);
  paths.push_back("Software\\Unwatched");
  return paths;
}

// One random write, made the same way on both sides.
void RandomWrite(std::mt19937& rng, int step, Side& a, Side& b) {
  const std::vector<std::string> targets = Targets();
  const std::string path = targets[rng() % targets.size()];
  const bool by_other = rng() % 2 == 0;
  const int what = static_cast<int>(rng() % 9);
  const std::string name = "V" + std::to_string(rng() % 6);
  const std::string subkey = "Sub" + std::to_string(rng() % 3);
  for (Side* side : {&a, &b}) {
    RegistryStore& s = by_other ? *side->outside : side->store();
    const KeyId key = FindKeyId(s, Root::kLocalMachine, path);
    if (key == 0) {
      if (what == 0) MakeKey(s, Root::kLocalMachine, path);  // a deleted key comes back
      continue;
    }
    KeyId sub = 0;
    switch (what) {
      case 0:
      case 1:
        s.SetValue(key, name, kRegSz, "C:\\step" + std::to_string(step) + std::string(1, '\0'));
        break;
      case 2:
        s.DeleteValue(key, name);
        break;
      case 3:
        s.RenameValue(key, name, "R" + std::to_string(step));
        break;
      case 4:
        s.CreateKey(key, subkey, &sub);
        break;
      case 5:
        if (s.FindKey(key, subkey, &sub).ok()) s.DeleteKey(sub);
        break;
      case 6:
        s.SetValue(key, name, kRegDword, std::string(4, static_cast<char>(step)));
        break;
      case 7:
        if (step % 5 == 0) s.DeleteKey(key);  // now and then the watched key itself goes
        break;
      case 8:  // read-only for a while: blocking deletions are refused and retried
        s.SetReadOnly(key, s.IsWritable(key));
        break;
    }
  }
}

TEST(AdditionSkipTest, ReadingOnlyChangedKeysReportsExactlyWhatReadingAllReports) {
  Side cached(false), forced(true);
  std::mt19937 rng(20261222);
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Several writes, one, or none between two passes; the switch flips now and then.
    const int writes = static_cast<int>(rng() % 4);
    for (int w = 0; w < writes; ++w) RandomWrite(rng, step, cached, forced);
    if (rng() % 7 == 0) {
      cached.host_.block_all_addings = forced.host_.block_all_addings =
          !cached.host_.block_all_addings;
    }
    ASSERT_EQ(cached.Tick(), forced.Tick());
    for (int i = 0; i < KeyTable::kSlotCount; ++i) {
      SCOPED_TRACE("slot " + std::to_string(i));
      ASSERT_EQ(cached.table_.slot(i).previous_names, forced.table_.slot(i).previous_names);
      ASSERT_EQ(cached.table_.slot(i).previous_subkeys, forced.table_.slot(i).previous_subkeys);
      ASSERT_TRUE(cached.table_.slot(i).current_names.empty());
    }
    ASSERT_EQ(cached.ctx_.latest_new_values, forced.ctx_.latest_new_values);
    ASSERT_EQ(cached.ctx_.added_names, forced.ctx_.added_names);
  }
}

TEST(AdditionSkipTest, ARebuiltTableIsReadWhole) {
  Side side(false);
  EXPECT_EQ(side.Tick(), std::vector<std::string>{});
  const KeyId one = FindKeyId(side.store(), Root::kLocalMachine, kUserKeys[0]);
  SetString(side.store(), one, "Before", "1");
  EXPECT_EQ(side.host_.With("log:").size(), 0u);
  // Rebuilding takes the new value into the first snapshot; the pass after it reads every slot
  // of the new table and so reports nothing, and a later write is still seen.
  side.table_.Build(side.dir_.File("adk.vkl"));
  EXPECT_EQ(side.Tick(), std::vector<std::string>{});
  SetString(*side.outside, one, "After", "2");
  side.Tick();
  EXPECT_EQ(side.host_.With("log:").size(), 1u);
}

// The store seems moved while no key's stamp moved (what another connection sees while a write
// that started the store's log afresh is not committed yet; here the fault injector moves the
// stamp): the passes read only what they must until a key's stamp moves, and read every key once
// none moved for the grace, as after a writer who put the stamps back.
TEST(AdditionSkipTest, AStoreMovedWithoutKeyStampsIsReadWholeOnlyOnceItStaysUnexplained) {
  struct Case {
    const char* what;
    bool commit_lands;
  };
  for (const Case& c : {Case{"the write under way commits", true},
                        Case{"no key's stamp moves", false}}) {
    SCOPED_TRACE(c.what);
    Side side(false);
    side.Tick();
    auto reads = [&, before = side.faulty_.calls(StoreOp::kListValueNames)]() mutable {
      const int now = side.faulty_.calls(StoreOp::kListValueNames);
      return now - std::exchange(before, now);
    };
    side.ctx_.addition_changes.Forget();
    side.Tick();
    const int whole = reads();  // what a pass that reads every key lists
    ASSERT_GT(whole, 3);
    side.faulty_.FailNext(StoreOp::kChangeStamp, StoreFault::kIo);
    EXPECT_EQ(side.Tick(), std::vector<std::string>{});
    EXPECT_EQ(reads(), 0);
    EXPECT_EQ(side.Tick(), std::vector<std::string>{});
    EXPECT_EQ(reads(), 0);
    if (c.commit_lands) {
      const KeyId one = FindKeyId(side.store(), Root::kLocalMachine, kUserKeys[0]);
      SetString(*side.outside, one, "Landed", "1");
      side.Tick();
      EXPECT_EQ(reads(), 1);
      EXPECT_EQ(side.host_.With("log:").size(), 1u);
    }
    std::this_thread::sleep_for(KeyChangeTracker::kUnexplainedGrace + std::chrono::milliseconds(10));
    side.Tick();
    EXPECT_EQ(reads(), c.commit_lands ? 0 : whole);
    side.Tick();
    EXPECT_EQ(reads(), 0);
  }
}

}  // namespace
}  // namespace vantorel
