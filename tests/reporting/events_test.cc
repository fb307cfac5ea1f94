// The event framings: no name or data breaks the JSON object, the syslog message or the event log
// strings, whatever bytes it holds and however long it is.
#include "reporting/events.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/json_reader.h"

namespace vantorel {
namespace {

// Whole seconds since 1970; the tests multiply by 1000000 because the event time counts
// microseconds.
constexpr int64_t kChristmasMorning = 1798191000;  // 2026-12-25 09:30:00 UTC

// One text goes into the key path, value name, new name, old and new data, virus name and message
// at once, so a single hostile string tries each of those fields in the same output. Host and
// source stay fixed; a test that needs other values changes them afterwards.
ReportedEvent EventWith(const std::string& text) {
  ReportedEvent event;
  event.facts.action = EventAction::kValueChanged;
  event.facts.root = Root::kLocalMachine;
  event.facts.key_path = "Software\\" + text;
  event.facts.value_name = text;
  event.facts.new_name = text;
  event.facts.type = kRegSz;
  event.facts.old_data = text;
  event.facts.new_data = text;
  event.facts.virus_name = text;
  // 09:30:00.123456 UTC with an offset of 3600 seconds, so the expected stamps read
  // 10:30:00.123456+01:00.
  event.time = {kChristmasMorning * 1000000 + 123456, 3600};
  event.host = "pc1";
  event.source = "/home/u/machine";
  event.text = "[12/25/26 10:30:00] Value Changed " + text;
  return event;
}

// For valid UTF-8 `decoded` equals `bytes`. Malformed bytes are expected back as Windows-1252
// characters: the cut sequence E2 82 becomes U+00E2 and U+201A, five bytes of UTF-8 from two.
struct HostileText {
  const char* what;
  std::string bytes;
  std::string decoded;  // what a JSON reader gets back
};

const std::vector<HostileText>& HostileTexts() {
  // Built once and handed out by reference, so the loops can keep references to its elements. The
  // NUL case passes its length of 8, since a plain literal would end at the NUL. Some literals are
  // split because a hex escape takes in any hex digit after it: "\x7fb" would not be the byte 7F
  // followed by the letter b.
  static const std::vector<HostileText> cases = {
      {"quotes", "say \"hi\"", "say \"hi\""},
      {"backslashes", "C:\\a\\\\b\\", "C:\\a\\\\b\\"},
      {"json breakout", "\"},\"event\":{\"action\":\"x", "\"},\"event\":{\"action\":\"x"},
      {"line breaks", "a\r\nb\nc\rd", "a\r\nb\nc\rd"},
      {"forged syslog line", "x\n<11>1 - - - - - - forged", "x\n<11>1 - - - - - - forged"},
      {"NUL and escape", std::string("a\0b\x1b[31m", 8), std::string("a\0b\x1b[31m", 8)},
      {"DEL and C1 controls",
       "a\x7f"
       "b\xc2\x85"
       "c\xc2\x9b",
       "a\x7f"
       "b\xc2\x85"
       "c\xc2\x9b"},
      {"line and paragraph separators",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9"},
      {"lone byte 0xFF",
       "a\xff"
       "b",
       "a\xc3\xbf"
       "b"},
      {"Windows-1252 e acute and euro", "caf\xe9 \x80", "caf\xc3\xa9 \xe2\x82\xac"},
      {"overlong slash", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
      {"cut sequence", "\xe2\x82", "\xc3\xa2\xe2\x80\x9a"},
      {"surrogate half", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},
      {"valid UTF-8 in many scripts", "Ж中😀", "Ж中😀"},
      {"empty", "", ""},
  };
  return cases;
}

TEST(EventJsonTest, HostileTextsStayInsideTheirFields) {
  for (const HostileText& c : HostileTexts()) {
    SCOPED_TRACE(c.what);
    const std::string json = EventJson(EventWith(c.bytes));
    // The JSON has to stay on one line, so line breaks in the data may appear only as escapes.
    EXPECT_EQ(json.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(IsValidUtf8(json));
    std::string error;
    const auto parsed = ParseJson(json, &error);
    // ASSERT, because the checks below dereference the result; the reader's error and the JSON
    // itself are printed to show which byte broke it.
    ASSERT_TRUE(parsed) << error << "\n" << json;
    EXPECT_EQ(parsed->Text("event.action"), "value-changed");
    EXPECT_EQ(parsed->Text("registry.value"), c.decoded);
    EXPECT_EQ(parsed->Text("registry.key"), "Software\\" + c.decoded);
    // The path joins hive, key and value name with backslashes, so the same text appears in it
    // twice.
    EXPECT_EQ(parsed->Text("registry.path"), "HKLM\\Software\\" + c.decoded + "\\" + c.decoded);
    EXPECT_EQ(parsed->Text("vantorel.data.old"), c.decoded);
    // An empty virus name is no virus name.
    if (!c.bytes.empty()) {
      EXPECT_EQ(parsed->Text("vantorel.virus_name"), c.decoded);
    }
    ASSERT_NE(parsed->At("registry.data.strings"), nullptr);
    EXPECT_EQ(parsed->At("registry.data.strings")->items.at(0).text, c.decoded);
    // The length counts the bytes of the original data, not of the decoded text: the case with the
    // lone byte FF has 3 bytes although its decoded form has 4.
    EXPECT_EQ(parsed->At("vantorel.data.length")->number, c.bytes.size());
    // The mark is left out altogether when nothing was shortened; it is not written as false.
    EXPECT_EQ(parsed->At("vantorel.cut"), nullptr);
  }
}

TEST(EventJsonTest, FieldsNamedAsCollectorsMapThem) {
  ReportedEvent event = EventWith("Probe");
  event.facts.action = EventAction::kBlocked;
  event.facts.root = Root::kUsers;
  // The leading backslash is deliberate: the expected registry.key below starts at ".DEFAULT",
  // without it.
  event.facts.key_path = "\\.DEFAULT\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // Absent old data and empty names must leave their members out of the JSON, which the null
  // checks below confirm.
  event.facts.old_data.reset();
  event.facts.new_name.clear();
  event.facts.virus_name.clear();
  const auto parsed = ParseJson(EventJson(event));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Text("@timestamp"), "2026-12-25T10:30:00.123456+01:00");
  EXPECT_EQ(parsed->Text("host.name"), "pc1");
  EXPECT_EQ(parsed->Text("event.kind"), "event");
  EXPECT_EQ(parsed->At("event.type")->items.at(0).text, "denied");
  EXPECT_EQ(parsed->At("event.category")->items.at(0).text, "registry");
  // Syslog numbering, where 4 is a warning.
  EXPECT_EQ(parsed->At("event.severity")->number, 4);
  EXPECT_EQ(parsed->At("event.code")->number, ActionEventId(EventAction::kBlocked));
  EXPECT_EQ(parsed->Text("registry.hive"), "HKU");
  EXPECT_EQ(parsed->Text("registry.key"),
            ".DEFAULT\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(parsed->Text("registry.data.type"), "REG_SZ");
  EXPECT_EQ(parsed->Text("vantorel.source"), "/home/u/machine");
  EXPECT_EQ(parsed->Text("message"), event.text);
  EXPECT_EQ(parsed->At("vantorel.data.old"), nullptr);
  EXPECT_EQ(parsed->At("vantorel.new_name"), nullptr);
  EXPECT_EQ(parsed->At("file.name"), nullptr);
  // Every object is written once: nested members are grouped, never reopened.
  std::vector<const JsonValue*> objects = {&*parsed};
  while (!objects.empty()) {
    const JsonValue* o = objects.back();
    objects.pop_back();
    EXPECT_EQ(o->duplicate_keys, 0);
    for (const auto& [name, member] : o->members) {
      if (member.kind == JsonValue::kObject) objects.push_back(&member);
    }
  }

  // A change in an ini file has no registry side: the whole registry object must be missing, not
  // present with empty members, and the category turns from registry to file.
  ReportedEvent ini;
  ini.facts.action = EventAction::kIniLineChanged;
  ini.facts.file = "win.ini";
  ini.facts.old_data = "MAPI=1";
  ini.facts.new_data = "load=C:\\evil.exe";
  const auto line = ParseJson(EventJson(ini));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->Text("file.name"), "win.ini");
  EXPECT_EQ(line->At("event.category")->items.at(0).text, "file");
  EXPECT_EQ(line->At("registry"), nullptr);
  EXPECT_EQ(line->Text("vantorel.data.old"), "MAPI=1");
}

TEST(EventJsonTest, LongDataIsCutOnACharacterWithItsFullLength) {
  // A two-byte character throughout, so that a cut in the middle of one would show.
  std::string data;
  // 600000 characters of two bytes make 1200000 bytes, far above the bound for data.
  for (int i = 0; i < 600000; ++i) data += "\xc3\xa9";
  ReportedEvent event = EventWith("x");
  event.facts.old_data = data;
  // The extra quote makes the new data one byte longer than the old, so a mix-up of the two
  // lengths would show.
  event.facts.new_data = data + "\"";
  const std::string json = EventJson(event);
  // The bounds on the single fields have to keep the whole event small, whatever the size of its
  // data.
  EXPECT_LT(json.size(), 8192u);
  const auto parsed = ParseJson(json);
  ASSERT_TRUE(parsed);
  const std::string old_part = *parsed->Text("vantorel.data.old");
  EXPECT_LE(old_part.size(), EventBounds().data);
  // Dropping half a two-byte character costs at most one byte, so the kept part is either exactly
  // the bound or one byte under it.
  EXPECT_GE(old_part.size(), EventBounds().data - 1);
  // What is kept must be the unchanged beginning of the data.
  EXPECT_EQ(data.compare(0, old_part.size(), old_part), 0);
  EXPECT_EQ(parsed->At("vantorel.data.old_length")->number, data.size());
  EXPECT_EQ(parsed->At("vantorel.data.length")->number, data.size() + 1);
  EXPECT_TRUE(parsed->At("vantorel.cut")->boolean);
}

TEST(EventJsonTest, EscapesCountAgainstTheBound) {
  bool cut = false;
  // 300 line feeds are 600 bytes escaped: a bound of 100 keeps 50 whole escapes.
  const std::string literal = JsonString(std::string(300, '\n'), 100, &cut);
  EXPECT_TRUE(cut);
  std::string expected = "\"";
  for (int i = 0; i < 50; ++i) expected += "\\n";
  EXPECT_EQ(literal, expected + "\"");
  EXPECT_EQ(JsonString(std::string(1, '\x01'), 5, &cut), "\"\"");  // "\u0001" needs 6 bytes
  EXPECT_TRUE(cut);
  // Text that fits exactly is not cut. `cut` is still true from the call before, so this also
  // shows that JsonString writes false and does not merely leave the flag alone.
  EXPECT_EQ(JsonString("abc", 3, &cut), "\"abc\"");
  EXPECT_FALSE(cut);
}

// <PRI>1 TIMESTAMP HOST APP PROCID MSGID SD MSG, split on the first six blanks; the structured
// data is the one fixed element.
struct SyslogParts {
  // Stays -1 when the message has no readable header or its version is not 1, so a check of the
  // priority fails in those cases too.
  int pri = -1;
  std::string timestamp, host, app, procid, msgid, rest;
};
SyslogParts SplitSyslog(const std::string& message) {
  SyslogParts p;
  const size_t close = message.find('>');
  if (message.empty() || message[0] != '<' || close == std::string::npos) return p;
  p.pri = std::stoi(message.substr(1, close - 1));
  std::vector<std::string> fields;
  size_t at = close + 1;
  // The six fields are version, timestamp, host, app, process id and message id. When the blanks
  // run out, the rest becomes the current field and `at` moves to the end, where substr still
  // works and yields empty fields.
  for (int i = 0; i < 6; ++i) {
    const size_t blank = message.find(' ', at);
    fields.push_back(message.substr(at, blank - at));
    at = blank == std::string::npos ? message.size() : blank + 1;
  }
  if (fields[0] != "1") p.pri = -1;
  p.timestamp = fields[1];
  p.host = fields[2];
  p.app = fields[3];
  p.procid = fields[4];
  p.msgid = fields[5];
  p.rest = message.substr(at);
  return p;
}

TEST(EventSyslogTest, MessageIsRfc5424WithTheEventAsJson) {
  constexpr char kOrigin[] = "[origin software=\"Vantorel\"] ";
  for (const HostileText& c : HostileTexts()) {
    SCOPED_TRACE(c.what);
    ReportedEvent event = EventWith(c.bytes);
    // A blank let through here would shift the fields after it, and the app name check below would
    // fail.
    event.host = "pc 1\n" + c.bytes;  // only printable ASCII without blanks survives
    const std::string message = EventSyslogMessage(event, 4242);
    // The explicit length of 3 brings the NUL into the set of bytes searched for; as a plain
    // literal the set would end before it.
    EXPECT_EQ(message.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
    const SyslogParts p = SplitSyslog(message);
    // The priority is facility times 8 plus severity: 1 * 8 + 5 = 13.
    EXPECT_EQ(p.pri, 8 + 5);  // user, notice
    EXPECT_EQ(p.timestamp, "2026-12-25T10:30:00.123456+01:00");
    EXPECT_EQ(p.app, "vantorel");
    EXPECT_EQ(p.procid, "4242");
    EXPECT_EQ(p.msgid, "value-changed");
    // Where char is signed, bytes from 80 hex upwards are negative and fail the first comparison,
    // so non-ASCII is caught as well.
    for (char ch : p.host) EXPECT_TRUE(ch > 32 && ch < 127);
    // rfind with position 0 tests only the start of the string. The origin element ends in a
    // blank, so the JSON begins right after it; sizeof counts the terminator, hence the -1 below.
    ASSERT_EQ(p.rest.rfind(kOrigin, 0), 0u);
    const auto parsed = ParseJson(p.rest.substr(sizeof(kOrigin) - 1));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Text("registry.value"), c.decoded);
  }
}

TEST(EventSyslogTest, HugeNamesAndDataStillFitOneMessage) {
  // 200000 quotes need 400000 bytes once escaped, so a limit applied before escaping would be
  // overrun.
  const std::string huge(200000, '"');  // each one doubles when escaped
  ReportedEvent event = EventWith(huge);
  event.host = std::string(1000, 'h');
  // The same event under the default limit and a much tighter one: the JSON must shrink to fit and
  // still parse, since chopping the finished message would leave an object without its end.
  for (size_t max : {kSyslogMessageMax, size_t{2048}}) {
    const std::string message = EventSyslogMessage(event, 1, max);
    EXPECT_LE(message.size(), max);
    const SyslogParts p = SplitSyslog(message);
    // 255 characters is the longest host name the syslog format allows.
    EXPECT_EQ(p.host.size(), 255u);
    const auto parsed = ParseJson(p.rest.substr(p.rest.find('{')));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->At("vantorel.cut")->boolean);
    // The full length is reported even though little of the data is left.
    EXPECT_EQ(parsed->At("vantorel.data.length")->number, huge.size());
  }
}

TEST(EventActionsTest, NamesIdsAndSeverities) {
  // In the order of the enum, because the loop turns each index into an action. A new action needs
  // its name at the same position here.
  const std::vector<std::string> names = {
      "value-added",      "value-deleted",           "value-changed",  "value-renamed",
      "subkey-added",     "subkey-deleted",          "blocked",        "not-blocked",
      "restored",         "incorrect-value-removed", "virus-mark",     "blocked-program",
      "ini-line-changed", "monitoring-on",           "monitoring-off", "store-notice",
      "while-not-running"};
  // ASSERT, as the loop would otherwise index past the end of `names`.
  ASSERT_EQ(names.size(), static_cast<size_t>(kEventActionCount));
  std::set<int> ids;
  for (int i = 0; i < kEventActionCount; ++i) {
    const auto action = static_cast<EventAction>(i);
    EXPECT_EQ(ActionName(action), names[i]);
    EXPECT_LE(names[i].size(), 32u);  // a syslog MSGID
    ids.insert(ActionEventId(action));
  }
  // A set drops duplicates, so equal sizes mean that no two actions share an event id.
  EXPECT_EQ(ids.size(), names.size());
  // Blocks, block failures, restores and virus marks are warnings or worse (lower numbers).
  for (EventAction a : {EventAction::kBlocked, EventAction::kNotBlocked, EventAction::kRestored,
                        EventAction::kVirusMark, EventAction::kBlockedProgram,
                        EventAction::kIncorrectValueRemoved}) {
    EXPECT_LE(ActionSeverity(a), 4) << ActionName(a);
  }
  // 5 is a notice, one step milder than a warning.
  EXPECT_EQ(ActionSeverity(EventAction::kValueAdded), 5);
}

TEST(EventTimeTest, Rfc3339WithTheOffset) {
  struct Case {
    int64_t micros;
    int offset;
    const char* text;
  };
  // The second case takes five and a half hours off 09:30, giving 04:00 with the minutes in the
  // offset too. The third passes midnight: 09:30 plus 15 hours is 00:30 on the next day. UTC is
  // written as +00:00, and the six decimals stay even when they are zero.
  const Case cases[] = {
      {kChristmasMorning * 1000000, 0, "2026-12-25T09:30:00.000000+00:00"},
      {kChristmasMorning * 1000000 + 999999, -5 * 3600 - 1800, "2026-12-25T04:00:00.999999-05:30"},
      {kChristmasMorning * 1000000, 15 * 3600, "2026-12-26T00:30:00.000000+15:00"},
      {0, 0, "1970-01-01T00:00:00.000000+00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRfc3339({c.micros, c.offset}), c.text);
  // The local offset of now is whole minutes and within a day.
  const EventTime now = EventTimeNow();
  EXPECT_EQ(now.utc_offset_seconds % 60, 0);
  EXPECT_LT(now.utc_offset_seconds < 0 ? -now.utc_offset_seconds : now.utc_offset_seconds, 86400);
}

TEST(EventInsertionStringsTest, TwelvePlainStringsInTheirOrder) {
  for (const HostileText& c : HostileTexts()) {
    SCOPED_TRACE(c.what);
    const auto strings = EventInsertionStrings(EventWith(c.bytes));
    ASSERT_EQ(strings.size(), static_cast<size_t>(kInsertionStringCount));
    for (const std::string& s : strings) {
      EXPECT_TRUE(IsValidUtf8(s));
      // Without the cast, the bytes of multi-byte characters would be negative where char is
      // signed and would count as control characters.
      for (char ch : s) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f);
    }
    // Event log messages refer to insertion strings by position, so these indexes are fixed:
    // moving a string would put it in the wrong place of the message text.
    EXPECT_EQ(strings[0], "value-changed");
    EXPECT_EQ(strings[1], "2026-12-25T10:30:00.123456+01:00");
    EXPECT_EQ(strings[4], "HKLM");
    EXPECT_EQ(strings[7], "REG_SZ");
  }
  const auto plain = EventInsertionStrings(EventWith("Probe"));
  EXPECT_EQ(plain[5], "Software\\Probe");
  EXPECT_EQ(plain[6], "Probe");
  EXPECT_EQ(plain[9], "Probe");
  EXPECT_EQ(plain[11], "[12/25/26 10:30:00] Value Changed Probe");
}

}  // namespace
}  // namespace vantorel
