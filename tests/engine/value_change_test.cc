#include "engine/value_change.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/rename_control.h"
#include "options/blocked_list.h"
#include "platform/file_system.h"
#include "support/registry_helpers.h"
#include "support/scan_fixture.h"
#include "support/store_back_end.h"

namespace vantorel {
namespace {

const std::string kRun = "HKLM\\" + kRunPath + "\\";
const std::string kWatched = "HKLM\\Software\\Watched\\";

std::string Changed(const std::string& location, const std::string& old_value,
                    const std::string& new_value) {
  return kStamp + " Value Changed " + location + " : " + old_value + "=> " + new_value;
}
// A string change: message line, Changes list, journal, alarm.
Calls StringChange(const std::string& line) {
  return {"msg:" + line, "list:" + line, "log:" + line, "alarm"};
}
// An integer or binary change: plain beep, message line, Changes list, journal; no alarm.
Calls NumberChange(const std::string& line) {
  return {"beep", "msg:" + line, "list:" + line, "log:" + line};
}

const std::string kIvan = "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd";  // Иван

// Slot 2 is the machine's Run key (fix flag on); slot 11 is HKLM\Software\Watched from the control
// list (fix flag off). C:\tool.exe exists on the machine's drive C.
class ValueChangeTest : public ScanTest {
 protected:
  ValueChangeTest() {
    watched_ = MakeKey(store(), Root::kLocalMachine, "Software\\Watched");
    run_ = FindKeyId(store(), Root::kLocalMachine, kRunPath);
    WriteControlList("HKLM\r\n\\Software\\Watched\r\n");
    std::ofstream(dir_.path() + "/machine/drive_c/tool.exe") << "MZ";
    std::ofstream(dir_.path() + "/machine/drive_c/other.exe") << "MZ";
    // A user folder with a Cyrillic name, made through the system's UTF-16 where it has one.
    std::filesystem::create_directories(FsPath(dir_.path() + "/machine/drive_c/users/" + kIvan));
    std::ofstream(FsPath(dir_.path() + "/machine/drive_c/users/" + kIvan + "/app.exe")) << "MZ";
    ctx_.stamp = kStamp;
    ctx_.path_exists = [this](const std::string& path) { return machine_.WindowsPathExists(path); };
  }

  // Builds the table and runs the first tick, which only takes the old state.
  void Start() {
    BuildTable();
    ASSERT_EQ(table_.slot_count(), 12);
    ASSERT_EQ(Tick(), Calls{});
  }
  Calls Tick() { return ValueChangeTick(); }
  std::string Text(KeyId key, const std::string& name) {
    RegValue value;
    EXPECT_TRUE(store().GetValue(key, name, &value).ok()) << name;
    return DataText(value.data);
  }

  KeyId watched_ = 0;
  KeyId run_ = 0;
};

TEST_F(ValueChangeTest, AStringChangeIsReportedOnceAndJournalled) {
  SetString(store(), watched_, "App", "C:\\tool.exe");
  Start();
  EXPECT_EQ(Tick(), Calls{});
  SetString(store(), watched_, "App", "C:\\other.exe");
  EXPECT_EQ(Tick(), StringChange(Changed(kWatched + "App", "C:\\tool.exe", "C:\\other.exe")));
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(ValueChangeTest, APendingAdditionPausesTheSlotUntilTheAdditionScanRecordsIt) {
  SetString(store(), watched_, "App", "a");
  Start();
  SetString(store(), watched_, "New", "n");
  SetString(store(), watched_, "App", "b");
  EXPECT_EQ(Tick(), Calls{});  // the names no longer match the addition scan's snapshot
  EXPECT_EQ(Tick(), Calls{});
  AdditionTick();
  // Comparing resumes with the old state: the change made meanwhile is still found.
  EXPECT_EQ(Tick(), StringChange(Changed(kWatched + "App", "a", "b")));
}

TEST_F(ValueChangeTest, AValueTheStoreCannotReadIsComparedOnTheNextTick) {
  SetString(store(), watched_, "App", "a");
  SetDword(store(), watched_, "N", 1);
  Start();
  SetString(store(), watched_, "App", "b");
  SetDword(store(), watched_, "N", 2);
  // For one tick the store answers no read of a value.
  faulty_.FailAlways(StoreOp::kListValues, StoreFault::kBusy);
  faulty_.FailAlways(StoreOp::kGetValue, StoreFault::kBusy);
  EXPECT_EQ(Tick(), Calls{});
  faulty_.Heal();
  // The old state was not taken from the reads that failed: both changes are found now.
  EXPECT_EQ(Tick(), Concat({StringChange(Changed(kWatched + "App", "a", "b")),
                            NumberChange(Changed(kWatched + "N", "1", "2"))}));
}

// Under "Block all changes" every change of a string, an expandable string or a multi-string is
// reported and undone: the old data comes back with its old type.
TEST_F(ValueChangeTest, BlockAllChangesBringsTheOldDataAndTypeBack) {
  struct Case {
    const char* what;
    uint32_t before_type;
    std::string before, before_text;
    uint32_t after_type;
    std::string after, after_text;
  };
  const std::string evil = StringData("C:\\evil.exe");
  const std::vector<Case> cases = {
      {"PathToPath", kRegSz, StringData("C:\\tool.exe"), "C:\\tool.exe", kRegSz,
       StringData("C:\\other.exe"), "C:\\other.exe"},
      {"TextToBlanks", kRegSz, StringData("some text"), "some text", kRegSz, StringData(" \t  "),
       " \t  "},
      {"StringToExpandableString", kRegSz, StringData("explorer.exe"), "explorer.exe", kRegExpandSz,
       evil, "C:\\evil.exe"},
      {"ExpandableToExpandable", kRegExpandSz, StringData("%WINDIR%\\a.exe"), "%WINDIR%\\a.exe",
       kRegExpandSz, StringData("%WINDIR%\\b.exe"), "%WINDIR%\\b.exe"},
      {"MultiStringToMultiString", kRegMultiSz, MultiStringData({"C:\\userinit.exe", "x"}),
       "C:\\userinit.exe\\0x", kRegMultiSz, MultiStringData({"C:\\evil.exe"}), "C:\\evil.exe"},
      {"StringToMultiString", kRegSz, StringData("one"), "one", kRegMultiSz,
       MultiStringData({"two"}), "two"},
      {"CyrillicPath", kRegSz, StringData("C:\\users\\\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\\app.exe"),
       "C:\\users\\\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\\app.exe", kRegSz,
       StringData("C:\\\xe6\x97\xa5\\\xf0\x9f\x98\x80.exe"),
       "C:\\\xe6\x97\xa5\\\xf0\x9f\x98\x80.exe"},
  };
  host_.block_all_changes = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRaw(store(), watched_, "V", c.before_type, c.before);
    Start();
    SetRaw(store(), watched_, "V", c.after_type, c.after);
    // The entry shows the text that was found, although it is gone again.
    EXPECT_EQ(Tick(), StringChange(Changed(kWatched + "V", c.before_text, c.after_text)));
    RegValue now;
    ASSERT_TRUE(store().GetValue(watched_, "V", &now).ok());
    EXPECT_EQ(now.type, c.before_type);
    EXPECT_EQ(now.data, c.before);
    EXPECT_EQ(Tick(), Calls{});  // the restored data is the old state now
  }
}

// The old state keeps a string's bytes beside its text only where they are not the text's own
// encoding; bytes that are not come back exactly as they were, whatever their text shows.
TEST_F(ValueChangeTest, BlockAllChangesBringsBackBytesTheTextDoesNotShow) {
  const std::string good = StringData("C:\\tool.exe");
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"NoEndingNul", good.substr(0, good.size() - 2)},
      {"BytesAfterTheNul", good + std::string("x\0y\0", 4)},
      {"TwoEndingNuls", good + std::string(2, '\0')},
      {"AnOddByteAtTheEnd", good + "z"},
      {"AnUnpairedSurrogate", std::string("a\0\x00\xd8"
                                          "b\0\0\0",
                                          8)},
      {"NoBytesAtAll", ""},
      {"AnEmptyString", StringData("")},
  };
  host_.block_all_changes = true;
  for (const auto& [what, before] : cases) {
    SCOPED_TRACE(what);
    SetRaw(store(), watched_, "V", kRegSz, before);
    SetRaw(store(), watched_, "W", kRegExpandSz, before);
    Start();
    SetRaw(store(), watched_, "V", kRegSz, StringData("C:\\evil.exe"));
    SetRaw(store(), watched_, "W", kRegSz, StringData("C:\\evil.exe"));
    Tick();
    Tick();  // one string change per slot and tick
    for (const char* name : {"V", "W"}) {
      RegValue now;
      ASSERT_TRUE(store().GetValue(watched_, name, &now).ok());
      EXPECT_EQ(now.type, std::string(name) == "V" ? kRegSz : kRegExpandSz) << name;
      EXPECT_EQ(now.data, before) << name;
    }
    EXPECT_EQ(Tick(), Calls{});
  }
}

// A .reg import that deletes a value and writes it again under another case of its name writes
// the same value: the registry does not tell the two names apart, and neither does the old text.
TEST_F(ValueChangeTest, AValueWrittenAgainUnderAnotherCaseOfItsNameIsStillBlocked) {
  SetString(store(), watched_, "Shell", "explorer.exe");
  SetString(store(), watched_, "Other", "x");
  host_.block_all_changes = true;
  Start();
  AdditionTick();
  ASSERT_TRUE(store().Begin().ok());
  ASSERT_TRUE(store().DeleteValue(watched_, "Shell").ok());
  SetString(store(), watched_, "SHELL", "C:\\evil.exe");
  ASSERT_TRUE(store().Commit().ok());
  EXPECT_EQ(AdditionTick(), Calls{});  // the same name: neither added nor deleted
  EXPECT_EQ(Tick(), StringChange(Changed(kWatched + "SHELL", "explorer.exe", "C:\\evil.exe")));
  EXPECT_EQ(Text(watched_, "Shell"), "explorer.exe");
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(ValueChangeTest, AnOldTextIsNeverComparedWithOrWrittenIntoAnotherValue) {
  SetString(store(), watched_, "A", "a");
  SetString(store(), watched_, "B", "b");
  SetString(store(), watched_, "C", "c");
  host_.block_all_changes = true;
  Start();
  // A is renamed: the names are now B, C, Z, with as many names as before.
  ASSERT_TRUE(store().RenameValue(watched_, "A", "Z").ok());
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_EQ(Text(watched_, "B"), "b");
  EXPECT_EQ(Text(watched_, "C"), "c");
  EXPECT_EQ(Text(watched_, "Z"), "a");
  // B still has its own old text: a change of it is found in its new position.
  SetString(store(), watched_, "B", "bb");
  EXPECT_EQ(Tick(), StringChange(Changed(kWatched + "B", "b", "bb")));
  EXPECT_EQ(Text(watched_, "B"), "b");
}

// A value that the addition scan reported and that was written again before value change control
// first read it: the journal named its first data, so the second write is a change from that data,
// reported (and undone under "Block all changes", which brings back the data the addition named).
// Written again before the addition scan read it, only the second data was ever there to see: it
// is the addition's data, and no change follows.
TEST_F(ValueChangeTest, AValueWrittenAgainRightAfterItsAdditionIsAChangeFromTheAddedData) {
  const std::string dword1("\x01\0\0\0", 4), dword2("\x02\0\0\0", 4);
  const struct {
    const char* name;
    uint32_t type;
    std::string first, second;
    bool block = false;
    bool before_addition_scan = false;  // the second write lands before the addition scan reads
    std::string added;                  // the data the added entry names
    std::vector<Calls> ticks;           // what value change control's next ticks report
    std::string left;                   // the data the value holds then
  } cases[] = {
      {"Str",
       kRegSz,
       StringData("C:\\tool.exe"),
       StringData("C:\\other.exe"),
       false,
       false,
       "C:\\tool.exe",
       {StringChange(Changed(kWatched + "Str", "C:\\tool.exe", "C:\\other.exe")), {}},
       StringData("C:\\other.exe")},
      {"Blocked",
       kRegSz,
       StringData("C:\\tool.exe"),
       StringData("C:\\evil.exe"),
       true,
       false,
       "C:\\tool.exe",
       {StringChange(Changed(kWatched + "Blocked", "C:\\tool.exe", "C:\\evil.exe")), {}},
       StringData("C:\\tool.exe")},
      {"Expand",
       kRegExpandSz,
       StringData("%WINDIR%\\a.exe"),
       StringData("%WINDIR%\\b.exe"),
       false,
       false,
       "%WINDIR%\\a.exe",
       {StringChange(Changed(kWatched + "Expand", "%WINDIR%\\a.exe", "%WINDIR%\\b.exe")), {}},
       StringData("%WINDIR%\\b.exe")},
      // Integers and binary data are compared from the tick after the one that takes their state.
      {"Int",
       kRegDword,
       dword1,
       dword2,
       false,
       false,
       "0x1",
       {{}, NumberChange(Changed(kWatched + "Int", "1", "2"))},
       dword2},
      {"Bin",
       kRegBinary,
       "A\x01",
       "B\x01",
       false,
       false,
       "4101",
       {{}, NumberChange(Changed(kWatched + "Bin", "A", "B"))},
       "B\x01"},
      {"Early",
       kRegSz,
       StringData("C:\\tool.exe"),
       StringData("C:\\other.exe"),
       false,
       true,
       "C:\\other.exe",
       {{}, {}},
       StringData("C:\\other.exe")},
      {"Same",
       kRegSz,
       StringData("C:\\tool.exe"),
       StringData("C:\\tool.exe"),
       false,
       false,
       "C:\\tool.exe",
       {{}, {}},
       StringData("C:\\tool.exe")},
  };
  SetString(store(), watched_, "Keep", "k");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.block_all_changes = c.block;
    Start();
    SetRaw(store(), watched_, c.name, c.type, c.first);
    if (c.before_addition_scan) SetRaw(store(), watched_, c.name, c.type, c.second);
    AdditionTick();
    EXPECT_EQ(host_.With("log:"),
              std::vector<std::string>{kStamp + "Added " + kWatched + c.name + "=" + c.added});
    if (!c.before_addition_scan) SetRaw(store(), watched_, c.name, c.type, c.second);
    for (const Calls& expected : c.ticks) EXPECT_EQ(Tick(), expected);
    RegValue now;
    ASSERT_TRUE(store().GetValue(watched_, c.name, &now).ok());
    EXPECT_EQ(now.data, c.left);
  }
}

// Deleted and added again between two ticks, each reported by the addition scan: the journal told
// the value's history whole, so no change from the data of the value that went follows, and
// "Block all changes" does not bring that data back (blocking additions is its own switch).
TEST_F(ValueChangeTest, AValueDeletedAndAddedAgainIsNoChangeFromTheOneThatWent) {
  SetString(store(), watched_, "App", "C:\\tool.exe");
  SetString(store(), watched_, "Keep", "k");
  host_.block_all_changes = true;
  Start();
  AdditionTick();
  ASSERT_TRUE(store().DeleteValue(watched_, "App").ok());
  EXPECT_EQ(AdditionTick(), Reported(kStamp + "Deleted " + kWatched + "App"));
  SetString(store(), watched_, "App", "C:\\other.exe");
  AdditionTick();
  EXPECT_EQ(host_.With("log:"),
            std::vector<std::string>{kStamp + "Added " + kWatched + "App=C:\\other.exe"});
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_EQ(Text(watched_, "App"), "C:\\other.exe");
}

TEST_F(ValueChangeTest, AFailedWriteBackIsSaidOnceAndThePassGoesOn) {
  SKIP_UNLESS_STORE_KEEPS(kReadOnlyMarks);
  SetString(store(), watched_, "V", "old");
  SetDword(store(), watched_, "N", 1);
  host_.block_all_changes = true;
  Start();
  SetString(store(), watched_, "V", "new");
  SetDword(store(), watched_, "N", 2);
  ASSERT_TRUE(store().SetReadOnly(watched_, true).ok());
  const Calls calls = Tick();
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[0],
            "list:" + kStamp + "NOT RESTORED: " + kWatched + "V (Failed to set data for 'V')");
  EXPECT_EQ(calls[1],
            "log:" + kStamp + "NOT RESTORED: " + kWatched + "V (Failed to set data for 'V')");
  EXPECT_EQ(Calls(calls.begin() + 2, calls.begin() + 6),
            StringChange(Changed(kWatched + "V", "old", "new")));
  EXPECT_EQ(Calls(calls.begin() + 6, calls.end()), NumberChange(Changed(kWatched + "N", "1", "2")));
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_EQ(Text(watched_, "V"), "new");
}

TEST_F(ValueChangeTest, IntegerChangesBeepEvenInPassiveModeAndAreJournalled) {
  SetDword(store(), watched_, "N", 7);
  Start();
  host_.passive = true;
  SetDword(store(), watched_, "N", static_cast<uint32_t>(-3));
  EXPECT_EQ(Tick(), NumberChange(Changed(kWatched + "N", "7", "-3")));
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(ValueChangeTest, OnlyTheFirstByteOfBinaryDataIsCompared) {
  SetRaw(store(), watched_, "Bin", kRegBinary, std::string("A\x01\x02", 3));
  Start();
  SetRaw(store(), watched_, "Bin", kRegBinary, std::string("A\x09\x09\x09", 4));
  EXPECT_EQ(Tick(), Calls{});
  // A zero byte and other bytes that are not printable show their code.
  SetRaw(store(), watched_, "Bin", kRegBinary, std::string("\0\x01", 2));
  EXPECT_EQ(Tick(), NumberChange(Changed(kWatched + "Bin", "A", "(0x00)")));
  // Data longer than the 255-byte buffer is compared all the same.
  SetRaw(store(), watched_, "Bin", kRegBinary, "Z" + std::string(400, 'x'));
  EXPECT_EQ(Tick(), NumberChange(Changed(kWatched + "Bin", "(0x00)", "Z")));
}

TEST_F(ValueChangeTest, RenderFirstByteTable) {
  const std::vector<std::pair<unsigned char, std::string>> cases = {
      {'A', "A"}, {' ', " "}, {0x00, "(0x00)"}, {0x0d, "(0x0d)"}, {0x7f, "(0x7f)"}, {0xe9, "\xe9"}};
  for (const auto& [byte, text] : cases) EXPECT_EQ(RenderFirstByte(byte), text) << int{byte};
}

TEST_F(ValueChangeTest, AnExpandableStringIsComparedButNeverJudgedIncorrect) {
  SetString(store(), run_, "E", "%WINDIR%\\a.exe", kRegExpandSz);
  Start();
  AdditionTick();
  // A drive path naming no file, in a slot with the fix flag: reported as a change, not removed;
  // the test for missing programs is made of plain strings only.
  SetString(store(), run_, "E", "C:\\missing.exe", kRegExpandSz);
  EXPECT_EQ(Tick(), StringChange(Changed(kRun + "E", "%WINDIR%\\a.exe", "C:\\missing.exe")));
  EXPECT_EQ(Text(run_, "E"), "C:\\missing.exe");
}

TEST_F(ValueChangeTest, IsIncorrectValueTable) {
  struct Case {
    std::string text;
    bool incorrect;
  };
  const std::vector<Case> cases = {
      {"C:\\tool.exe", false},
      {"c:\\TOOL.EXE", false},                       // each component without regard to case
      {"C:\\users\\" + kIvan + "\\app.exe", false},  // a path in another script is itself
      {"C:\\USERS\\\xd0\x98\xd0\x92\xd0\x90\xd0\x9d\\APP.EXE", false},  // ИВАН
      {"C:\\users\\" + kIvan + "\\gone.exe", true},
      {"C:\\", false},  // the drive's folder itself
      // A command line names its program: the program with its arguments is there, or it is not.
      {"C:\\tool.exe /min", false},
      {"C:\\tool.exe /min /q", false},
      {"C:\\missing.exe /min", true},
      {"C:\\tool.exe.old /min", true},
      {"C:\\missing.exe", true},
      {"Q:\\tool.exe", true},           // a drive the machine does not have
      {"C:\\..\\..\\tool.exe", false},  // ".." never leaves the drive
      {"C:\\..\\..\\registry.db", true},
      {"\\\\server\\share\\x.exe", false},  // a network path
      {"\"C:\\missing.exe\" /x", false},    // a quoted path
      {"C:missing.exe", false},
      {"C:", false},
      {"", false},
  };
  for (const Case& c : cases) {
    host_.Clear();
    EXPECT_EQ(IsIncorrectValue(c.text, "HKLM\\Run\\V", ctx_, host_), c.incorrect) << c.text;
    const std::string line = kStamp + "Incorrect value found - FIXED! HKLM\\Run\\V=" + c.text;
    EXPECT_EQ(host_.calls, c.incorrect ? (Calls{"list:" + line, "log:" + line}) : Calls{})
        << c.text;
  }
}

// A Run value that names a program in a user folder with a Cyrillic name is no incorrect value:
// the program finds the file and keeps the value.
TEST_F(ValueChangeTest, ARunValueInAUserFolderOfAnotherScriptIsKept) {
  const std::string app = "C:\\users\\" + kIvan + "\\app.exe";
  SetString(store(), run_, "App", "C:\\tool.exe");
  Start();
  SetString(store(), run_, "App", app);
  for (const std::string& call : Tick()) {
    EXPECT_EQ(call.find("Incorrect value"), std::string::npos) << call;
  }
  EXPECT_EQ(Text(run_, "App"), app);
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_EQ(Text(run_, "App"), app);
}

TEST_F(ValueChangeTest, AnIncorrectValueIsRemovedOnlyInTheFixSlotsAndThenReportedAsDeleted) {
  SetString(store(), run_, "Tool", "C:\\tool.exe");
  SetString(store(), watched_, "Tool", "C:\\tool.exe");
  Start();
  SetString(store(), run_, "Tool", "C:\\gone.exe /autorun");
  SetString(store(), watched_, "Tool", "C:\\gone.exe /autorun");
  const std::string fixed =
      kStamp + "Incorrect value found - FIXED! " + kRun + "Tool=C:\\gone.exe /autorun";
  EXPECT_EQ(
      Tick(),
      Concat({{"list:" + fixed, "log:" + fixed},
              StringChange(Changed(kWatched + "Tool", "C:\\tool.exe", "C:\\gone.exe /autorun"))}));
  EXPECT_FALSE(HasValue(store(), run_, "Tool"));
  EXPECT_TRUE(HasValue(store(), watched_, "Tool"));
  EXPECT_EQ(AdditionTick(), (Calls{"msg:" + kStamp + "Deleted " + kRun + "Tool",
                                   "list:" + kStamp + "Deleted " + kRun + "Tool",
                                   "log:" + kStamp + "Deleted " + kRun + "Tool", "alarm"}));
}

// Value change control removes an incorrect value; before the addition scan looks again, another
// process adds one, so that the counts match again. The new value is the addition scan's to report
// first: value change control leaves it alone, and rename control takes none of this for a rename.
TEST_F(ValueChangeTest, AValueTheAdditionScanHasNotReportedIsLeftAloneThoughTheCountsMatch) {
  SetString(store(), run_, "Y", "C:\\tool.exe");
  Start();
  AdditionTick();
  RenamePass(table_, ctx_, host_);
  SetString(store(), run_, "Y", "C:\\missing.exe");
  const std::string fixed_y =
      kStamp + "Incorrect value found - FIXED! " + kRun + "Y=C:\\missing.exe";
  EXPECT_EQ(Tick(), (Calls{"list:" + fixed_y, "log:" + fixed_y}));
  SetString(store(), run_, "X", "C:\\gone.exe");
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_TRUE(HasValue(store(), run_, "X"));
  host_.Clear();
  RenamePass(table_, ctx_, host_);
  EXPECT_EQ(host_.calls, Calls{});
  const std::string deleted_y = kStamp + "Deleted " + kRun + "Y";
  const std::string added_x = kStamp + "Added " + kRun + "X=C:\\gone.exe";
  EXPECT_EQ(AdditionTick(),
            (Calls{"msg:" + deleted_y, "list:" + deleted_y, "log:" + deleted_y, "alarm",
                   "msg:" + added_x, "list:" + added_x, "log:" + added_x, "alarm", "restore"}));
  const std::string fixed_x = kStamp + "Incorrect value found - FIXED! " + kRun + "X=C:\\gone.exe";
  EXPECT_EQ(Tick(), (Calls{"list:" + fixed_x, "log:" + fixed_x}));
  EXPECT_FALSE(HasValue(store(), run_, "X"));
}

TEST_F(ValueChangeTest, VirusMarkAndTwoBlockedNamesGiveTheirLines) {
  SetString(store(), watched_, "V", "C:\\tool.exe");
  ctx_.virus_lookup = [](const std::string& text) {
    return text.find("evil") != std::string::npos ? std::string("Evil.A") : std::string();
  };
  ctx_.blocked_programs = {"Vantorel blocked exefiles database", "", "evil.exe", "EVIL"};
  Start();
  SetString(store(), watched_, "V", "C:\\evil.exe EVIL");
  const std::string block = "Adress Block! " + kWatched + "V=C:\\evil.exe EVIL";
  EXPECT_EQ(Tick(),
            Concat({StringChange(Changed(kWatched + "V", "C:\\tool.exe", "C:\\evil.exe EVIL")),
                    {"list:May be a virus: Evil.A !", "log:May be a virus: Evil.A !",
                     "list:" + block, "log:" + block, "list:" + block, "log:" + block}}));
  EXPECT_FALSE(HasValue(store(), watched_, "V"));
}

TEST_F(ValueChangeTest, TheHeaderOfTheShippedBlockedListCountsAsAMatch) {
  LoadBlockedTable(std::string(VANTOREL_BIN_DIR) + "/blocked.rec", ctx_.blocked_programs);
  SetString(store(), watched_, "V", "plain");
  Start();
  SetString(store(), watched_, "V", "see Vantorel blocked exefiles database here");
  const Calls calls = Tick();
  const std::string block =
      "Adress Block! " + kWatched + "V=see Vantorel blocked exefiles database here";
  EXPECT_EQ(calls.back(), "log:" + block);
  EXPECT_EQ(host_.Count("list:" + block), 1);
  EXPECT_FALSE(HasValue(store(), watched_, "V"));
}

TEST_F(ValueChangeTest, AnIntegerOrBinaryChangeMadeAroundAResetIsReported) {
  // Created in name order, so that a registry that lists names in name order lists them alike.
  SetRaw(store(), watched_, "Bin", kRegBinary, "A");
  SetDword(store(), watched_, "N", 1);
  Start();
  ResetOldValues(table_);
  SetRaw(store(), watched_, "Bin", kRegBinary, "B");
  SetDword(store(), watched_, "N", 2);
  EXPECT_EQ(Tick(), Concat({NumberChange(Changed(kWatched + "Bin", "A", "B")),
                            NumberChange(Changed(kWatched + "N", "1", "2"))}));
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(ValueChangeTest, AfterAResetEverySlotSkipsOneTickThenComparesAgain) {
  SetString(store(), watched_, "V", "1");
  SetString(store(), run_, "R", "C:\\tool.exe");
  Start();
  ResetOldValues(table_);
  // Changed after the reset and before the refill: the refill keeps the old text of the value, so
  // the change is still found once comparing resumes.
  SetString(store(), watched_, "V", "2");
  EXPECT_EQ(Tick(), Calls{});
  SetString(store(), run_, "R", "C:\\other.exe");
  EXPECT_EQ(Tick(), Concat({StringChange(Changed(kRun + "R", "C:\\tool.exe", "C:\\other.exe")),
                            StringChange(Changed(kWatched + "V", "1", "2"))}));
  EXPECT_EQ(Tick(), Calls{});
}

// Another process writes the value again right after the old text was written back, before the
// tick ends: that write is a change of its own, reported and undone on the next tick.
TEST_F(ValueChangeTest, AWriteThatLandsAfterTheWriteBackIsBlockedOnTheNextTick) {
  SetString(store(), watched_, "V", "good");
  host_.block_all_changes = true;
  Start();
  SetString(store(), watched_, "V", "evil1");
  bool wrote_back = false;
  faulty_.before_call = [&](StoreOp op) {
    if (op == StoreOp::kSetValue) wrote_back = true;
    if (op == StoreOp::kListValues && wrote_back) {
      wrote_back = false;
      faulty_.before_call = nullptr;
      SetString(store(), watched_, "V", "evil2");
    }
  };
  EXPECT_EQ(Tick(), StringChange(Changed(kWatched + "V", "good", "evil1")));
  EXPECT_EQ(Tick(), StringChange(Changed(kWatched + "V", "good", "evil2")));
  EXPECT_EQ(Text(watched_, "V"), "good");
  EXPECT_EQ(Tick(), Calls{});
}

// A write-back the busy store refuses is said once and made on a later tick; the value does not
// keep the text that was blocked.
TEST_F(ValueChangeTest, AWriteBackRefusedByABusyStoreIsMadeOnALaterTick) {
  SetString(store(), watched_, "V", "good");
  host_.block_all_changes = true;
  Start();
  SetString(store(), watched_, "V", "evil");
  faulty_.FailNext(StoreOp::kSetValue, StoreFault::kBusy);
  const Calls calls = Tick();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].rfind("list:" + kStamp + "NOT RESTORED: " + kWatched + "V (", 0), 0u);
  EXPECT_EQ(Calls(calls.begin() + 2, calls.end()),
            StringChange(Changed(kWatched + "V", "good", "evil")));
  EXPECT_EQ(Text(watched_, "V"), "evil");
  EXPECT_EQ(Tick(), Calls{});  // written back without a second report
  EXPECT_EQ(Text(watched_, "V"), "good");
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(ValueChangeTest, PositionsBeyondTheTablesAreNotComparedAndThePassGoesOn) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  ASSERT_TRUE(store().Begin().ok());
  for (int i = 0; i < KeyTable::kValuePositions + 5; ++i) {
    SetDword(store(), watched_, "n" + std::to_string(i), 0);
  }
  SetString(store(), watched_, "Last", "x");
  ASSERT_TRUE(store().Commit().ok());
  Start();
  SetDword(store(), watched_, "n0", 1);
  SetDword(store(), watched_, "n1203", 1);
  SetString(store(), watched_, "Last", "y");
  EXPECT_EQ(Tick(), Concat({NumberChange(Changed(kWatched + "n0", "0", "1")),
                            StringChange(Changed(kWatched + "Last", "x", "y"))}));
}

}  // namespace
}  // namespace vantorel
