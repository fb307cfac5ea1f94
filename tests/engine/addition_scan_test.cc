#include "engine/addition_scan.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sqlite3.h>
#endif

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "support/registry_helpers.h"
#include "support/scan_fixture.h"
#include "support/store_back_end.h"

namespace vantorel {
namespace {

const std::string kWatched = "HKLM\\Software\\Watched\\";
const std::string kSecond = "HKCU\\Software\\Second\\";

std::string Added(const std::string& location) { return kStamp + "Added " + location; }
std::string Deleted(const std::string& location) { return kStamp + "Deleted " + location; }

// Slot 11 watches HKLM\Software\Watched and slot 12 HKCU\Software\Second, through the control
// list; slots 1-10 are the seeded autostart keys.
class AdditionScanTest : public ScanTest {
 protected:
  AdditionScanTest() {
    watched_ = MakeKey(store(), Root::kLocalMachine, "Software\\Watched");
    second_ = MakeKey(store(), Root::kCurrentUser, "Software\\Second");
    WriteControlList("HKLM\r\n\\Software\\Watched\r\nHKCU\r\n\\Software\\Second\r\n");
  }

  void Build() {
    BuildTable();
    ASSERT_EQ(table_.slot_count(), 13);
  }
  Calls Tick() { return AdditionTick(); }
  // Ticks until a pass has something to say, at most `passes` times: a refused deletion is
  // retried after a growing number of passes, not on every one.
  Calls TickUntilSaid(int passes) {
    for (int i = 0; i < passes; ++i) {
      const Calls calls = Tick();
      if (!calls.empty()) return calls;
    }
    return {};
  }

  KeyId watched_ = 0;
  KeyId second_ = 0;
};

TEST_F(AdditionScanTest, IdleTickReportsNothing) {
  SetString(store(), watched_, "Old", "x");
  Build();
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_EQ(ctx_.stamp, kStamp);
}

TEST_F(AdditionScanTest, APassThatReadsNothingStillTakesTheScanTimeStamp) {
  Build();
  Tick();
  // Nothing changed, so the pass reads no key; value change and rename control still stamp their
  // entries with the time of this pass.
  std::tm later = Moment();
  later.tm_hour = 11;
  AdditionPass(table_, ctx_, host_, later);
  EXPECT_EQ(ctx_.stamp, "[03/14/26 11:26:53] ");
}

TEST_F(AdditionScanTest, WritesOfAnotherProcessAreSeenAlsoWhenMadeDuringAPass) {
  Build();
  StoreStatus st;
  std::unique_ptr<RegistryStore> other = machine_.OpenConnection(&st);
  ASSERT_TRUE(st.ok()) << st.message;
  EXPECT_EQ(Tick(), Calls{});
  const KeyId run = FindKeyId(*other, Root::kLocalMachine, kRunPath);
  const KeyId watched = FindKeyId(*other, Root::kLocalMachine, "Software\\Watched");
  SetString(*other, watched, "Y", "1");
  // While the pass reports Y in slot 11, a value lands in slot 2, which the pass has left behind.
  host_.on_log = [&](const std::string&) { SetString(*other, run, "Late", "2"); };
  EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + "Y=1")), {"restore"}}));
  host_.on_log = nullptr;
  EXPECT_EQ(Tick(), Concat({Reported(Added("HKLM\\" + kRunPath + "\\Late=2")), {"restore"}}));
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(AdditionScanTest, AStoreThatCannotBeReadIsNotAnEmptyKey) {
  SetString(store(), watched_, "A", "1");
  SetString(store(), watched_, "B", "2");
  host_.block_all_addings = true;
  faulty_.FailAlways(StoreOp::kListValueNames, StoreFault::kBusy);
  faulty_.FailAlways(StoreOp::kListSubkeys, StoreFault::kBusy);
  Build();  // the first snapshot cannot be read either
  EXPECT_EQ(Tick(), Calls{});
  faulty_.Heal();
  EXPECT_EQ(Tick(), Calls{});  // the snapshot is taken now, without reports
  for (StoreFault fault : {StoreFault::kIo, StoreFault::kDiskFull, StoreFault::kDamaged}) {
    SCOPED_TRACE(FaultyStore::StatusOf(fault).message);
    faulty_.FailAlways(StoreOp::kListValueNames, fault);
    faulty_.FailAlways(StoreOp::kListSubkeys, fault);
    EXPECT_EQ(Tick(), Calls{});
    EXPECT_EQ(Tick(), Calls{});
    faulty_.Heal();
    EXPECT_EQ(Tick(), Calls{});
  }
  EXPECT_EQ(ValueNames(store(), watched_), (std::vector<std::string>{"A", "B"}));
  SetString(store(), watched_, "C", "3");
  EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + "C=3 BLOCKED!")), {"restore"}}));
}

TEST_F(AdditionScanTest, OneValueAddedToTheMachineRunKey) {
  Build();
  KeyId run = FindKeyId(store(), Root::kLocalMachine, kRunPath);
  SetString(store(), run, "Tool", "C:\\tool.exe");
  const std::string line = Added("HKLM\\" + kRunPath + "\\Tool=C:\\tool.exe");
  EXPECT_EQ(Tick(), Concat({Reported(line), {"restore"}}));
  EXPECT_EQ(ctx_.added_names[1], "Tool");
  EXPECT_EQ(ctx_.latest_addition_key, table_.slot(2).reg.get());
  EXPECT_EQ(table_.slot(2).previous_names.back(), "Tool");
  EXPECT_TRUE(table_.slot(2).current_names.empty());
  EXPECT_EQ(Tick(), Calls{});
}

// Entries name values in any script as themselves. Two names that differ only in a letter outside
// ASCII are two additions; a rewrite under the same name in another case is none.
TEST_F(AdditionScanTest, ValuesOfEveryScriptAreReportedAsThemselves) {
  Build();
  const struct {
    const char* name;
    const char* data;
  } added[] = {
      {"\xd0\x94\xd0\xbe\xd0\xbc", "C:\\users\\\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\\app.exe"},  // Дом
      {"\xd0\x94\xd1\x8b\xd0\xbc", "\xce\xb1\xce\xb2\xce\xac"},  // Дым
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80"},          // 日本
  };
  Calls want;
  for (const auto& a : added) {
    SetString(store(), watched_, a.name, a.data);
    want = Concat({want, Reported(Added(kWatched + a.name + "=" + a.data))});
  }
  EXPECT_EQ(Tick(), Concat({want, {"restore"}}));
  SetString(store(), watched_, "\xd0\x94\xd0\x9e\xd0\x9c", "again");  // ДОМ: the value Дом
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_EQ(ValueNames(store(), watched_).size(), 3u);
}

TEST_F(AdditionScanTest, TwoValuesAddedComeInListOrder) {
  Build();
  SetString(store(), watched_, "First", "1");
  SetString(store(), watched_, "Second", "2");
  EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + "First=1")),
                            Reported(Added(kWatched + "Second=2")),
                            {"restore"}}));
  EXPECT_EQ(ctx_.added_names[2], "First");
  EXPECT_EQ(ctx_.added_names[1], "Second");
}

TEST_F(AdditionScanTest, TwoSubkeysAddedComeInListOrder) {
  Build();
  MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\B2");
  MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\B1");
  // Subkeys list in name order: B1, B2. No window step for subkeys.
  EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + "B1")), Reported(Added(kWatched + "B2"))}));
  EXPECT_EQ(ctx_.added_names[1], "B2");
  EXPECT_EQ(ctx_.added_names[2], "B1");
}

TEST_F(AdditionScanTest, ValueDeletedFromTheMiddleIsNamedAsTheValueThatWent) {
  SetString(store(), watched_, "A", "1");
  SetString(store(), watched_, "B", "2");
  SetString(store(), watched_, "C", "3");
  Build();
  ASSERT_TRUE(store().DeleteValue(watched_, "B").ok());
  EXPECT_EQ(Tick(), Reported(Deleted(kWatched + "B")));
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(AdditionScanTest, RenamedValueGivesNoEntry) {
  SetString(store(), watched_, "A", "1");
  Build();
  ASSERT_TRUE(store().RenameValue(watched_, "A", "Z").ok());
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(AdditionScanTest, EveryTypeAddedIsReportedWithItsDataAsVregQueryShowsIt) {
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"Multi", kRegMultiSz, MultiStringData({"a", "b"}), "a\\0b"},
      {"Qword", kRegQword, std::string("\x01\0\0\0\0\0\0\x01", 8), "0x100000000000001"},
      {"None", kRegNone, "\x01\x02", "0102"},
      {"Big", kRegDwordBigEndian, std::string("\x10\0\0\0", 4), "0x10"},
      {"Link", kRegLink, "\xab", "AB"},
      {"Odd", 42, "z", "7A"},
  };
  Build();
  for (bool blocked : {false, true}) {
    host_.block_all_addings = blocked;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (blocked ? ", blocked" : ""));
      SetRaw(store(), watched_, c.name, c.type, c.data);
      const std::string line =
          Added(kWatched + c.name + "=" + c.text + (blocked ? " BLOCKED!" : ""));
      EXPECT_EQ(Tick(), Concat({Reported(line), {"restore"}}));
      EXPECT_EQ(ctx_.added_names[1], c.name);
      EXPECT_EQ(HasValue(store(), watched_, c.name), !blocked);
      EXPECT_EQ(Tick(), Calls{});  // a blocked value is not reported as deleted
      if (!blocked) {
        ASSERT_TRUE(store().DeleteValue(watched_, c.name).ok());
        Tick();
      }
    }
  }
}

TEST_F(AdditionScanTest, IntegerAndBinaryValuesAreRenderedAndThePassGoesOn) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  Build();
  SetDword(store(), watched_, "Dword", 1);
  SetRaw(store(), watched_, "Bin", kRegBinary, "\x01\xab\xff");
  SetRaw(store(), watched_, "Empty", kRegBinary, "");
  SetString(store(), second_, "Next", "n");
  EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + "Dword=0x1")),
                            Reported(Added(kWatched + "Bin=01ABFF")),
                            Reported(Added(kWatched + "Empty=")),
                            {"restore"},
                            Reported(Added(kSecond + "Next=n")),
                            {"restore"}}));
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(AdditionScanTest, RenderValueTextTable) {
  struct Case {
    uint32_t type;
    std::string data;
    std::string text;
  };
  const std::vector<Case> cases = {
      {kRegSz, StringData("C:\\a.exe") + StringData("junk"), "C:\\a.exe"},
      {kRegExpandSz, StringData("%WINDIR%"), "%WINDIR%"},
      {kRegSz, StringData("C:\\users\\\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\\app.exe"),
       "C:\\users\\\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\\app.exe"},
      {kRegSz, StringData("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80"},
      {kRegSz, "", ""},
      {kRegDword, std::string("\xff\xff\xff\xff", 4), "0xffffffff"},
      {kRegDword, std::string("\x10\x00\x00\x00", 4), "0x10"},
      {kRegDword, "\x01", "01"},  // the wrong size: its bytes
      {kRegQword, std::string("\x02\0\0\0\0\0\0\0", 8), "0x2"},
      {kRegBinary, std::string("\x00\x0f", 2), "000F"},
      {kRegBinary, "", ""},
      {kRegMultiSz, MultiStringData({"one", "two"}), "one\\0two"},
      {kRegMultiSz, std::string(2, '\0'), ""},
  };
  for (const Case& c : cases) {
    RegValue value;
    value.type = c.type;
    value.data = c.data;
    EXPECT_EQ(RenderValueText(value), c.text) << c.text;
  }
}

TEST_F(AdditionScanTest, BlockedAdditionsAreReportedAndDeletedOnce) {
  Build();
  host_.block_all_addings = true;
  SetString(store(), watched_, "Bad", "C:\\bad.exe");
  MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\BadKey\\Deep");
  EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + "BadKey BLOCKED!")),
                            Reported(Added(kWatched + "Bad=C:\\bad.exe BLOCKED!")),
                            {"restore"}}));
  EXPECT_TRUE(ValueNames(store(), watched_).empty());
  EXPECT_TRUE(SubkeyNames(store(), watched_).empty());
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(AdditionScanTest, OwnEntrySurvivesBlockingOnlyAsAPlainStringWithExactData) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  Build();
  host_.block_all_addings = true;
  // The program's own value holds the quoted path of the running program; the same text without
  // its quotes (the old form, program folder and a fixed name) is no own value.
  const std::string own = OwnAutostartData();
  const std::string bare = own.substr(1, own.size() - 2);
  SetString(store(), watched_, "hollidex.exe", own);
  SetString(store(), watched_, "Expand", own, kRegExpandSz);
  SetString(store(), watched_, "Case", UpperName(own));
  SetString(store(), watched_, "Unquoted", bare);
  // The own value is kept, so it is not said to be blocked.
  EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + "hollidex.exe=" + own)),
                            Reported(Added(kWatched + "Expand=" + own + " BLOCKED!")),
                            Reported(Added(kWatched + "Case=" + UpperName(own) + " BLOCKED!")),
                            Reported(Added(kWatched + "Unquoted=" + bare + " BLOCKED!")),
                            {"restore"}}));
  EXPECT_EQ(ValueNames(store(), watched_), Calls{"hollidex.exe"});
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(AdditionScanTest, BlockingNeverDeletesAPreExistingSubkey) {
  MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\M");
  Build();
  host_.block_all_addings = true;
  MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\A");
  // The list is now A, M: the entry names the new one, which is what blocking deletes.
  EXPECT_EQ(Tick(), Reported(Added(kWatched + "A BLOCKED!")));
  EXPECT_EQ(SubkeyNames(store(), watched_), Calls{"M"});
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(AdditionScanTest, EveryNameThatBlockingDeletesIsNamed) {
  struct Case {
    const char* what;
    std::vector<std::string> before, deleted, added;
    Calls entries;  // value texts are the names in lower case
  };
  const std::vector<Case> cases = {
      // Previous A, B; now B, C, D: A went, C and D came and go.
      {"OneMoreThanBefore", {"A", "B"}, {"A"}, {"C", "D"}, {"A", "C=c BLOCKED!", "D=d BLOCKED!"}},
      // The counts cancel, but C is new and goes; so A's deletion is no rename and is said.
      {"CountsCancel", {"A"}, {"A"}, {"C"}, {"A", "C=c BLOCKED!"}},
      // Fewer names than before: the deletions are reported, and the new name still goes.
      {"FewerThanBefore", {"A", "B", "E"}, {"A", "B"}, {"C"}, {"A", "B", "C=c BLOCKED!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : ValueNames(store(), watched_)) {
      ASSERT_TRUE(store().DeleteValue(watched_, name).ok());
    }
    for (const std::string& name : c.before) SetString(store(), watched_, name, "x");
    Build();
    host_.block_all_addings = true;
    for (const std::string& name : c.deleted) ASSERT_TRUE(store().DeleteValue(watched_, name).ok());
    std::string lower;
    for (const std::string& name : c.added) {
      lower = name;
      lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
      SetString(store(), watched_, name, lower);
    }
    Calls expected;
    for (const std::string& entry : c.entries) {
      expected = Concat(
          {expected, Reported(entry.find('=') == std::string::npos ? Deleted(kWatched + entry)
                                                                   : Added(kWatched + entry))});
    }
    if (c.entries.back().find('=') != std::string::npos) expected.push_back("restore");
    EXPECT_EQ(Tick(), expected);
    std::vector<std::string> kept;
    for (const std::string& name : c.before) {
      if (std::find(c.deleted.begin(), c.deleted.end(), name) == c.deleted.end()) {
        kept.push_back(name);
      }
    }
    EXPECT_EQ(ValueNames(store(), watched_), kept);
    EXPECT_EQ(Tick(), Calls{});
  }
}

TEST_F(AdditionScanTest, AFailedValueReadIsNoUnknownTypeAndDeletesNothing) {
  for (bool blocked : {false, true}) {
    for (StoreFault fault : {StoreFault::kBusy, StoreFault::kIo}) {
      SCOPED_TRACE(FaultyStore::StatusOf(fault).message + (blocked ? ", blocked" : ""));
      for (const std::string& name : ValueNames(store(), watched_)) {
        ASSERT_TRUE(store().DeleteValue(watched_, name).ok());
      }
      Build();
      host_.block_all_addings = blocked;
      SetString(store(), watched_, "New", "n");
      faulty_.FailNext(StoreOp::kGetValue, fault);
      EXPECT_EQ(Tick(), Calls{});  // the slot keeps its snapshot
      EXPECT_TRUE(HasValue(store(), watched_, "New"));
      EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + (blocked ? "New=n BLOCKED!" : "New=n"))),
                                {"restore"}}));
      EXPECT_EQ(HasValue(store(), watched_, "New"), !blocked);
      EXPECT_EQ(Tick(), Calls{});
    }
  }
}

TEST_F(AdditionScanTest, ARefusedSubkeyBlockIsSaidAndTriedAgain) {
  Build();
  host_.block_all_addings = true;
  MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Bad");
  faulty_.FailNext(StoreOp::kDeleteKey, StoreFault::kBusy);
  const std::string refused = kStamp + "NOT BLOCKED, will try again: " + kWatched + "Bad (" +
                              FaultyStore::StatusOf(StoreFault::kBusy).message + ")";
  // A deletion the store refused is not said to be blocked.
  EXPECT_EQ(Tick(), (Calls{"list:" + refused, "log:" + refused}));
  EXPECT_EQ(SubkeyNames(store(), watched_), Calls{"Bad"});
  const std::string done = kStamp + "Blocked on a later try: " + kWatched + "Bad";
  EXPECT_EQ(Tick(), (Calls{"list:" + done, "log:" + done}));
  EXPECT_TRUE(SubkeyNames(store(), watched_).empty());
  EXPECT_EQ(Tick(), Calls{});
}

// Another process holds a write transaction: the deletion is refused within the short wait.
class RefusedBlockTest : public AdditionScanTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_STORE_KEEPS(kTransactions);
    Build();
    host_.block_all_addings = true;
    store().SetBusyTimeout(5);
    StoreStatus st;
    other_ = machine_.OpenConnection(&st);
    ASSERT_TRUE(st.ok()) << st.message;
    SetString(store(), watched_, "Bad", "x");
    ASSERT_TRUE(other_->Begin().ok());
    // Refused: only the line that says so, no " BLOCKED!".
    const Calls calls = Tick();
    ASSERT_EQ(calls.size(), 3u);
    const std::string refused = kStamp + "NOT BLOCKED, will try again: " + kWatched + "Bad (";
    EXPECT_EQ(calls[0].rfind("list:" + refused, 0), 0u) << calls[0];
    EXPECT_EQ(calls[1].rfind("log:" + refused, 0), 0u) << calls[1];
    EXPECT_EQ(calls[2], "restore");
    EXPECT_TRUE(HasValue(store(), watched_, "Bad"));
  }
  std::unique_ptr<RegistryStore> other_;
};

TEST_F(RefusedBlockTest, IsSaidOnceAndTriedAgainUntilTheValueIsGone) {
  EXPECT_EQ(Tick(), Calls{});  // still refused: said once only
  EXPECT_TRUE(HasValue(store(), watched_, "Bad"));
  other_->Rollback();
  const std::string done = kStamp + "Blocked on a later try: " + kWatched + "Bad";
  EXPECT_EQ(TickUntilSaid(4), (Calls{"list:" + done, "log:" + done}));
  EXPECT_FALSE(HasValue(store(), watched_, "Bad"));
  EXPECT_EQ(Tick(), Calls{});  // its deletion is not reported
  SetString(store(), watched_, "Next", "n");
  EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + "Next=n BLOCKED!")), {"restore"}}));
}

TEST_F(RefusedBlockTest, EndsWhenTheBoxIsUnchecked) {
  host_.block_all_addings = false;
  EXPECT_EQ(Tick(), Calls{});
  other_->Rollback();
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_TRUE(HasValue(store(), watched_, "Bad"));
  host_.block_all_addings = true;
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_TRUE(HasValue(store(), watched_, "Bad"));
}

TEST_F(AdditionScanTest, BlockingComparesNamesWithoutRegardToCase) {
  SetString(store(), watched_, "Keep", "1");
  Build();
  host_.block_all_addings = true;
  // "keep" rewritten under another case is the same value; "New" goes.
  ASSERT_TRUE(store().DeleteValue(watched_, "Keep").ok());
  SetString(store(), watched_, "New", "2");
  SetString(store(), watched_, "KEEP", "1");
  Tick();
  EXPECT_EQ(ValueNames(store(), watched_), Calls{"KEEP"});
}

TEST_F(AdditionScanTest, PassiveModeStillReportsButNeverRestoresTheWindow) {
  Build();
  host_.passive = true;
  SetString(store(), watched_, "V", "1");
  // RaiseAlarm is still called: the window's alarm is what stays silent in passive mode.
  EXPECT_EQ(Tick(), Reported(Added(kWatched + "V=1")));
  EXPECT_EQ(host_.Count("restore"), 0);
}

TEST_F(AdditionScanTest, VirusLookupMarksAnUnblockedStringAddition) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  Build();
  ctx_.virus_lookup = [](const std::string& text) {
    return text == "C:\\evil.exe" ? std::string("Evil.A") : std::string();
  };
  SetString(store(), watched_, "E", "C:\\evil.exe");
  SetString(store(), watched_, "G", "C:\\good.exe");
  const std::string evil = Added(kWatched + "E=C:\\evil.exe");
  const std::string good = Added(kWatched + "G=C:\\good.exe");
  EXPECT_EQ(Tick(), (Calls{"msg:" + evil, "list:" + evil, "log:" + evil,
                           "list:May be a virus! Evil.A", "log:May be a virus! Evil.A", "alarm",
                           "msg:" + good, "list:" + good, "log:" + good, "alarm", "restore"}));
  host_.block_all_addings = true;
  SetString(store(), watched_, "E2", "C:\\evil.exe");
  EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + "E2=C:\\evil.exe BLOCKED!")), {"restore"}}));
}

TEST_F(AdditionScanTest, AnAdditionNamingABlockedProgramIsDeletedWithItsLine) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  Build();
  ctx_.blocked_programs = {"", "evil.exe"};
  SetString(store(), watched_, "E", "C:\\evil.exe /q", kRegExpandSz);
  SetString(store(), watched_, "G", "C:\\good.exe");
  SetRaw(store(), watched_, "B", kRegBinary, "evil.exe");  // data, not a text: left alone
  const std::string evil = Added(kWatched + "E=C:\\evil.exe /q");
  const std::string block = "Adress Block! " + kWatched + "E=C:\\evil.exe /q";
  EXPECT_EQ(Tick(), Concat({Reported(evil),
                            {"list:" + block, "log:" + block},
                            Reported(Added(kWatched + "G=C:\\good.exe")),
                            Reported(Added(kWatched + "B=6576696C2E657865")),
                            {"restore"}}));
  EXPECT_EQ(ValueNames(store(), watched_), (Calls{"G", "B"}));
  EXPECT_EQ(Tick(), Calls{});  // its deletion is not reported again

  // Under "Block all addings" the value goes as any addition does, with one line.
  host_.block_all_addings = true;
  SetString(store(), watched_, "E2", "C:\\evil.exe");
  EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + "E2=C:\\evil.exe BLOCKED!")), {"restore"}}));
  EXPECT_FALSE(HasValue(store(), watched_, "E2"));
}

TEST_F(AdditionScanTest, WatchedKeyDeletedWhileRunningIsReportedOnceThenSilent) {
  SetString(store(), watched_, "X", "1");
  SetString(store(), watched_, "Y", "2");
  MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\S");
  Build();
  ASSERT_TRUE(store().DeleteKey(watched_).ok());
  EXPECT_EQ(Tick(), Concat({Reported(Deleted(kWatched + "S")), Reported(Deleted(kWatched + "X")),
                            Reported(Deleted(kWatched + "Y"))}));
  // A key made again at the same path is another key: the slot stays silent.
  KeyId again = MakeKey(store(), Root::kLocalMachine, "Software\\Watched");
  SetString(store(), again, "Z", "3");
  EXPECT_EQ(Tick(), Calls{});
}

TEST_F(AdditionScanTest, DeleteLastBeforeAnyAdditionDeletesNothing) {
  SetString(store(), watched_, "A", "1");
  Build();
  DeleteLast(table_, ctx_);
  EXPECT_EQ(ValueNames(store(), watched_), Calls{"A"});
}

TEST_F(AdditionScanTest, DeleteLastDeletesExactlyTheLatestRunsNewValues) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  SetString(store(), watched_, "Old", "0");
  SetString(store(), second_, "Elsewhere", "0");
  Build();
  SetString(store(), second_, "Earlier", "1");
  Tick();
  SetString(store(), watched_, "", "default");
  SetString(store(), watched_, "N1", "1");
  SetString(store(), watched_, "N2", "2");
  Tick();
  DeleteLast(table_, ctx_);
  EXPECT_EQ(ValueNames(store(), watched_), (Calls{"Old", ""}));
  EXPECT_EQ(ValueNames(store(), second_), (Calls{"Elsewhere", "Earlier"}));
  EXPECT_EQ(Tick(),
            Concat({Reported(Deleted(kWatched + "N1")), Reported(Deleted(kWatched + "N2"))}));
}

TEST_F(AdditionScanTest, DeleteLastNeverDeletesAValueThatExistedBefore) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  SetString(store(), watched_, "A", "1");
  SetString(store(), watched_, "B", "2");
  Build();
  // N is new, then A is made again and goes last: the one addition is N, wherever it stands.
  SetString(store(), watched_, "N", "3");
  ASSERT_TRUE(store().DeleteValue(watched_, "A").ok());
  SetString(store(), watched_, "A", "1");
  EXPECT_EQ(Tick(), Concat({Reported(Added(kWatched + "N=3")), {"restore"}}));
  EXPECT_EQ(ctx_.added_names[1], "N");
  DeleteLast(table_, ctx_);
  EXPECT_EQ(ValueNames(store(), watched_), (Calls{"B", "A"}));
}

TEST_F(AdditionScanTest, DeleteLastAfterASubkeyRunDeletesNoValue) {
  Build();
  SetString(store(), watched_, "V", "1");
  Tick();
  MakeKey(store(), Root::kCurrentUser, "Software\\Second\\K");
  Tick();
  DeleteLast(table_, ctx_);
  EXPECT_EQ(ValueNames(store(), watched_), Calls{"V"});
  EXPECT_EQ(SubkeyNames(store(), second_), Calls{"K"});
}

TEST_F(AdditionScanTest, DeleteLastAfterARebuildDeletesNothing) {
  Build();
  SetString(store(), watched_, "V", "1");
  Tick();
  Build();
  DeleteLast(table_, ctx_);
  EXPECT_EQ(ValueNames(store(), watched_), Calls{"V"});
}

TEST_F(AdditionScanTest, MoreAdditionsThanTheTableHoldsAreAllReported) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  Build();
  constexpr int kTotal = 10002;
  ASSERT_TRUE(store().Begin().ok());
  for (int i = 0; i < kTotal; ++i) SetString(store(), watched_, "v" + std::to_string(i), "x");
  ASSERT_TRUE(store().Commit().ok());
  Tick();
  EXPECT_EQ(host_.With("list:").size(), static_cast<size_t>(kTotal));
  EXPECT_EQ(host_.Count("alarm"), kTotal);
  EXPECT_EQ(ctx_.added_names[1], "v10001");
  EXPECT_EQ(ctx_.added_names[10000], "v2");
  DeleteLast(table_, ctx_);
  EXPECT_EQ(ValueNames(store(), watched_), (Calls{"v0", "v1"}));
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

// What a refused or impossible deletion costs while nothing else changes: a read-only subkey and
// a value name no value can have leave the pass quiet (its timer may sleep); a busy store is tried
// again after a growing number of passes.
TEST_F(AdditionScanTest, RefusedAndImpossibleDeletionsAreNotRetriedOnEveryPass) {
  SKIP_UNLESS_STORE_KEEPS(kReadOnlyMarks);
  Build();
  host_.block_all_addings = true;
  KeyId locked = MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Locked");
  ASSERT_TRUE(store().SetReadOnly(locked, true).ok());
  const std::string denied =
      kStamp + "NOT BLOCKED, tried again when the key changes: " + kWatched + "Locked (";
  // Refused: only the line that says so, no " BLOCKED!".
  Calls calls = Tick();
  ASSERT_EQ(calls.size(), 2u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls[0].rfind("list:" + denied, 0), 0u) << calls[0];
  const int deletes = faulty_.calls(StoreOp::kDeleteKey);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Tick(), Calls{});
  EXPECT_EQ(faulty_.calls(StoreOp::kDeleteKey), deletes);
  EXPECT_TRUE(ctx_.addition_quiet);
  // Writable again: the key changed, so the deletion is tried, and goes.
  ASSERT_TRUE(store().SetReadOnly(locked, false).ok());
  EXPECT_EQ(Tick(), Calls({"list:" + kStamp + "Blocked on a later try: " + kWatched + "Locked",
                           "log:" + kStamp + "Blocked on a later try: " + kWatched + "Locked"}));
  EXPECT_TRUE(SubkeyNames(store(), watched_).empty());

  // Busy: the retries thin out, one after 1, 2, 4, ... passes.
  faulty_.FailAlways(StoreOp::kDeleteValue, StoreFault::kBusy);
  SetString(store(), watched_, "Bad", "x");
  Tick();
  const int first = faulty_.calls(StoreOp::kDeleteValue);
  for (int i = 0; i < 63; ++i) Tick();
  EXPECT_FALSE(ctx_.addition_quiet);                           // a retry is still due
  EXPECT_EQ(faulty_.calls(StoreOp::kDeleteValue) - first, 6);  // passes 1, 3, 7, 15, 31, 63
  faulty_.Heal();
  for (int i = 0; i < 64 && HasValue(store(), watched_, "Bad"); ++i) Tick();
  EXPECT_FALSE(HasValue(store(), watched_, "Bad"));
}

#ifndef _WIN32
TEST_F(AdditionScanTest, AValueNameNoValueCanHaveCostsOneLineAndTheRestIsScanned) {
  Build();
  host_.block_all_addings = true;
  // Longer than any value name: only a writer past the store's rules can put it there, so the
  // test writes it through the store's file.
  const std::string long_name(kMaxValueNameLength + 1, 'L');
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(machine_.RegistryPath().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db,
                           "INSERT INTO reg_values(key_id, seq, name, name_upper, type, data) "
                           "VALUES(?1, 99, ?2, ?2, 1, CAST('x' AS BLOB))",
                           -1, &insert, nullptr),
        SQLITE_OK);
    sqlite3_bind_int64(insert, 1, watched_);
    sqlite3_bind_blob(insert, 2, long_name.data(), static_cast<int>(long_name.size()),
                      SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  SetString(store(), watched_, "After", "C:\\evil2.exe");
  const std::string damaged = kStamp +
                              "Damaged registry store: " + kWatched.substr(0, kWatched.size() - 1) +
                              " holds a value named \"" + std::string(40, 'L') + "...\" (16384 " +
                              "characters long), which the registry cannot hold; it is left alone";
  const Calls calls = Tick();
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 2), Calls({"list:" + damaged, "log:" + damaged}));
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "log:" + Added(kWatched + "After=C:\\evil2.exe BLOCKED!")),
            calls.end())
      << ::testing::PrintToString(calls);
  EXPECT_EQ(ValueNames(store(), watched_), Calls{long_name});
  EXPECT_EQ(Tick(), Calls{});  // reads the key once more after its own deletion
  EXPECT_EQ(Tick(), Calls{});
  EXPECT_TRUE(ctx_.addition_quiet);
}
#endif

}  // namespace
}  // namespace vantorel
