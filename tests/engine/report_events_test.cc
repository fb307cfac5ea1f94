// Every report becomes one event with what it is about: the action each entry kind gives, and the
// root, key, value, type and data that the scans hand over with their entries.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/rename_control.h"
#include "engine/value_change.h"
#include "inifiles/ini_watch.h"
#include "reporting/entries.h"
#include "support/recording_host.h"
#include "support/registry_helpers.h"
#include "support/scan_fixture.h"

namespace vantorel {
namespace {

// Emit is called here without facts, so the action comes from the entry kind and, for a subkey,
// also from the text of the line.
TEST(ReportEventsTest, EachEntryKindGivesOneEventWithItsAction) {
  struct Case {
    EntryKind kind;
    std::string line;
    EventAction action;
  };
  // The two kSubkeyAdded rows differ just in their text: the line ending in " BLOCKED!" must give
  // kBlocked, the other kSubkeyAdded. A blocked value has an entry kind of its own,
  // kValueAddedBlocked. Both change kinds, string and integer or binary, give the same
  // kValueChanged.
  const std::vector<Case> cases = {
      {EntryKind::kSubkeyAdded, "[x] Added HKLM\\A\\B", EventAction::kSubkeyAdded},
      {EntryKind::kSubkeyAdded, "[x] Added HKLM\\A\\B BLOCKED!", EventAction::kBlocked},
      {EntryKind::kValueAdded, "[x] Added HKLM\\A\\v=1", EventAction::kValueAdded},
      {EntryKind::kValueAddedBlocked, "[x] Added HKLM\\A\\v=1 BLOCKED!", EventAction::kBlocked},
      {EntryKind::kDeleted, "[x] Deleted HKLM\\A\\v", EventAction::kValueDeleted},
      {EntryKind::kVirusMark, "May be a virus: X !", EventAction::kVirusMark},
      {EntryKind::kStringChanged, "[x]  Value Changed", EventAction::kValueChanged},
      {EntryKind::kIntegerOrBinaryChanged, "[x]  Value Changed", EventAction::kValueChanged},
      {EntryKind::kAddressBlock, kAddressBlock, EventAction::kBlockedProgram},
      {EntryKind::kBlockFailed, "NOT BLOCKED", EventAction::kNotBlocked},
      {EntryKind::kWriteBackFailed, "not restored", EventAction::kNotBlocked},
      {EntryKind::kIncorrectValue, "Incorrect value", EventAction::kIncorrectValueRemoved},
      {EntryKind::kRenamed, "[x] HKLM\\A\\a=>b", EventAction::kValueRenamed},
      {EntryKind::kIniSizeChanged, "Win.ini changed", EventAction::kIniLineChanged},
      {EntryKind::kWinIniLineChanged, "WIN.INI: a-->b", EventAction::kIniLineChanged},
      {EntryKind::kSystemIniLineChanged, "SYSTEM.INI: a-->b", EventAction::kIniLineChanged},
      {EntryKind::kMonitoringSwitched, "Registry control enabled", EventAction::kMonitoringOn},
      {EntryKind::kProgramClosing, kProgramClosing, EventAction::kMonitoringOff},
      {EntryKind::kStoreDamaged, "damaged", EventAction::kStoreNotice},
      {EntryKind::kStoreReplaced, "replaced", EventAction::kStoreNotice},
      {EntryKind::kStoreLost, "lost", EventAction::kStoreNotice},
      {EntryKind::kStoreBack, "back", EventAction::kStoreNotice},
      {EntryKind::kJournalNotWritten, "journal", EventAction::kStoreNotice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh host per case keeps the count below at one; a shared one would add up the events of
    // earlier rows.
    RecordingHost host;
    Emit(c.kind, c.line, host);
    // ASSERT, as the next lines index events[0], which must not be read when nothing was recorded.
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].facts.action, c.action);
    EXPECT_EQ(host.events[0].line, c.line);
  }
  // The notice that events are not sent is no event itself: it would wait behind them.
  RecordingHost host;
  Emit(EntryKind::kEventsNotSent, "Events cannot be sent", host);
  EXPECT_TRUE(host.events.empty());
  // The notice still reaches the list and the log, in that order, with no message and no alarm.
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"list:Events cannot be sent", "log:Events cannot be sent"}));
}

TEST(ReportEventsTest, AVirusMarkOnAnAdditionIsAnEventOfItsOwn) {
  RecordingHost host;
  EventFacts facts = ValueFacts(EventAction::kValueAdded, Root::kLocalMachine, kRunPath, "Evil");
  facts.virus_name = "Trojan.X";
  // One call gives two events from the same facts: the addition with its own line, then the mark
  // with the last argument as its line. The second keeps value_name "Evil" and changes the action
  // to kVirusMark, so the mark can be traced to its value.
  Emit(EntryKind::kValueAdded, "[x] Added HKLM\\...\\Run\\Evil=C:\\evil.exe", host, facts,
       VirusMarkOnAddition("Trojan.X"));
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[0].facts.action, EventAction::kValueAdded);
  EXPECT_EQ(host.events[1].facts.action, EventAction::kVirusMark);
  EXPECT_EQ(host.events[1].facts.virus_name, "Trojan.X");
  EXPECT_EQ(host.events[1].facts.value_name, "Evil");
  EXPECT_EQ(host.events[1].line, VirusMarkOnAddition("Trojan.X"));
}

// Slot 11 watches HKLM\Software\Watched.
class ScanEventsTest : public ScanTest {
 protected:
  ScanEventsTest() {
    watched_ = MakeKey(store(), Root::kLocalMachine, "Software\\Watched");
    WriteControlList("HKLM\r\n\\Software\\Watched\r\n");
    // These files make C:\tool.exe and C:\other.exe exist for the path_exists lookup below. A
    // value naming a missing program can be removed as incorrect, which would add events the tests
    // don't expect.
    std::ofstream(dir_.path() + "/machine/drive_c/tool.exe") << "MZ";
    std::ofstream(dir_.path() + "/machine/drive_c/other.exe") << "MZ";
    ctx_.path_exists = [this](const std::string& path) { return machine_.WindowsPathExists(path); };
  }
  // The one event of the latest tick.
  const EventFacts& OnlyEvent() {
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // With no event the empty static facts are returned, so the reference stays valid and the
    // checks fail instead of reading past the end.
    EXPECT_EQ(host_.events.size(), 1u);
    static const EventFacts kNone;
    return host_.events.empty() ? kNone : host_.events.back().facts;
  }
  KeyId watched_ = 0;
};

TEST_F(ScanEventsTest, AdditionsDeletionsAndBlocksNameWhatTheyAreAbout) {
  BuildTable();
  // This tick runs before anything is written, so that the additions below are measured against
  // the key as it stood.
  AdditionTick();

  SetString(store(), watched_, "Probe", "C:\\tool.exe");
  AdditionTick();
  {
    // The reference points into the host's event list, so it is kept in a block that ends before
    // the next tick changes that list.
    const EventFacts& f = OnlyEvent();
    EXPECT_EQ(f.action, EventAction::kValueAdded);
    EXPECT_EQ(f.root, Root::kLocalMachine);
    EXPECT_EQ(f.key_path, "Software\\Watched");
    EXPECT_EQ(f.value_name, "Probe");
    EXPECT_EQ(f.type, kRegSz);
    EXPECT_EQ(f.new_data, "C:\\tool.exe");
    EXPECT_EQ(host_.events.back().line, host_.With("log:").at(0));
  }

  store().DeleteValue(watched_, "Probe");
  AdditionTick();
  EXPECT_EQ(OnlyEvent().action, EventAction::kValueDeleted);
  EXPECT_EQ(OnlyEvent().value_name, "Probe");
  EXPECT_FALSE(OnlyEvent().new_data.has_value());

  MakeKey(store(), Root::kLocalMachine, "Software\\Watched\\Sub");
  AdditionTick();
  EXPECT_EQ(OnlyEvent().action, EventAction::kSubkeyAdded);
  // A new subkey is named by its full path in key_path, and value_name stays unset.
  EXPECT_EQ(OnlyEvent().key_path, "Software\\Watched\\Sub");
  EXPECT_FALSE(OnlyEvent().value_name.has_value());

  // From here an addition is undone in the same tick: the event says kBlocked instead of
  // kValueAdded but still carries the name and type, and the value is gone from the store.
  host_.block_all_addings = true;
  SetDword(store(), watched_, "Intruder", 7);
  AdditionTick();
  EXPECT_EQ(OnlyEvent().action, EventAction::kBlocked);
  EXPECT_EQ(OnlyEvent().value_name, "Intruder");
  EXPECT_EQ(OnlyEvent().type, kRegDword);
  EXPECT_FALSE(HasValue(store(), watched_, "Intruder"));
}

TEST_F(ScanEventsTest, ChangesCarryTheOldAndTheNewData) {
  SetString(store(), watched_, "App", "C:\\tool.exe");
  BuildTable();
  AdditionTick();
  // Runs before the write below, so that C:\tool.exe is the old value the change is compared with.
  ValueChangeTick();
  SetString(store(), watched_, "App", "C:\\other.exe");
  ValueChangeTick();
  {
    const EventFacts& f = OnlyEvent();
    EXPECT_EQ(f.action, EventAction::kValueChanged);
    EXPECT_EQ(f.value_name, "App");
    EXPECT_EQ(f.old_data, "C:\\tool.exe");
    EXPECT_EQ(f.new_data, "C:\\other.exe");
  }
  // Under "Block all changes" the change is undone: the event says it was restored.
  host_.block_all_changes = true;
  SetString(store(), watched_, "App", "C:\\tool.exe");
  ValueChangeTick();
  EXPECT_EQ(OnlyEvent().action, EventAction::kRestored);
  // The change reported before has become the old value, so old_data is C:\other.exe. new_data is
  // the write that was refused, not what the value holds after the restore.
  EXPECT_EQ(OnlyEvent().old_data, "C:\\other.exe");
  EXPECT_EQ(OnlyEvent().new_data, "C:\\tool.exe");
}

TEST_F(ScanEventsTest, ARenameNamesTheOldAndTheNewName) {
  SetString(store(), watched_, "Old", "C:\\tool.exe");
  BuildTable();
  AdditionTick();
  // The first rename tick just takes the names; without it there would be no "Old" to compare
  // "New" with.
  RenameTick();
  store().RenameValue(watched_, "Old", "New");
  RenameTick();
  EXPECT_EQ(OnlyEvent().action, EventAction::kValueRenamed);
  // value_name keeps the name before the rename and new_name the one after it, while new_data is
  // the text now found under "New".
  EXPECT_EQ(OnlyEvent().value_name, "Old");
  EXPECT_EQ(OnlyEvent().new_name, "New");
  EXPECT_EQ(OnlyEvent().new_data, "C:\\tool.exe");
}

}  // namespace
}  // namespace vantorel
