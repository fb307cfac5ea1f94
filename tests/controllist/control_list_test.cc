/*
 * Builds a KeyTable from small control lists and checks which entries get a user slot, which key
 * each slot has open and which rows the key list shows. Every test goes through the fixture's
 * Load, which writes the text as adk.vkl in a temporary folder and builds the table from it
 * against a machine holding a handful of known keys. The parameterized test runs one odd list per
 * case, and the tests after it cover the message for an unknown root, read-only keys and the limit
 * on slots.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/key_table.h"
#include "platform/machine.h"
#include "support/registry_helpers.h"
#include "support/store_back_end.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

// "<root>:<open path>" of a user slot, "<root>:-" when it has no key open.
std::string Describe(const Slot& slot) {
  // CurrentPath is empty at a hive root, so the "-" is what tells a slot with no open key from one
  // bound to the root: "HKCC:" against "HKLM:-".
  return std::string(RootAbbreviation(slot.reg->RootKey())) + ":" +
         (slot.reg->HasCurrentKey() ? slot.reg->CurrentPath() : std::string("-"));
}

// One list and the table expected from it. The entries count from 0 by position in the file,
// including those that got no slot: with a missing key between two existing ones they are 0 and 2,
// while the slots are still 11 and 12.
struct LoadCase {
  const char* name;
  std::string file;                    // content of adk.vkl
  std::vector<std::string> slots;      // Describe() of slots 11.. slot count - 1
  std::vector<std::string> user_rows;  // rows after the built-in ones
  std::vector<int> entries;            // control_entry of each user slot
};

// GoogleTest finds this overload by the argument's type and prints a failing case by its name
// instead of dumping the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class ControlListTest : public ::testing::Test {
 protected:
  ControlListTest() : machine_(dir_.path() + "/machine"), table_(machine_.store()) {
    RegistryStore& store = machine_.store();
    MakeKey(store, Root::kLocalMachine, "Software\\Alpha");
    MakeKey(store, Root::kLocalMachine, "Software\\Beta");
    // The path repeats below itself for the NoLeadingBackslash case: such an entry is opened from
    // the root and then tested below the opened key, so Software\Doubled passes where
    // Software\Alpha does not.
    MakeKey(store, Root::kLocalMachine, "Software\\Doubled\\Software\\Doubled");
    MakeKey(store, Root::kCurrentUser, "Software\\Gamma");
    KeyId locked = MakeKey(store, Root::kLocalMachine, "Software\\Locked");
    // The value gives the key something to record, so an empty snapshot of it later comes from the
    // failed open and not from an empty key.
    SetString(store, locked, "v", "x");
    // A null answer means that the store can keep read-only marks. Without them the key stays
    // writable, and the tests that depend on the mark skip themselves. The mark comes after the
    // value because the key has to be writable until then.
    if (StoreCannotKeep(StorePromise::kReadOnlyMarks) == nullptr) {
      EXPECT_TRUE(store.SetReadOnly(locked, true).ok());
    }
  }

  // The stream is a temporary, so it is flushed and closed at the end of its statement, before
  // Build reads the file. Opening it truncates the file, so a second Load in one test replaces the
  // earlier list.
  void Load(const std::string& content) {
    std::ofstream(dir_.File("adk.vkl"), std::ios::binary) << content;
    table_.Build(dir_.File("adk.vkl"));
  }

  // The order matters: the machine takes its path from the folder and the table takes the
  // machine's store, so each must be constructed after the one it uses. Destruction runs the other
  // way round.
  TempDir dir_;
  Machine machine_;
  KeyTable table_;
};

class ControlListQuirkTest : public ControlListTest,
                             public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ControlListQuirkTest, LoadsEntriesIntoSlotsFrom11) {
  const LoadCase& c = GetParam();
  // One side has to be a std::string, since comparing two char pointers would compare addresses.
  if (c.name == std::string("ReadOnlyKey")) {
    SKIP_UNLESS_STORE_KEEPS(kReadOnlyMarks);
  }
  Load(c.file);
  std::vector<std::string> slots;
  std::vector<int> entries;
  for (int i = KeyTable::kFirstUserSlot; i < table_.slot_count(); ++i) {
    slots.push_back(Describe(table_.slot(i)));
    entries.push_back(table_.slot(i).control_entry);
    EXPECT_FALSE(table_.slot(i).fix);
  }
  EXPECT_EQ(slots, c.slots);
  EXPECT_EQ(entries, c.entries);
  std::vector<std::string> rows;
  // Rows are compared apart from slots because a slot may have none: the hive root bound by
  // OddLineCount fills a slot but adds no row.
  for (const KeyRow& row : KeyListRows(table_)) {
    if (!row.built_in()) rows.push_back(row.text);
  }
  EXPECT_EQ(rows, c.user_rows);
}

// The lambda at the end makes each case's name part of its test name, so names must be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Quirks, ControlListQuirkTest,
    ::testing::Values(
        LoadCase{"NoFile", "", {}, {}, {}},
        LoadCase{"TwoKeysCrLf",
                 "HKLM\r\n\\Software\\Alpha\r\nHKCU\r\n\\Software\\Gamma\r\n",
                 {"HKLM:Software\\Alpha", "HKCU:Software\\Gamma"},
                 {"HKLM\\Software\\Alpha", "HKCU\\Software\\Gamma"},
                 {0, 1}},
        LoadCase{"LfLineEnds",
                 "HKLM\n\\Software\\Alpha\n",
                 {"HKLM:Software\\Alpha"},
                 {"HKLM\\Software\\Alpha"},
                 {0}},
        // The root without regard to case: HKLM's Alpha, not HKEY_CURRENT_USER's Gamma; the row
        // names the root as the program does.
        LoadCase{"LowerCaseRoot",
                 "hklm\r\n\\Software\\Gamma\r\nhklm\r\n\\Software\\Alpha\r\n",
                 {"HKLM:Software\\Alpha"},
                 {"HKLM\\Software\\Alpha"},
                 {1}},
        // An unknown root is refused: its entry watches nothing, under no root.
        LoadCase{"UnknownRootIsRefused",
                 "HKLM\r\n\\Software\\Missing\r\nxx\r\n\\Software\\Gamma\r\n",
                 {},
                 {},
                 {}},
        // Opened from the root, but tested below the key just opened.
        LoadCase{"NoLeadingBackslash",
                 "HKLM\r\nSoftware\\Alpha\r\nHKLM\r\nSoftware\\Doubled\r\n",
                 {"HKLM:Software\\Doubled"},
                 {"HKLMSoftware\\Doubled"},
                 {1}},
        // The last root line gets an empty path: the hive root, bound but without a row.
        LoadCase{"OddLineCount",
                 "HKLM\r\n\\Software\\Alpha\r\nHKCC",
                 {"HKLM:Software\\Alpha", "HKCC:"},
                 {"HKLM\\Software\\Alpha"},
                 {0, 1}},
        LoadCase{"KeyNamedTwice",
                 "HKLM\r\n\\Software\\Alpha\r\nHKLM\r\n\\Software\\Alpha\r\n",
                 {"HKLM:Software\\Alpha", "HKLM:Software\\Alpha"},
                 {"HKLM\\Software\\Alpha", "HKLM\\Software\\Alpha"},
                 {0, 1}},
        LoadCase{"MissingKeyBetweenTwo",
                 "HKLM\r\n\\Software\\Alpha\r\nHKLM\r\n\\Software\\Missing\r\nHKLM\r\n"
                 "\\Software\\Beta\r\n",
                 {"HKLM:Software\\Alpha", "HKLM:Software\\Beta"},
                 {"HKLM\\Software\\Alpha", "HKLM\\Software\\Beta"},
                 {0, 2}},
        // Exists but cannot be opened for writing: the slot is taken with empty snapshots.
        LoadCase{"ReadOnlyKey",
                 "HKLM\r\n\\Software\\Locked\r\n",
                 {"HKLM:-"},
                 {"HKLM\\Software\\Locked"},
                 {0}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST_F(ControlListTest, AnUnknownRootIsSaidWithTheFileAndTheLineOfItsEntry) {
  Load("HKLM\r\n\\Software\\Alpha\r\nHKXX\r\n\\Software\\Beta\r\nHkLm\r\n\\Software\\Beta\r\n");
  EXPECT_EQ(table_.control_list_problems(),
            std::vector<std::string>{dir_.File("adk.vkl") +
                                     ", line 3: \"HKXX\" is no root (HKLM, HKCU, HU, HKCC or "
                                     "HKCR); the key HKXX\\Software\\Beta is not watched."});
  std::vector<std::string> slots;
  for (int i = KeyTable::kFirstUserSlot; i < table_.slot_count(); ++i) {
    slots.push_back(Describe(table_.slot(i)));
  }
  EXPECT_EQ(slots, (std::vector<std::string>{"HKLM:Software\\Alpha", "HKLM:Software\\Beta"}));
  Load("HKLM\r\n\\Software\\Alpha\r\n");  // a load starts with no problems
  EXPECT_TRUE(table_.control_list_problems().empty());
}

TEST_F(ControlListTest, ReadOnlyKeyHasEmptySnapshots) {
  SKIP_UNLESS_STORE_KEEPS(kReadOnlyMarks);
  Load("HKLM\r\n\\Software\\Locked\r\n");
  // The count is one past the last slot taken: a single entry in slot 11 makes 12.
  EXPECT_EQ(table_.slot_count(), 12);
  EXPECT_TRUE(table_.slot(11).previous_names.empty());
}

// Slots 11 to 100 hold 90 keys, so of the 95 existing ones entries 0 to 89 are bound and entries
// 90 to 94 are left out. That puts entry 89 in slot 100.
TEST_F(ControlListTest, LoadingStopsWhenSlot100IsTaken) {
  std::string content;
  for (int i = 0; i < 95; ++i) content += "HKLM\r\n\\Software\\Alpha\r\n";
  content += "HKLM\r\n\\Software\\Missing\r\n";
  Load(content);
  // Five existing keys found no slot; the missing one is not counted.
  EXPECT_EQ(table_.control_keys_left_out(), 5);
  EXPECT_EQ(table_.slot_count(), KeyTable::kSlotCount);
  EXPECT_TRUE(table_.slot(100).reg->HasCurrentKey());
  EXPECT_EQ(table_.slot(100).control_entry, 89);
  EXPECT_EQ(KeyListRows(table_).size(), 10u + 90u);
}

}  // namespace
}  // namespace vantorel
