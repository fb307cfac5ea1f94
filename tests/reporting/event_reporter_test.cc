// Sending events: what each output gets, a failing output said once and its events kept and sent
// again, what waits at the program's end, the events file's size limit, and a full disk under the
// file.
#include "reporting/event_reporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/text_lines.h"
#include "support/json_reader.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

class FakeSystemLog : public SystemLog {
 public:
  bool Send(const SystemLogRecord& record, std::string* error) override {
    ++attempts;
    if (down) {
      *error = "No such file or directory: syslog socket /nowhere";
      return false;
    }
    if (behind > 0 || room == 0) {  // a daemon a moment behind: its socket is full
      if (behind > 0) --behind;
      *error = "Resource temporarily unavailable: syslog socket /dev/log";
      return false;
    }
    if (room > 0) --room;
    records.push_back(record);
    return true;
  }
  bool down = false;
  int behind = 0;  // how many sends more find the socket full
  int room = -1;   // how many sends more the socket takes before it is full (-1: any number)
  int attempts = 0;
  std::vector<SystemLogRecord> records;
};

struct Rig {
  explicit Rig(const std::string& file_path = std::string()) {
    auto log_owner = std::make_unique<FakeSystemLog>();
    log = log_owner.get();
    EventReporter::Hooks hooks;
    hooks.now = [] { return EventTime{1798191000LL * 1000000, 0}; };
    hooks.steady_ms = [this] { return ms; };
    hooks.notice = [this](const std::string& text) { notices.push_back(text); };
    hooks.sleep_ms = [this](int64_t wait) { ms += wait; };
    reporter = std::make_unique<EventReporter>(std::move(log_owner), "pc1", "/m", hooks);
    EventReporter::Config config;
    config.system_log = true;
    config.file = !file_path.empty();
    config.file_path = file_path;
    reporter->Configure(config);
  }
  void Added(const std::string& name) {
    EventFacts facts;
    facts.action = EventAction::kValueAdded;
    facts.root = Root::kCurrentUser;
    facts.key_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    facts.value_name = name;
    facts.type = kRegSz;
    facts.new_data = "C:\\" + name + ".exe";
    reporter->Report(facts, "[x] Added HKCU\\...\\Run\\" + name);
  }
  FakeSystemLog* log;
  int64_t ms = 0;
  std::vector<std::string> notices;
  std::unique_ptr<EventReporter> reporter;
};

std::vector<std::string> FileLines(const std::string& path) {
  std::string content;
  ReadWholeFile(path, &content);
  return SplitTextLines(content);
}

TEST(EventReporterTest, EachOutputGetsItsFormOfTheEvent) {
  TempDir dir;
  Rig rig(dir.File(kEventFileName));
  rig.Added("Probe");
  ASSERT_EQ(rig.log->records.size(), 1u);
  const SystemLogRecord& record = rig.log->records[0];
  EXPECT_EQ(record.severity, 5);
  EXPECT_EQ(record.event_id, ActionEventId(EventAction::kValueAdded));
  ASSERT_EQ(record.strings.size(), static_cast<size_t>(kInsertionStringCount));
  EXPECT_EQ(record.strings[6], "Probe");
  EXPECT_EQ(record.syslog_message.rfind("<13>1 2026-12-25T09:30:00.000000+00:00 pc1 vantorel ", 0),
            0u);
  const auto lines = FileLines(dir.File(kEventFileName));
  ASSERT_EQ(lines.size(), 1u);
  const auto parsed = ParseJson(lines[0]);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Text("registry.value"), "Probe");
  EXPECT_EQ(parsed->Text("registry.data.type"), "REG_SZ");
  EXPECT_TRUE(rig.notices.empty());
  // The message is the journal's line, control characters as '?'; the value's name is exact.
  rig.Added("Two\nLines");
  const auto second = ParseJson(FileLines(dir.File(kEventFileName)).at(1));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Text("message"), "[x] Added HKCU\\...\\Run\\Two?Lines");
  EXPECT_EQ(second->Text("registry.value"), "Two\nLines");
  EXPECT_EQ(rig.log->records.at(1).strings[11], "[x] Added HKCU\\...\\Run\\Two?Lines");

  // Switched off, neither output gets anything, and nothing waits.
  rig.reporter->Configure({});
  rig.Added("Third");
  EXPECT_EQ(rig.log->attempts, 2);
  EXPECT_EQ(FileLines(dir.File(kEventFileName)).size(), 2u);
}

TEST(EventReporterTest, FailingLogIsSaidOnceAndItsEventsSentLaterInOrder) {
  Rig rig;
  rig.log->down = true;
  for (int i = 0; i < 5; ++i) rig.Added("V" + std::to_string(i));
  ASSERT_EQ(rig.notices.size(), 1u);
  EXPECT_NE(rig.notices[0].find("cannot be sent to syslog"), std::string::npos);
  EXPECT_NE(rig.notices[0].find("/nowhere"), std::string::npos);
  // While failing, a report costs no send: the output is tried again after 25 ms, then after
  // twice as long each time, up to once a second.
  EXPECT_EQ(rig.log->attempts, 1);
  EXPECT_EQ(rig.reporter->WaitingForLog(), 5u);
  int64_t tried_at = 0;
  for (const int64_t gap : {25, 50, 100, 200, 400, 800, 1000, 1000}) {
    SCOPED_TRACE(gap);
    const int attempts = rig.log->attempts;
    rig.ms = tried_at + gap - 1;
    rig.reporter->Retry();
    rig.Added("Between");
    EXPECT_EQ(rig.log->attempts, attempts);
    tried_at = rig.ms = tried_at + gap;
    rig.reporter->Retry();
    EXPECT_EQ(rig.log->attempts, attempts + 1);
  }
  EXPECT_EQ(rig.notices.size(), 1u);
  EXPECT_EQ(rig.reporter->WaitingForLog(), 13u);

  rig.log->down = false;
  rig.ms += 1000;
  rig.reporter->Retry();
  ASSERT_EQ(rig.log->records.size(), 13u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.log->records[i].strings[6], "V" + std::to_string(i));
  EXPECT_EQ(rig.log->records[5].strings[6], "Between");
  ASSERT_EQ(rig.notices.size(), 2u);
  EXPECT_EQ(rig.notices[1], "Events reach syslog again");
  rig.Added("After");
  EXPECT_EQ(rig.log->records.size(), 14u);
  EXPECT_EQ(rig.notices.size(), 2u);
  // A new failure starts again at 25 ms.
  rig.log->down = true;
  rig.Added("Again");
  const int attempts = rig.log->attempts;
  rig.ms += 25;
  rig.reporter->Retry();
  EXPECT_EQ(rig.log->attempts, attempts + 1);
}

TEST(EventReporterTest, ABacklogBeyondItsBoundLosesTheOldestAndSaysHowMany) {
  Rig rig;
  rig.log->down = true;
  const size_t extra = 7;
  for (size_t i = 0; i < EventReporter::kMaxWaiting + extra; ++i) rig.Added(std::to_string(i));
  EXPECT_EQ(rig.reporter->WaitingForLog(), EventReporter::kMaxWaiting);
  rig.log->down = false;
  rig.ms = 5000;
  // The backlog drains in batches, one per tick, so no single report waits for all of it.
  rig.reporter->Retry();
  EXPECT_EQ(rig.log->records.size(), EventReporter::kDrainBatch);
  while (rig.reporter->WaitingForLog() > 0) rig.reporter->Retry();
  ASSERT_EQ(rig.log->records.size(), EventReporter::kMaxWaiting);
  EXPECT_EQ(rig.log->records.front().strings[6], std::to_string(extra));
  ASSERT_EQ(rig.notices.size(), 2u);
  EXPECT_NE(rig.notices[1].find("7 events that waited too long were lost"), std::string::npos);
}

// A burst larger than the socket holds: each try sends what fits, and the next try comes as soon
// as after a first failure while the daemon takes some each time.
TEST(EventReporterTest, ABurstLargerThanTheSocketGoesOutInQuickTries) {
  Rig rig;
  rig.log->room = 10;
  for (int i = 0; i < 35; ++i) rig.Added("V" + std::to_string(i));
  EXPECT_EQ(rig.log->records.size(), 10u);
  int tries = 0;
  while (rig.reporter->WaitingForLog() > 0 && tries < 10) {
    rig.log->room = 10;  // the daemon read what it had
    rig.ms += EventReporter::kFirstRetryInterval;
    rig.reporter->Retry();
    ++tries;
  }
  EXPECT_EQ(tries, 3);
  ASSERT_EQ(rig.log->records.size(), 35u);
  EXPECT_EQ(rig.log->records.back().strings[6], "V34");
}

// At the end, what waits for a daemon a moment behind still goes, without the retry interval's
// second; what an output never takes is said with its number, and nothing waits longer than asked.
TEST(EventReporterTest, ClosingSendsWhatWaitsAndSaysWhatNeverWent) {
  Rig behind;
  behind.log->behind = 1;
  for (int i = 0; i < 3; ++i) behind.Added("V" + std::to_string(i));
  ASSERT_EQ(behind.reporter->WaitingForLog(), 3u);
  behind.log->behind = 4;  // the next tries find it full too
  behind.reporter->Close(1000);
  ASSERT_EQ(behind.log->records.size(), 3u);
  EXPECT_EQ(behind.log->records[2].strings[6], "V2");
  EXPECT_EQ(behind.ms, 40);  // a try every 10 ms
  ASSERT_EQ(behind.notices.size(), 2u);
  EXPECT_EQ(behind.notices[1], "Events reach syslog again");

  Rig down;
  down.log->down = true;
  for (int i = 0; i < 3; ++i) down.Added("V" + std::to_string(i));
  down.reporter->Close(1000);
  EXPECT_TRUE(down.log->records.empty());
  EXPECT_GE(down.ms, 1000);
  EXPECT_LT(down.ms, 1020);
  ASSERT_EQ(down.notices.size(), 2u);
  EXPECT_EQ(down.notices[1],
            "Vantorel closed before 3 events reached syslog; the journal holds their reports");
  EXPECT_EQ(down.reporter->WaitingForLog(), 0u);

  Rig idle;
  idle.Added("V");
  idle.reporter->Close(1000);
  EXPECT_EQ(idle.ms, 0);
  EXPECT_TRUE(idle.notices.empty());
}

TEST(EventFileTest, RotatesAtItsLimitKeepingWholeLines) {
  TempDir dir;
  EventFile file(dir.File(kEventFileName), 1000);
  EXPECT_EQ(file.OldPath(), dir.File(kEventFileOldName));
  const std::string line = "{\"n\":\"" + std::string(90, 'x') + "\"}";  // 99 bytes with its LF
  std::string error;
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(file.Append(line, &error)) << error;
  // 10 lines fill 990 bytes; the 11th starts a fresh file, and the 21st another.
  EXPECT_EQ(FileLines(file.path()).size(), 5u);
  EXPECT_EQ(FileLines(file.OldPath()).size(), 10u);
  EXPECT_LE(std::filesystem::file_size(file.OldPath()), 1000u);
  for (const std::string& l : FileLines(file.OldPath())) EXPECT_TRUE(ParseJson(l));
  // Like the journal, the file is this user's alone.
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(file.path()).permissions() & perms::all,
            perms::owner_read | perms::owner_write);

  EventFile unlimited(dir.File("other.jsonl"), 0);
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(unlimited.Append(line, &error));
  EXPECT_EQ(FileLines(unlimited.path()).size(), 25u);
}

TEST(EventFileTest, FullDiskLeavesNoFragmentAndTheEventsComeLater) {
  VANTOREL_ON_SMALL_DISK(256, folder);
  const std::string path = folder + "/" + kEventFileName;
  Rig rig(path);
  // Fill the disk but for about one page, some lines' worth.
  {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  std::filesystem::resize_file(folder + "/filler",
                               std::filesystem::file_size(folder + "/filler") - 5000);
  for (int i = 0; i < 40; ++i) rig.Added("Value" + std::to_string(i));
  ASSERT_GT(rig.reporter->WaitingForFile(), 0u);
  ASSERT_EQ(rig.notices.size(), 1u);
  EXPECT_NE(rig.notices[0].find("the events file"), std::string::npos);
  std::string content;
  ReadWholeFile(path, &content);
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.back(), '\n');

  std::filesystem::remove(folder + "/filler");
  rig.ms = 10000;
  rig.reporter->Retry();
  EXPECT_EQ(rig.reporter->WaitingForFile(), 0u);
  const auto lines = FileLines(path);
  ASSERT_EQ(lines.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    const auto parsed = ParseJson(lines[i]);
    ASSERT_TRUE(parsed) << lines[i];
    EXPECT_EQ(parsed->Text("registry.value"), "Value" + std::to_string(i));
  }
  EXPECT_EQ(rig.notices.back(), "Events reach the events file again");
}

}  // namespace
}  // namespace vantorel
