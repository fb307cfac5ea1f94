// The addition scan names what really appeared and went, whatever order the registry lists names
// in: one table of cases, each run for values and for subkeys, with the values listed as the store
// keeps them and by name (as Wine's registry lists them), with and without "Block all addings".
// Blocking and "Delete Last" act on exactly the names the entries name.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/addition_scan.h"
#include "platform/machine.h"
#include "support/fake_services.h"
#include "support/faulty_store.h"
#include "support/recording_host.h"
#include "support/registry_helpers.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

using Names = std::vector<std::string>;

const std::string kStamp = "[03/14/26 09:26:53] ";
const std::string kWatched = "HKLM\\Software\\Watched\\";

struct NamingCase {
  const char* what;
  Names before;   // the names of the snapshot
  Names removed;  // then deleted
  Names added;    // then created, in this order
  // False: as many names as before, other ones; that is rename control's to report.
  bool counts_differ = true;
};

const NamingCase kCases[] = {
    {"one added ahead of the others in name order", {"ZZZ1", "ZZZ2"}, {}, {"AAAProbe"}},
    {"one deleted from the front", {"A", "B", "C"}, {"A"}, {}},
    {"two deleted, none of them last", {"A", "B", "C", "D"}, {"A", "C"}, {}},
    {"two added against name order", {"M"}, {}, {"Zeta", "Alpha"}},
    {"one deleted and two added", {"A", "B", "C"}, {"B"}, {"X", "Y"}},
    {"three deleted and one added", {"A", "B", "C", "D"}, {"A", "B", "C"}, {"Z"}},
    {"one deleted and one added", {"A", "B"}, {"A"}, {"Z"}, false},
};

enum class Kind { kValues, kSubkeys };

class AdditionNamingTest : public ::testing::Test {
 protected:
  AdditionNamingTest() : machine_(dir_.path() + "/machine"), faulty_(machine_.store()) {
    std::setlocale(LC_TIME, "C");
    std::ofstream(dir_.File("adk.vkl"), std::ios::binary) << "HKLM\r\n\\Software\\Watched\r\n";
  }

  // The names of the watched key as the scan lists them.
  Names Listed(Kind kind) {
    return kind == Kind::kValues ? ValueNames(faulty_, key_) : SubkeyNames(faulty_, key_);
  }
  void Create(Kind kind, const std::string& name) {
    if (kind == Kind::kValues) {
      SetString(machine_.store(), key_, name, "d_" + name);
    } else {
      MakeKey(machine_.store(), Root::kLocalMachine, "Software\\Watched\\" + name);
    }
  }
  void Remove(Kind kind, const std::string& name) {
    const StoreStatus st =
        kind == Kind::kValues
            ? machine_.store().DeleteValue(key_, name)
            : machine_.store().DeleteKey(
                  FindKeyId(machine_.store(), Root::kLocalMachine, "Software\\Watched\\" + name));
    ASSERT_TRUE(st.ok()) << st.message;
  }
  std::vector<std::string> Tick() {
    host_.Clear();
    AdditionPass(*table_, ctx_, host_, FakeClock().Now());
    return host_.calls;
  }

  // Runs one case from a fresh key and table.
  void Run(const NamingCase& c, Kind kind, bool by_name, bool blocked) {
    const KeyId old = FindKeyId(machine_.store(), Root::kLocalMachine, "Software\\Watched");
    if (old != 0) {
      ASSERT_TRUE(machine_.store().DeleteKey(old).ok());
    }
    key_ = MakeKey(machine_.store(), Root::kLocalMachine, "Software\\Watched");
    faulty_.values_in_name_order = by_name;
    for (const std::string& name : c.before) Create(kind, name);
    table_ = std::make_unique<KeyTable>(faulty_);
    table_->Build(dir_.File("adk.vkl"));
    ctx_ = ScanContext();
    host_.block_all_addings = blocked;
    ASSERT_EQ(Tick(), std::vector<std::string>{});
    const Names snapshot = Listed(kind);
    for (const std::string& name : c.removed) Remove(kind, name);
    for (const std::string& name : c.added) Create(kind, name);
    const Names now = Listed(kind);

    // What went, in the snapshot's order; what came, in the listing's order.
    Names deleted, added;
    for (const std::string& name : snapshot) {
      if (std::find(c.removed.begin(), c.removed.end(), name) != c.removed.end()) {
        deleted.push_back(name);
      }
    }
    for (const std::string& name : now) {
      if (std::find(c.added.begin(), c.added.end(), name) != c.added.end()) added.push_back(name);
    }
    std::vector<std::string> expected;
    auto reported = [&expected](const std::string& line) {
      for (const char* to : {"msg:", "list:", "log:"}) expected.push_back(to + line);
      expected.push_back("alarm");
    };
    if (c.counts_differ || blocked) {
      for (const std::string& name : deleted) reported(kStamp + "Deleted " + kWatched + name);
      for (const std::string& name : added) {
        reported(kStamp + "Added " + kWatched + name +
                 (kind == Kind::kValues ? "=d_" + name : std::string()) +
                 (blocked ? " BLOCKED!" : ""));
      }
      if (kind == Kind::kValues && !added.empty()) expected.push_back("restore");
    }
    EXPECT_EQ(Tick(), expected);
    EXPECT_EQ(Tick(), std::vector<std::string>{});
    if (c.counts_differ && !added.empty()) {
      EXPECT_EQ(ctx_.added_names[1], added.back());
    }

    // Blocking deleted exactly the names it named, and so does "Delete Last".
    Names kept;
    for (const std::string& name : now) {
      if (std::find(added.begin(), added.end(), name) == added.end()) kept.push_back(name);
    }
    if (!blocked && kind == Kind::kValues && c.counts_differ) DeleteLast(*table_, ctx_);
    if (blocked || (kind == Kind::kValues && c.counts_differ)) {
      EXPECT_EQ(Listed(kind), kept);
    }
  }

  TempDir dir_;
  Machine machine_;
  FaultyStore faulty_;  // the scan reads through it; it lists values by name when told
  std::unique_ptr<KeyTable> table_;
  ScanContext ctx_;
  RecordingHost host_;
  KeyId key_ = 0;
};

TEST_F(AdditionNamingTest, EntriesNameWhatAppearedAndWentInListingOrder) {
  for (const NamingCase& c : kCases) {
    for (Kind kind : {Kind::kValues, Kind::kSubkeys}) {
      // Subkeys are listed by name whatever the back end; values as the store keeps them, or by
      // name.
      for (bool by_name : {false, true}) {
        if (kind == Kind::kSubkeys && by_name) continue;
        for (bool blocked : {false, true}) {
          SCOPED_TRACE(std::string(c.what) + (kind == Kind::kValues ? ", values" : ", subkeys") +
                       (by_name ? ", listed by name" : "") + (blocked ? ", blocked" : ""));
          Run(c, kind, by_name, blocked);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vantorel
