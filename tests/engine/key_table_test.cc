/*
 * Checks how the key table binds registry keys to numbered slots, against a fresh machine store
 * for each test. Tests first shape the store by adding values, marking roots read-only or deleting
 * a key, and only then call BuildTable, because the slots take their bindings and first snapshots
 * at that moment. What comes out is read in two ways: slot by slot through the table, and as the
 * texts of the key list, which has a row even for a slot without a key.
 */
#include "engine/key_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/registry_helpers.h"
#include "support/scan_fixture.h"
#include "support/store_back_end.h"

namespace vantorel {
namespace {

const std::string kCv = "\\Software\\Microsoft\\Windows\\CurrentVersion\\";

class KeyTableTest : public ScanTest {
 protected:
  std::vector<std::string> RowTexts() {
    std::vector<std::string> texts;
    for (const KeyRow& row : KeyListRows(table_)) texts.push_back(row.text);
    return texts;
  }
};

TEST_F(KeyTableTest, WithoutControlListTheBuiltInSlotsAreBoundAndNamed) {
  BuildTable();
  EXPECT_EQ(table_.slot_count(), 11);
  EXPECT_FALSE(table_.slot(0).reg->HasCurrentKey());
  // Slot 0 holds no key but is counted, so ten built-in keys give a slot count of 11.
  for (int i = 1; i <= 10; ++i) {
    EXPECT_TRUE(table_.slot(i).reg->HasCurrentKey()) << "slot " << i;
    EXPECT_EQ(table_.slot(i).fix, i != 5 && i != 6) << "slot " << i;
  }
  EXPECT_EQ(table_.slot(2).reg->RootKey(), Root::kLocalMachine);
  EXPECT_EQ(table_.slot(2).reg->CurrentPath(), "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(table_.slot(5).reg->RootKey(), Root::kCurrentUser);
  EXPECT_EQ(table_.slot(10).reg->RootKey(), Root::kUsers);
  // Rows follow slot order without slot 0, so the row at index i belongs to slot i + 1: HKLM Run
  // is at index 1 and in slot 2.
  EXPECT_EQ(RowTexts(), (std::vector<std::string>{
                            "HKLM" + kCv + "RunOnce",
                            "HKLM" + kCv + "Run",
                            "HKLM" + kCv + "RunServices",
                            "HKLM" + kCv + "RunServicesOnce",
                            "HKCU" + kCv + "RunOnce",
                            "HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices",
                            "HKLM" + kCv + "RunOnceEx",
                            "HU\\.Default" + kCv + "RunOnce",
                            "HU\\.Default" + kCv + "Run",
                            "HU\\.Default" + kCv + "RunServices",
                        }));
  for (const KeyRow& row : KeyListRows(table_)) EXPECT_TRUE(row.built_in()) << row.text;
}

TEST_F(KeyTableTest, FirstSnapshotHoldsTheKeysNames) {
  KeyId run = FindKeyId(machine_.store(), Root::kLocalMachine, kCv + "Run");
  ASSERT_NE(run, 0);
  SetString(machine_.store(), run, "Tool", "C:\\tool.exe");
  MakeKey(machine_.store(), Root::kLocalMachine, kCv + "Run\\Sub");
  BuildTable();
  const Slot& slot = table_.slot(2);
  EXPECT_EQ(slot.previous_names, ValueNames(machine_.store(), run));
  EXPECT_EQ(slot.current_names, slot.previous_names);
  EXPECT_EQ(slot.previous_subkeys, std::vector<std::string>{"Sub"});
  // Unlike the value names, which fill both lists, the subkey names go only into the previous list
  // at build time.
  EXPECT_TRUE(slot.current_subkeys.empty());
}

TEST_F(KeyTableTest, ReadOnlyMachineAndUsersLeaveOnlyTheCurrentUserSlots) {
  SKIP_UNLESS_STORE_KEEPS(kReadOnlyMarks);
  ASSERT_TRUE(machine_.store().SetReadOnly(RootKeyId(Root::kLocalMachine), true).ok());
  ASSERT_TRUE(machine_.store().SetReadOnly(RootKeyId(Root::kUsers), true).ok());
  BuildTable();
  std::vector<int> bound;
  for (int i = 0; i < KeyTable::kSlotCount; ++i) {
    if (table_.slot(i).reg->HasCurrentKey()) bound.push_back(i);
  }
  // Slots 5 and 6 are the two HKCU keys, whose root was not marked.
  EXPECT_EQ(bound, (std::vector<int>{5, 6}));
  EXPECT_EQ(RowTexts().size(), 10u);  // every built-in row is still shown
}

TEST_F(KeyTableTest, MissingBuiltInKeyLeavesItsSlotEmptyWithItsTexts) {
  KeyId id = FindKeyId(machine_.store(), Root::kLocalMachine, kCv + "RunServicesOnce");
  ASSERT_NE(id, 0);
  ASSERT_TRUE(machine_.store().DeleteKey(id).ok());
  BuildTable();
  const Slot& slot = table_.slot(4);
  EXPECT_FALSE(slot.reg->HasCurrentKey());
  EXPECT_TRUE(slot.previous_names.empty());
  EXPECT_EQ(slot.texts.root_text, "HKLM");
  // The stored path text keeps its leading backslash, whereas CurrentPath of a bound slot has
  // none.
  EXPECT_EQ(slot.texts.path_text, kCv + "RunServicesOnce");
}

TEST_F(KeyTableTest, RebuildDiscardsTheOldSlots) {
  BuildTable();
  const TRegistry* before = table_.slot(2).reg.get();
  const uint64_t generation = table_.build_generation();
  table_.slot(2).old_values.push_back("stale");
  // Slot 40 lies beyond the 11 built-in ones, so a rebuild that reset only the slots it fills
  // again would leave this text behind.
  table_.slot(40).texts = {"HKLM", "\\X"};
  BuildTable();
  EXPECT_NE(table_.slot(2).reg.get(), before);
  EXPECT_NE(table_.build_generation(), generation);
  EXPECT_TRUE(table_.slot(2).old_values.empty());
  EXPECT_TRUE(table_.slot(40).texts.root_text.empty());
  EXPECT_EQ(table_.slot_count(), 11);
}

TEST_F(KeyTableTest, ValueTablesHaveARowForEverySlot) {
  // Written before the build and read after it: rebuilding resets the slots but leaves these
  // tables' contents alone.
  table_.old_integer(100, 1200) = 7;
  table_.cur_first_byte(100, 1200) = 9;
  BuildTable();
  EXPECT_EQ(table_.old_integer(100, 1200), 7);
  EXPECT_EQ(table_.cur_first_byte(100, 1200), 9);
  EXPECT_EQ(table_.old_first_byte(0, 0), 0);
}

}  // namespace
}  // namespace vantorel
