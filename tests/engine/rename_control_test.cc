#include "engine/rename_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/registry_helpers.h"
#include "support/scan_fixture.h"
#include "support/store_back_end.h"

namespace vantorel {
namespace {

const std::string kWatched = "HKLM\\Software\\Watched\\";

// With no language file the rename kind text is empty: the root prefix follows the stamp's blank.
Calls Renamed(const std::string& old_name, const std::string& new_name, const std::string& text) {
  const std::string line = kStamp + kWatched + old_name + "=>" + new_name + "=" + text;
  return {"msg:" + line, "list:" + line, "log:" + line, "alarm"};
}

class RenameControlTest : public ScanTest {
 protected:
  RenameControlTest() {
    watched_ = MakeKey(store(), Root::kLocalMachine, "Software\\Watched");
    WriteControlList("HKLM\r\n\\Software\\Watched\r\n");
    ctx_.stamp = kStamp;
  }
  // Builds the table with A, B and C and runs the first tick, which only takes the names.
  void Start() {
    for (const char* name : {"A", "B", "C"}) SetString(store(), watched_, name, name);
    BuildTable();
    ASSERT_EQ(Tick(), Calls{});
  }
  Calls Tick() { return RenameTick(); }
  void Rename(const std::string& from, const std::string& to) {
    ASSERT_TRUE(store().RenameValue(watched_, from, to).ok());
  }

  KeyId watched_ = 0;
};

TEST_F(RenameControlTest, ARenameIsReportedOnceWithTheNewValuesText) {
  Start();
  SetString(store(), watched_, "B", "C:\\b.exe");
  Rename("B", "D");
  EXPECT_EQ(Tick(), Renamed("B", "D", "C:\\b.exe"));
  EXPECT_EQ(Tick(), Calls{});
}

// After a rename is reported its names are the ones compared with: a later write of another
// value's data in the same key (which makes the pass read the key again) reports nothing.
TEST_F(RenameControlTest, AfterARenameAWriteOfAnotherValuesDataReportsNothing) {
  Start();
  Rename("B", "D");
  EXPECT_EQ(Tick(), Renamed("B", "D", "B"));
  SetString(store(), watched_, "A", "C:\\changed.exe");
  const int reads = faulty_.calls(StoreOp::kListValueNames);
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_GT(faulty_.calls(StoreOp::kListValueNames), reads) << "the written key was read";
}

TEST_F(RenameControlTest, TwoRenamesGiveOneEntryWithTheFirstChangedAndTheLastName) {
  Start();
  Rename("A", "X");
  Rename("C", "Y");
  EXPECT_EQ(Tick(), Renamed("A", "Y", "C"));
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(RenameControlTest, ADeletionAndAnAdditionTogetherAreARename) {
  Start();
  ASSERT_TRUE(store().DeleteValue(watched_, "A").ok());
  SetString(store(), watched_, "N", "new");
  EXPECT_EQ(Tick(), Renamed("A", "N", "new"));
}

TEST_F(RenameControlTest, AnAdditionOrADeletionAloneGivesNoEntry) {
  Start();
  SetString(store(), watched_, "N", "new");
  EXPECT_EQ(Tick(), Calls{});
  ASSERT_TRUE(store().DeleteValue(watched_, "A").ok());
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(RenameControlTest, AValueThatIsNoStringShowsItsDataAsAnAdditionWould) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  Start();
  SetDword(store(), watched_, "B", 1);
  Rename("B", "Num");
  EXPECT_EQ(Tick(), Renamed("B", "Num", "0x1"));
  SetRaw(store(), watched_, "A", kRegMultiSz, MultiStringData({"x", "y"}));
  Rename("A", "Multi");
  EXPECT_EQ(Tick(), Renamed("A", "Multi", "x\\0y"));
}

TEST_F(RenameControlTest, ARebuiltTableIsLookedAtAlthoughTheStoreStoodStill) {
  Start();
  EXPECT_EQ(Tick(), Calls{});
  table_.Build(dir_.File("adk.vkl"));  // new slots with empty rename lists
  EXPECT_EQ(Tick(), Calls{});          // takes the names; nothing in the store changed
  Rename("B", "D");
  EXPECT_EQ(Tick(), Renamed("B", "D", "B"));
}

}  // namespace
}  // namespace vantorel
