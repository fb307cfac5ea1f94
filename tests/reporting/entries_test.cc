/*
 * Pins the exact text of report entries and the order in which Emit hands an entry to its host.
 * The first tests call the builders, which join parts such as a stamp, a kind text, a location and
 * the data into one string. The Emit tests then run a kind and a line through a RecordingHost,
 * whose calls and events show where the line went, in what order, and with which event facts. A
 * changed space or a swapped step is therefore a failure here.
 */
#include "reporting/entries.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "support/fake_services.h"
#include "support/recording_host.h"

namespace vantorel {
namespace {

// A fixed time, so that a stamp can be compared with literal text.
std::tm Moment() { return FakeClock().Now(); }

TEST(FormatStampTest, ShortDateAndLongTimeOfTheLocaleInBrackets) {
  // The locale decides the form of date and time: "C" gives month/day/year and a 24-hour clock.
  // The setting is process-wide and isn't put back.
  std::setlocale(LC_TIME, "C");
  EXPECT_EQ(FormatStamp(Moment()), "[03/14/26 09:26:53] ");
}

TEST(RootPrefixTest, AbbreviationAndBackslash) {
  EXPECT_EQ(RootPrefix(Root::kLocalMachine), "HKLM\\");
  EXPECT_EQ(RootPrefix(Root::kCurrentUser), "HKCU\\");
  EXPECT_EQ(RootPrefix(Root::kUsers), "HU\\");
  EXPECT_EQ(RootPrefix(Root::kCurrentConfig), "HKCC\\");
  EXPECT_EQ(RootPrefix(Root::kClassesRoot), "HKCR\\");
}

// Every entry of the catalogue with the default kind texts.
TEST(EntryTextTest, EveryEntryWithDefaultKindTexts) {
  const KindTexts kinds;
  // The trailing space belongs to the stamp, as in FormatStamp's result; ValueChangedEntry adds
  // one more, hence the double space expected below.
  const std::string s = "[03/14/26 09:26:53] ";
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string loc = Location("HKLM\\", key, "App");
  const std::string run = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Arguments go in untrimmed. For the win.ini line, "run=a " and " run=b" around a bare --> give
  // "run=a --> run=b": the spaces come from the arguments, as the system.ini case, without them,
  // shows. The rename has nothing between stamp and path because its default kind text is empty.
  const std::vector<Case> cases = {
      {"location", loc, run + "App"},
      {"subkey added", SubkeyAddedEntry(s, kinds, loc, false), s + "Added " + run + "App"},
      {"subkey added, blocked", SubkeyAddedEntry(s, kinds, loc, true),
       s + "Added " + run + "App BLOCKED!"},
      {"value added", ValueAddedEntry(s, kinds, loc, "C:\\app.exe", false),
       s + "Added " + run + "App=C:\\app.exe"},
      {"value added, blocked", ValueAddedEntry(s, kinds, loc, "C:\\app.exe", true),
       s + "Added " + run + "App=C:\\app.exe BLOCKED!"},
      {"deleted", DeletedEntry(s, kinds, loc), s + "Deleted " + run + "App"},
      {"virus mark on an addition", VirusMarkOnAddition("Worm.X"), "May be a virus! Worm.X"},
      {"value changed", ValueChangedEntry(s, kinds, loc, "C:\\old.exe", "C:\\new.exe"),
       "[03/14/26 09:26:53]  Value Changed " + run + "App : C:\\old.exe=> C:\\new.exe"},
      {"virus mark on a change", VirusMarkOnChange("Worm.X"), "May be a virus: Worm.X !"},
      {"address block", AddressBlockEntry(loc, "C:\\evil.exe"),
       "Adress Block! " + run + "App=C:\\evil.exe"},
      {"incorrect value", IncorrectValueEntry(s, kinds, loc, "C:\\missing.exe"),
       "[03/14/26 09:26:53] Incorrect value found - FIXED! " + run + "App=C:\\missing.exe"},
      {"rename without kind text",
       RenameEntry(s, kinds, "HKLM\\", key, "Old", "New", "C:\\app.exe"),
       "[03/14/26 09:26:53] " + run + "Old=>New=C:\\app.exe"},
      {"win.ini size", IniSizeChangedEntry(IniFile::kWinIni), "Win.ini changed"},
      {"system.ini size", IniSizeChangedEntry(IniFile::kSystemIni), "System.ini changed"},
      {"win.ini line", IniLineChangedEntry(IniFile::kWinIni, "run=a ", " run=b"),
       "WIN.INI: run=a --> run=b"},
      {"system.ini line", IniLineChangedEntry(IniFile::kSystemIni, "shell=x", ""),
       "SYSTEM.INI: shell=x-->"},
      {"monitoring enabled", MonitoringSwitchedEntry(kinds, true), "Registry control enabled"},
      {"monitoring disabled", MonitoringSwitchedEntry(kinds, false), "Registry control disabled"},
      {"program closing", kProgramClosing, "Registry Control Aborted"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(EntryTextTest, ReplacedKindTextsAreUsedAsTheyAre) {
  // The texts for added and rename bring their own trailing space, while value_changed is given
  // without one because ValueChangedEntry puts a space on either side.
  KindTexts kinds;
  kinds.added = "Neu: ";
  kinds.rename = "Umbenannt ";
  kinds.value_changed = "Wert";
  EXPECT_EQ(ValueAddedEntry("[s] ", kinds, "HKCU\\K\\v", "d", false), "[s] Neu: HKCU\\K\\v=d");
  EXPECT_EQ(RenameEntry("[s] ", kinds, "HKCU\\", "K", "a", "b", "d"),
            "[s] Umbenannt HKCU\\K\\a=>b=d");
  EXPECT_EQ(ValueChangedEntry("[s] ", kinds, "HKCU\\K\\v", "1", "2"),
            "[s]  Wert HKCU\\K\\v : 1=> 2");
}

TEST(EmitTest, EachKindReachesItsDestinationsInOrder) {
  struct Case {
    EntryKind kind;
    std::vector<std::string> calls;
  };
  // Order counts as much as content. Some routes stand apart: an integer or binary change beeps
  // first and raises no alarm, a monitoring switch sends its message last, and closing the program
  // reaches neither list nor log.
  const std::vector<Case> cases = {
      {EntryKind::kSubkeyAdded, {"msg:L", "list:L", "log:L", "alarm"}},
      {EntryKind::kValueAdded, {"msg:L", "list:L", "log:L", "alarm"}},
      {EntryKind::kValueAddedBlocked, {"msg:L", "list:L", "log:L", "alarm"}},
      {EntryKind::kDeleted, {"msg:L", "list:L", "log:L", "alarm"}},
      {EntryKind::kVirusMark, {"list:L", "log:L"}},
      {EntryKind::kStringChanged, {"msg:L", "list:L", "log:L", "alarm"}},
      {EntryKind::kIntegerOrBinaryChanged, {"beep", "msg:L", "list:L", "log:L"}},
      {EntryKind::kAddressBlock, {"list:L", "log:L"}},
      {EntryKind::kBlockFailed, {"list:L", "log:L"}},
      {EntryKind::kWriteBackFailed, {"list:L", "log:L"}},
      {EntryKind::kIncorrectValue, {"list:L", "log:L"}},
      {EntryKind::kRenamed, {"msg:L", "list:L", "log:L", "alarm"}},
      {EntryKind::kIniSizeChanged, {"list:L", "log:L"}},
      {EntryKind::kWinIniLineChanged, {"list:L", "log:L"}},
      {EntryKind::kSystemIniLineChanged, {"list:L", "log:L"}},
      {EntryKind::kMonitoringSwitched, {"list:L", "log:L", "msg:L"}},
      {EntryKind::kNotice, {"list:L", "log:L"}},
      {EntryKind::kProgramClosing, {"msg:L"}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    Emit(c.kind, "L", host);
    EXPECT_EQ(host.calls, c.calls) << static_cast<int>(c.kind);
  }
  // Whatever a kind's route, a line the Changes list gets is the journal's next; only the line
  // that says the journal refused a line cannot be.
  for (int kind = 0; kind <= static_cast<int>(EntryKind::kJournalNotWritten); ++kind) {
    // The loop runs by number up to this kind, so a kind placed after it in the enumeration
    // wouldn't be covered.
    if (kind == static_cast<int>(EntryKind::kJournalNotWritten)) continue;
    RecordingHost host;
    // The mark "M" gives kinds that carry one a second pair of list and log calls, which must keep
    // to the rule too.
    Emit(static_cast<EntryKind>(kind), "L", host, "M");
    for (size_t i = 0; i < host.calls.size(); ++i) {
      if (host.calls[i].rfind("list:", 0) != 0) continue;
      // Fatal, since a list call in last place would make the next check read past the end.
      ASSERT_LT(i + 1, host.calls.size()) << kind;
      EXPECT_EQ(host.calls[i + 1], "log:" + host.calls[i].substr(5)) << kind;
    }
  }
}

TEST(EmitTest, VirusMarkOfAnAdditionComesAfterTheJournalAndBeforeTheAlarm) {
  RecordingHost host;
  Emit(EntryKind::kValueAdded, "L", host, "May be a virus! W");
  // The mark is a line of its own in the list and the log, and isn't sent as a message.
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"msg:L", "list:L", "log:L", "list:May be a virus! W",
                                      "log:May be a virus! W", "alarm"}));
}

// What the start-up comparison found goes out as "while-not-running", with the rest of its facts.
TEST(EmitTest, AChangeMadeWhileClosedIsItsOwnEvent) {
  RecordingHost host;
  EventFacts facts;
  facts.action = EventAction::kValueAdded;
  facts.value_name = "Evil";
  // The facts say kValueAdded in both calls; only the note at the end of this text makes the event
  // kWhileNotRunning.
  Emit(EntryKind::kValueAdded, std::string("[s] Added HKLM\\Run\\Evil=x") + kWhileClosedNote, host,
       facts);
  Emit(EntryKind::kValueAdded, "[s] Added HKLM\\Run\\Evil=x", host, facts);
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[0].facts.action, EventAction::kWhileNotRunning);
  EXPECT_EQ(host.events[0].facts.value_name, "Evil");
  EXPECT_EQ(host.events[1].facts.action, EventAction::kValueAdded);
}

}  // namespace
}  // namespace vantorel
