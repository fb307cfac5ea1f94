// The real program's reports as events: a real rsyslogd of the test's own (its own socket and
// spool file, ended by its id) receives the events of vreg's additions (a burst among them), a
// change and a block, and the events file beside the journal holds one valid JSON line per
// addition under eight writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "e2e/program_fixture.h"
#include "platform/text_lines.h"
#include "support/json_reader.h"

namespace vantorel {
namespace {

const char kRsyslogd[] = "/usr/sbin/rsyslogd";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EventsE2e : public ProgramE2e {
 protected:
  void TearDown() override {
    program_.reset();
    syslog_.reset();
  }

  void Store(const std::string& name, const std::string& text) {
    ASSERT_EQ(Vreg({"add", "HKCU\\Software\\Vantorel", "/v", name, "/d", text, "/f"}).exit_code, 0);
  }

  // rsyslogd on a socket of its own, writing what it parsed of each message to the spool file:
  // facility, severity, app name, MSGID and the message, one line each.
  void StartSyslog() {
    const std::string conf = dir_.File("rsyslog.conf");
    std::ofstream(conf) << "global(workDirectory=\"" << dir_.path()
                        << "\" maxMessageSize=\"64k\")\n"
                        << "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
                        << "input(type=\"imuxsock\" Socket=\"" << SyslogSocket()
                        << "\" UseSpecialParser=\"off\" ParseHostname=\"on\")\n"
                        << "template(name=\"fields\" type=\"string\" string=\"%syslogfacility%|"
                           "%syslogseverity%|%app-name%|%msgid%|%msg%\\n\")\n"
                        << "*.* action(type=\"omfile\" file=\"" << Spool()
                        << "\" template=\"fields\")\n";
    syslog_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kRsyslogd, "-n", "-iNONE", "-f", conf},
        std::map<std::string, std::string>{}, dir_.path(), dir_.File("rsyslogd.log"));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(SyslogSocket()); }, kPatienceMs))
        << ReadAll(dir_.File("rsyslogd.log"));
  }
  std::string SyslogSocket() const { return dir_.File("log"); }
  std::string Spool() const { return dir_.File("spool.log"); }

  // The spooled messages as rsyslogd parsed them, each message's JSON parsed too. Only whole lines
  // count: rsyslogd writes a batch of messages in parts, and a read between two parts ends in the
  // middle of one.
  struct Received {
    int facility = -1, severity = -1;
    std::string app, msgid;
    JsonValue event;
  };
  std::vector<Received> ReceivedEvents() const {
    std::vector<Received> all;
    std::string spool = ReadAll(Spool());
    spool.erase(spool.find_last_of('\n') + 1);
    for (const std::string& line : SplitTextLines(spool)) {
      Received r;
      std::vector<std::string> parts;
      size_t at = 0;
      for (int i = 0; i < 4; ++i) {
        const size_t bar = line.find('|', at);
        if (bar == std::string::npos) break;
        parts.push_back(line.substr(at, bar - at));
        at = bar + 1;
      }
      if (parts.size() != 4) continue;
      r.facility = std::stoi(parts[0]);
      r.severity = std::stoi(parts[1]);
      r.app = parts[2];
      r.msgid = parts[3];
      std::string message = line.substr(at);
      const size_t brace = message.find('{');
      std::string error;
      auto parsed = ParseJson(brace == std::string::npos ? message : message.substr(brace), &error);
      EXPECT_TRUE(parsed) << error << ": " << line;
      if (parsed) r.event = std::move(*parsed);
      all.push_back(std::move(r));
    }
    return all;
  }
  const Received* Find(const std::vector<Received>& all, const std::string& action,
                       const std::string& value) const {
    for (const Received& r : all) {
      if (r.event.Text("event.action") == action && r.event.Text("registry.value") == value) {
        return &r;
      }
    }
    return nullptr;
  }

  std::unique_ptr<ChildProcess> syslog_;
};

TEST_F(EventsE2e, RsyslogdReceivesAdditionsAChangeAndABlock) {
  if (!std::filesystem::exists(kRsyslogd)) GTEST_SKIP() << "no rsyslogd (scripts/bootstrap)";
  StartSyslog();
  Store("Syslog", "1");
  Store("SyslogSocket", SyslogSocket());
  Store("VCK", "1");
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Level", "/t", "REG_DWORD", "/d", "1", "/f"}).exit_code, 0);
  Start();
  for (const std::string name : {"FleetA", "FleetB", "Fleet \"C\" \\ x"}) {
    // The program files exist: value change control would remove a value naming a missing one.
    const auto file = machine_->MapWindowsPath("C:\\" + name + ".exe");
    ASSERT_TRUE(file);
    std::filesystem::create_directories(std::filesystem::path(*file).parent_path());
    std::ofstream(*file) << "MZ";
    ASSERT_EQ(Vreg({"add", kRun, "/v", name, "/d", "C:\\" + name + ".exe", "/f"}).exit_code, 0);
  }
  // The change: value change control reports it once it has the key's old state; the DWORD is
  // written until a change line of it is journalled.
  int level = 1;
  ASSERT_TRUE(RetryUntil(
      [&] {
        Vreg({"add", kRun, "/v", "Level", "/t", "REG_DWORD", "/d", std::to_string(++level), "/f"});
      },
      [&] { return Journal().find("\\Run\\Level : ") != std::string::npos; }, kPatienceMs))
      << Journal();
  // A burst larger than the socket holds (the kernel's queue is ten datagrams unless raised): the
  // events that found it full go on a later try.
  constexpr int kBurst = 200;
  std::ofstream(dir_.File("burst.reg"), std::ios::binary) << [&] {
    std::string reg =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]"
        "\r\n";
    for (int i = 0; i < kBurst; ++i) reg += "\"Burst" + std::to_string(i) + "\"=dword:00000001\r\n";
    return reg;
  }();
  ASSERT_EQ(Vreg({"import", dir_.File("burst.reg")}).exit_code, 0);
  // Ended once rsyslogd has every event of this run.
  std::vector<Received> all;
  ASSERT_TRUE(WaitFor(
      [&] {
        all = ReceivedEvents();
        for (const std::string name : {"FleetA", "FleetB", "Fleet \"C\" \\ x"}) {
          if (Find(all, "value-added", name) == nullptr) return false;
        }
        for (int i = 0; i < kBurst; ++i) {
          if (Find(all, "value-added", "Burst" + std::to_string(i)) == nullptr) return false;
        }
        return std::any_of(all.begin(), all.end(), [](const Received& r) {
          return r.event.Text("event.action") == "value-changed";
        });
      },
      kPatienceMs))
      << ReadAll(Spool());
  program_->Terminate();

  // A second run blocks every addition.
  Store("badd", "1");
  Start();
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Intruder", "/d", "C:\\intruder.exe", "/f"}).exit_code, 0);
  ASSERT_TRUE(WaitFor(
      [&] { return Journal().find("Intruder=C:\\intruder.exe BLOCKED!\r\n") != std::string::npos; },
      kPatienceMs))
      << Journal();

  ASSERT_TRUE(WaitFor(
      [&] {
        all = ReceivedEvents();
        return Find(all, "blocked", "Intruder") != nullptr;
      },
      kPatienceMs))
      << ReadAll(Spool());
  for (const std::string name : {"FleetA", "FleetB", "Fleet \"C\" \\ x"}) {
    SCOPED_TRACE(name);
    const Received* r = Find(all, "value-added", name);
    ASSERT_NE(r, nullptr) << ReadAll(Spool());
    EXPECT_EQ(r->facility, 1);
    EXPECT_EQ(r->severity, 5);
    EXPECT_EQ(r->app, "vantorel");
    EXPECT_EQ(r->msgid, "value-added");
    EXPECT_EQ(r->event.Text("registry.hive"), "HKLM");
    EXPECT_EQ(r->event.Text("registry.key"), "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_EQ(r->event.Text("registry.data.type"), "REG_SZ");
    EXPECT_EQ(r->event.At("registry.data.strings")->items.at(0).text, "C:\\" + name + ".exe");
    EXPECT_EQ(r->event.Text("vantorel.source"), machine_dir_);
    EXPECT_NE(r->event.Text("message")->find("Added HKLM\\Software"), std::string::npos);
    EXPECT_EQ(r->event.Text("@timestamp")->size(), 32u);
  }
  bool changed = false;
  for (const Received& r : all) {
    if (r.event.Text("event.action") != "value-changed") continue;
    changed = true;
    EXPECT_EQ(r.event.Text("registry.value"), "Level");
    EXPECT_EQ(r.event.Text("registry.data.type"), "REG_DWORD");
    EXPECT_TRUE(r.event.Text("vantorel.data.old").has_value());
  }
  EXPECT_TRUE(changed) << ReadAll(Spool());
  const Received* blocked = Find(all, "blocked", "Intruder");
  EXPECT_EQ(blocked->severity, 4);  // a warning
  EXPECT_EQ(blocked->event.At("registry.data.strings")->items.at(0).text, "C:\\intruder.exe");
}

TEST_F(EventsE2e, EventsFileHoldsOneValidLinePerAdditionUnderEightWriters) {
  Store("EventFile", "1");
  Start();
  constexpr int kWriters = 8;
  constexpr int kValues = 500;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{kBin + "/store_writer", machine_dir_ + "/registry.db",
                                 "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                 "Load" + std::to_string(w) + "_", std::to_string(kValues)},
        std::map<std::string, std::string>{}, dir_.path(),
        dir_.File("writer" + std::to_string(w) + ".log")));
  }
  for (auto& w : writers) ASSERT_TRUE(WaitFor([&] { return !w->Running(); }, kPatienceMs));
  for (int w = 0; w < kWriters; ++w) {
    ASSERT_EQ(writers[w]->status(), 0) << ReadAll(dir_.File("writer" + std::to_string(w) + ".log"));
  }
  const std::string events_path = program_dir_ + "/vantevents.jsonl";
  std::multiset<std::string> added;
  auto count = [&] {
    added.clear();
    for (const std::string& line : SplitTextLines(ReadAll(events_path))) {
      const auto parsed = ParseJson(line);
      if (!parsed) continue;
      const auto value = parsed->Text("registry.value");
      if (parsed->Text("event.action") == "value-added" && value && value->rfind("Load", 0) == 0) {
        added.insert(*value);
      }
    }
    return added.size() >= kWriters * kValues;
  };
  EXPECT_TRUE(WaitFor(count, kPatienceMs)) << added.size();
  program_->Terminate();
  // Every line is valid JSON, and every addition is there exactly once.
  const std::string content = ReadAll(events_path);
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.back(), '\n');
  EXPECT_TRUE(IsValidUtf8(content));
  for (const std::string& line : SplitTextLines(content)) {
    std::string error;
    EXPECT_TRUE(ParseJson(line, &error)) << error << ": " << line;
  }
  count();
  EXPECT_EQ(added.size(), static_cast<size_t>(kWriters * kValues));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValues; ++i) {
      const std::string name = "Load" + std::to_string(w) + "_" + std::to_string(i);
      ASSERT_EQ(added.count(name), 1u) << name;
    }
  }
}

}  // namespace
}  // namespace vantorel
