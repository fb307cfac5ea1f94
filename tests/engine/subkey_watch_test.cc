// A key watched with its subkeys (a control list path that ends in a backslash, or two for two
// levels): each subkey is watched like any key, a subkey that appears later is watched from then
// on, and one that goes stops being watched. The user's own keys stay bounded; the shipped places
// are not counted against them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controllist/control_list.h"
#include "controllist/shipped_places.h"
#include "engine/addition_scan.h"
#include "engine/key_table.h"
#include "support/faulty_store.h"
#include "support/registry_helpers.h"
#include "support/scan_fixture.h"

namespace vantorel {
namespace {

const std::string kWatched = "HKLM\\Software\\Watched\\";

std::string Added(const std::string& location) { return kStamp + "Added " + location; }
std::string Deleted(const std::string& location) { return kStamp + "Deleted " + location; }
std::string Changed(const std::string& location, const std::string& old_value,
                    const std::string& new_value) {
  return kStamp + " Value Changed " + location + " : " + old_value + "=> " + new_value;
}

// HKLM\Software\Watched with its subkeys; it holds the subkey Old with the value Path.
class SubkeyWatchTest : public ScanTest {
 protected:
  SubkeyWatchTest() {
    watched_ = MakeKey(store(), Root::kLocalMachine, "Software\\Watched");
    old_ = MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Old");
    SetString(store(), old_, "Path", "C:\\old.exe");
    WriteControlList("HKLM\r\n\\Software\\Watched\\\r\n");
    ctx_.stamp = kStamp;
  }
  // Builds the table and takes every scan's first state.
  void Start() {
    BuildTable();
    ASSERT_EQ(AdditionTick(), Calls{});
    ASSERT_EQ(ValueChangeTick(), Calls{});
  }
  // The paths the subkey slots of the entry's slot watch.
  std::vector<std::string> Watched() {
    std::vector<std::string> paths;
    for (const int child : table_.slot(11).subkey_slots) {
      paths.push_back(table_.slot(child).reg->CurrentPath());
    }
    return paths;
  }

  KeyId watched_ = 0;
  KeyId old_ = 0;
};

TEST_F(SubkeyWatchTest, AnExistingSubkeysValuesAreWatchedLikeAnyKeys) {
  Start();
  EXPECT_EQ(Watched(), std::vector<std::string>{"Software\\Watched\\Old"});
  // Only the entry has a row; its subkeys go with it.
  EXPECT_EQ(KeyListRows(table_).back().text, "HKLM\\Software\\Watched\\");

  SetString(store(), old_, "Path", "C:\\evil.exe");
  EXPECT_EQ(
      ValueChangeTick(),
      (Calls{"msg:" + Changed(kWatched + "Old\\Path", "C:\\old.exe", "C:\\evil.exe"),
             "list:" + Changed(kWatched + "Old\\Path", "C:\\old.exe", "C:\\evil.exe"),
             "log:" + Changed(kWatched + "Old\\Path", "C:\\old.exe", "C:\\evil.exe"), "alarm"}));
  SetString(store(), old_, "VerifierDlls", "C:\\verifier.dll");
  EXPECT_EQ(
      AdditionTick(),
      Concat({Reported(Added(kWatched + "Old\\VerifierDlls=C:\\verifier.dll")), {"restore"}}));
}

TEST_F(SubkeyWatchTest, ANewSubkeyIsReportedThenWatchedFromTheNextPass) {
  Start();
  const KeyId service = MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Service");
  SetString(store(), service, "ImagePath", "C:\\service.exe");
  EXPECT_EQ(AdditionTick(), Reported(Added(kWatched + "Service")));
  EXPECT_EQ(Watched(),
            (std::vector<std::string>{"Software\\Watched\\Old", "Software\\Watched\\Service"}));
  // What the new subkey held when it came is new as well.
  EXPECT_EQ(
      AdditionTick(),
      Concat({Reported(Added(kWatched + "Service\\ImagePath=C:\\service.exe")), {"restore"}}));
  EXPECT_EQ(AdditionTick(), Calls{});
  ASSERT_EQ(ValueChangeTick(), Calls{});  // takes the new subkey's old state

  SetString(store(), service, "ImagePath", "C:\\changed.exe");
  const std::string changed =
      Changed(kWatched + "Service\\ImagePath", "C:\\service.exe", "C:\\changed.exe");
  EXPECT_EQ(ValueChangeTick(),
            (Calls{"msg:" + changed, "list:" + changed, "log:" + changed, "alarm"}));
  SetDword(store(), service, "Start", 2);
  EXPECT_EQ(AdditionTick(),
            Concat({Reported(Added(kWatched + "Service\\Start=0x2")), {"restore"}}));
}

// A subkey that comes is read alone at the next pass: a writer who makes and deletes subkeys
// does not make every pass read every key.
TEST_F(SubkeyWatchTest, ANewSubkeyIsReadAloneAtTheNextPass) {
  for (int i = 0; i < 30; ++i) {
    MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Other " + std::to_string(i));
  }
  Start();
  const KeyId service = MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Service");
  SetString(store(), service, "ImagePath", "C:\\service.exe");
  AdditionTick();
  const int before = faulty_.calls(StoreOp::kListValueNames);
  EXPECT_EQ(
      AdditionTick(),
      Concat({Reported(Added(kWatched + "Service\\ImagePath=C:\\service.exe")), {"restore"}}));
  EXPECT_LE(faulty_.calls(StoreOp::kListValueNames) - before, 2);
}

TEST_F(SubkeyWatchTest, ADeletedSubkeyIsReportedOnceAndNoLongerWatched) {
  Start();
  ASSERT_TRUE(store().DeleteKey(old_).ok());
  // Said by the key that held it, not value by value.
  EXPECT_EQ(AdditionTick(), Reported(Deleted(kWatched + "Old")));
  EXPECT_EQ(Watched(), std::vector<std::string>{});
  EXPECT_EQ(AdditionTick(), Calls{});
  EXPECT_EQ(ValueChangeTick(), Calls{});
  EXPECT_EQ(table_.watched_subkeys(), 0);

  // Made again, it is a new subkey; it takes the slot the old one left.
  const int slots = table_.slot_count();
  const KeyId again = MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Old");
  EXPECT_EQ(AdditionTick(), Reported(Added(kWatched + "Old")));
  EXPECT_EQ(table_.slot_count(), slots);
  SetString(store(), again, "Path", "C:\\again.exe");
  EXPECT_EQ(AdditionTick(),
            Concat({Reported(Added(kWatched + "Old\\Path=C:\\again.exe")), {"restore"}}));
}

TEST_F(SubkeyWatchTest, UnderBlockAllAddingsANewSubkeyGoesAndIsNeverWatched) {
  Start();
  host_.block_all_addings = true;
  const KeyId service = MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Service");
  SetString(store(), service, "ImagePath", "C:\\service.exe");
  EXPECT_EQ(AdditionTick(), Reported(Added(kWatched + "Service BLOCKED!")));
  EXPECT_EQ(SubkeyNames(store(), watched_), std::vector<std::string>{"Old"});
  EXPECT_EQ(Watched(), std::vector<std::string>{"Software\\Watched\\Old"});
  EXPECT_EQ(AdditionTick(), Calls{});
}

TEST_F(SubkeyWatchTest, DeleteLastAfterASubkeyWentDeletesNothing) {
  Start();
  SetString(store(), old_, "New", "x");
  AdditionTick();
  ASSERT_TRUE(store().DeleteKey(old_).ok());
  AdditionTick();
  const KeyId again = MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Old");
  AdditionTick();  // the new Old takes the slot the old one left
  SetString(store(), again, "New", "keep");
  DeleteLast(table_, ctx_);
  EXPECT_TRUE(HasValue(store(), again, "New"));
}

TEST(ControlListFormTest, TheBackslashesAfterAKeyNameSayHowManyLevelsOfSubkeys) {
  struct Case {
    const char* path;
    int levels;
  };
  for (const Case& c :
       {Case{"\\Software\\Watched", 0}, Case{"\\Software\\Watched\\", 1}, Case{"Software\\", 1},
        Case{"\\Software\\Watched\\\\", 2}, Case{"\\Software\\Watched\\\\\\", 2}, Case{"\\", 0},
        Case{"\\\\", 0}, Case{"", 0}}) {
    EXPECT_EQ(SubkeyLevels(c.path), c.levels) << c.path;
  }
}

// Two levels: a service's Parameters subkey is watched as well.
TEST_F(SubkeyWatchTest, TwoLevelsWatchTheSubkeysOfEachSubkey) {
  const KeyId parameters =
      MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Old\\Parameters");
  SetString(store(), parameters, "ServiceDll", "C:\\old.dll");
  WriteControlList("HKLM\r\n\\Software\\Watched\\\\\r\n");
  Start();
  EXPECT_EQ(table_.watched_subkeys(), 2);
  SetString(store(), parameters, "ServiceDll", "C:\\evil.dll");
  const std::string changed =
      Changed(kWatched + "Old\\Parameters\\ServiceDll", "C:\\old.dll", "C:\\evil.dll");
  EXPECT_EQ(ValueChangeTick(),
            (Calls{"msg:" + changed, "list:" + changed, "log:" + changed, "alarm"}));

  // A new subkey with a subkey of its own: each is reported by its key, then watched.
  const KeyId service = MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Service");
  EXPECT_EQ(AdditionTick(), Reported(Added(kWatched + "Service")));
  const KeyId below =
      MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Service\\Parameters");
  EXPECT_EQ(AdditionTick(), Reported(Added(kWatched + "Service\\Parameters")));
  SetString(store(), below, "ServiceDll", "C:\\new.dll");
  EXPECT_EQ(AdditionTick(),
            Concat({Reported(Added(kWatched + "Service\\Parameters\\ServiceDll=C:\\new.dll")),
                    {"restore"}}));
  EXPECT_EQ(table_.watched_subkeys(), 4);

  // A subkey that goes takes the watch of its own subkeys with it.
  ASSERT_TRUE(store().DeleteKey(service).ok());
  EXPECT_EQ(AdditionTick(), Reported(Deleted(kWatched + "Service")));
  EXPECT_EQ(AdditionTick(), Calls{});
  EXPECT_EQ(table_.watched_subkeys(), 2);
}

// 95 keys of the user's own with the shipped places after them: the user's first 90 are watched,
// the shipped places are watched all the same, and so are their subkeys.
class KeyBoundsTest : public ScanTest {};

TEST_F(KeyBoundsTest, TheUsersKeysStopAt90AndTheShippedPlacesComeOnTop) {
  std::string list;
  for (int i = 0; i < 95; ++i) {
    MakeKey(store(), Root::kLocalMachine, "Software\\Mine\\K" + std::to_string(i));
    list += "HKLM\r\n\\Software\\Mine\\K" + std::to_string(i) + "\r\n";
  }
  for (const ShippedPlace& place : ShippedPlaces()) {
    list += std::string(place.root_text) + "\r\n" + place.path_text + "\r\n";
  }
  // A second copy of a shipped place is the user's own: past the 90, it is left out.
  list += "HKLM\r\n\\SYSTEM\\CurrentControlSet\\Services\\\\\r\n";
  WriteControlList(list);
  BuildTable();
  EXPECT_EQ(table_.user_keys(), KeyTable::kUserKeyLimit);
  EXPECT_EQ(table_.control_keys_left_out(), 5 + 1);
  int shipped = 0;
  for (int i = KeyTable::kFirstUserSlot; i < table_.slot_count(); ++i) {
    const Slot& slot = table_.slot(i);
    if (slot.control_entry >= 0 && !slot.own) ++shipped;
  }
  EXPECT_EQ(shipped, static_cast<int>(ShippedPlaces().size()));
  // The seeded services are watched each in a slot of its own.
  const int services = FindShippedPlace("HKLM", "\\SYSTEM\\CurrentControlSet\\Services\\\\");
  std::vector<std::string> watched;
  for (int i = 0; i < table_.slot_count(); ++i) {
    const Slot& slot = table_.slot(i);
    if (slot.parent_slot >= 0 && table_.slot(slot.parent_slot).control_entry == 95 + services) {
      watched.push_back(slot.subkey_name);
    }
  }
  EXPECT_EQ(watched, SubkeyNames(store(), FindKeyId(store(), Root::kLocalMachine,
                                                    "SYSTEM\\CurrentControlSet\\Services")));
}

TEST_F(KeyBoundsTest, TheUsersSubkeysCountAgainstTheUsersKeys) {
  for (int i = 0; i < 100; ++i) {
    MakeKey(store(), Root::kLocalMachine, "Software\\Many\\S" + std::to_string(1000 + i));
  }
  WriteControlList("HKLM\r\n\\Software\\Many\\\r\n");
  BuildTable();
  EXPECT_EQ(table_.user_keys(), KeyTable::kUserKeyLimit);
  EXPECT_EQ(table_.watched_subkeys(), KeyTable::kUserKeyLimit - 1);
  EXPECT_EQ(table_.subkeys_left_out(), 100 - (KeyTable::kUserKeyLimit - 1));
}

}  // namespace
}  // namespace vantorel
