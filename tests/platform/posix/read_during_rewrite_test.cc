// The data files read while another program cuts, grows, rewrites, deletes or replaces them: the
// reader runs in a traced child, and the file is changed at exactly the moment the reader is about
// to make its k-th system call, for every k. Each reader's result is what it gives for the old
// file or for the new one (for a deleted file: what it gives for a missing one), never a mix; the
// INI watch reports the change exactly once over its next ticks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "controllist/control_list.h"
#include "engine/virus_base.h"
#include "inifiles/ini_watch.h"
#include "lang/language_file.h"
#include "options/blocked_list.h"
#include "platform/errors.h"
#include "platform/text_lines.h"
#include "support/posix/traced_child.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Writes in place, as a careless editor does: the file is cut to nothing and written again.
void Overwrite(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Text that every reader takes for something: a language header, then key lines.
std::string Version(const std::string& name, int keys) {
  std::string text = "[LangName]\r\n" + name + "\r\n";
  for (int i = 0; i < keys; ++i) {
    text += "HKLM\r\n\\Software\\" + name + std::to_string(i) + "\r\n";
  }
  return text;
}

// Larger than one read of the readers, so that the reads of one version are several calls.
const std::string kOld = Version("Old", 3000);
const std::string kNew = Version("New", 3500);
const std::string kTail = "HKCU\r\n\\Software\\Appended\r\n";

// How the file ends once another program is done with it.
enum class End { kNew, kOldAndTail, kMissing };

// What another program does to the file, in steps: step 0 at the k-th call of the reader, step 1
// `pause` calls later, and what is left when the reader is done.
struct Change {
  const char* what;
  std::vector<std::function<void(const std::string& path)>> steps;
  End end;
  // Between its steps the file is missing, or empty, for a while (long enough for a whole read
  // when `pause` is long), which a reader may find as it is.
  bool missing_between = false;
  int pause = 1;
  bool empty_between = false;
};

std::vector<Change> Changes() {
  return {
      {"cut and written again in place",
       {[](const std::string& p) { Overwrite(p, kNew); }},
       End::kNew},
      {"cut, then written in two steps",
       {[](const std::string& p) { Overwrite(p, kNew.substr(0, kNew.size() / 2)); },
        [](const std::string& p) { Append(p, kNew.substr(kNew.size() / 2)); }},
       End::kNew},
      {"grown", {[](const std::string& p) { Append(p, kTail); }}, End::kOldAndTail},
      {"deleted", {[](const std::string& p) { std::filesystem::remove(p); }}, End::kMissing},
      {"deleted and made again",
       {[](const std::string& p) { std::filesystem::remove(p); },
        [](const std::string& p) { Put(p, kNew); }},
       End::kNew,
       true},
      {"cut, and written again a while later",
       {[](const std::string& p) { Overwrite(p, ""); },
        [](const std::string& p) { Append(p, kNew); }},
       End::kNew,
       false,
       12,
       true},
      {"replaced by a rename",
       {[](const std::string& p) {
         Put(p + ".new", kNew);
         std::filesystem::rename(p + ".new", p);
       }},
       End::kNew},
  };
}

// Leaves the file at `path`, which held `old_text`, as `change` ends it.
void EndAs(const Change& change, const std::string& path, const std::string& old_text) {
  switch (change.end) {
    case End::kNew:
      Put(path, kNew);
      break;
    case End::kOldAndTail:
      Put(path, old_text + kTail);
      break;
    case End::kMissing:
      std::filesystem::remove(path);
      break;
  }
}

// A call the child makes once it is through with the reads to look at: the tracer finishes the
// change there and stops counting.
void MarkReadsDone() { syscall(SYS_getppid); }

// Runs `work` in a traced child; the file at `path` holds `old_text` at the start and is changed
// by `change` at the child's k-th call, for every k up to the end of its reads (MarkReadsDone);
// `check` gets each result with k.
void AtEveryCall(const std::string& path, const std::string& old_text, const Change& change,
                 const std::function<std::string()>& work,
                 const std::function<void(int k, const std::string& result)>& check) {
  bool reads_done = false;
  const auto select = [&reads_done](const SystemCall& call) {
    if (call.number == SYS_getppid) reads_done = true;
    return true;
  };
  int calls = 0;
  Put(path, old_text);
  const TracedRun clean = RunTraced(work, select, [&](int stop) {
    if (!reads_done) calls = stop;
    return AtStop::kGoOn;
  });
  if (!clean.traced) GTEST_SKIP() << "this system does not let a test trace its child";
  ASSERT_EQ(clean.exit_code, 0);
  ASSERT_GT(calls, 3);
  for (int k = 1; k <= calls; ++k) {
    Put(path, old_text);
    size_t next_step = 0;
    reads_done = false;
    const TracedRun run = RunTraced(work, select, [&](int stop) {
      while (next_step < change.steps.size() &&
             (reads_done || stop >= k + static_cast<int>(next_step) * change.pause)) {
        change.steps[next_step++](path);
      }
      return AtStop::kGoOn;
    });
    ASSERT_EQ(run.exit_code, 0) << "k = " << k;
    check(k, run.result);
  }
}

// The readers of the data files, each giving its result as text.
struct Reader {
  const char* what;
  const char* file_name;
  std::function<std::string(const std::string& path)> read;
};

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += part + "|";
  return text;
}

std::vector<Reader> Readers() {
  return {
      {"a whole file", "data.txt",
       [](const std::string& p) {
         std::string content;
         int err = 0;
         return ReadWholeFile(p, &content, &err) ? content : "error " + std::to_string(err);
       }},
      {"the control list at start-up", "adk.vkl",
       [](const std::string& p) {
         std::vector<ControlEntry> entries;
         if (!ReadControlList(p, &entries)) return std::string("none");
         std::string text;
         for (const ControlEntry& e : entries) text += e.root_text + "=" + e.path_text + "|";
         return text;
       }},
      {"a key-list file for Add Key from file", "keys.vkl",
       [](const std::string& p) {
         try {
           const KeyListFile file = ReadKeyListFile(p);
           return Join(file.lines) + std::to_string(file.total_lines);
         } catch (const EInOutError& e) {
           return std::string(e.what());
         }
       }},
      {"the virus base", "vbase.rdb",
       [](const std::string& p) {
         VirusBase base;
         base.Load(p);
         std::string text;
         for (const auto& [name, signature] : base.pairs()) text += name + "=" + signature + "|";
         return text;
       }},
      {"the blocked program list", "blocked.rec",
       [](const std::string& p) {
         std::vector<std::string> table;
         LoadBlockedTable(p, table);
         return Join(table);
       }},
      {"the language list", "Deutsch.lng",
       [](const std::string& p) {
         std::string text;
         for (const LanguageFile& f :
              ListLanguageFiles(std::filesystem::path(p).parent_path().string())) {
           text += f.file_name + "=" + f.language + "|";
         }
         return text;
       }},
  };
}

TEST(ReadDuringRewriteTest, EveryReaderGetsOneWholeVersion) {
  for (const Reader& reader : Readers()) {
    for (const Change& change : Changes()) {
      SCOPED_TRACE(std::string(reader.what) + ", " + change.what);
      TempDir dir;
      const std::string path = dir.File(reader.file_name);
      const std::string from_missing = reader.read(path);
      Put(path, "");
      const std::string from_empty = reader.read(path);
      Put(path, kOld);
      const std::string from_old = reader.read(path);
      EndAs(change, path, kOld);
      const std::string from_new = reader.read(path);
      // The virus base and the blocked list take only the top of a file: a growth below it
      // changes nothing for them.
      if (from_old == from_new) continue;
      const auto work = [&] {
        std::string result = reader.read(path);
        MarkReadsDone();
        return result;
      };
      AtEveryCall(path, kOld, change, work, [&](int k, const std::string& result) {
        EXPECT_TRUE(result == from_old || result == from_new ||
                    (change.missing_between && result == from_missing) ||
                    (change.empty_between && result == from_empty))
            << "changed at call " << k << ": " << result.substr(0, 200);
      });
      if (HasFatalFailure() || IsSkipped()) return;
    }
  }
}

// The key lines of a win.ini, larger than one read.
std::string IniVersion(const std::string& value, int lines) {
  std::string text = "[windows]\r\n";
  for (int i = 1; i < lines; ++i) text += "key" + std::to_string(i) + "=" + value + "\r\n";
  return text;
}

class IniDuringRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    windows_ = dir_.File("windows");
    std::filesystem::create_directories(windows_);
    Put(windows_ + "/system.ini", "[boot]\r\n");
  }
  std::string WinIni() const { return windows_ + "/win.ini"; }
  // A watch whose snapshot holds `text` as win.ini.
  IniWatch WatchOn(const std::string& text) {
    Put(WinIni(), text);
    IniWatch watch;
    watch.TakeStartupSnapshots(windows_);
    RecordingHost host;
    watch.Tick(host);
    EXPECT_TRUE(host.calls.empty());
    return watch;
  }
  // What one tick reports when win.ini goes from `before` to what `change` leaves.
  std::vector<std::string> ReportsOf(const std::string& before,
                                     const std::function<void()>& change) {
    IniWatch watch = WatchOn(before);
    change();
    RecordingHost host;
    watch.Tick(host);
    return host.With("list:");
  }

  TempDir dir_;
  std::string windows_;
};

// Two ticks, the change made during the first: together they report the change once, as one
// tick after it reports it (or, where the file was missing for a moment and the first tick found
// it so, as a tick on the missing file and one on the new file report it).
TEST_F(IniDuringRewriteTest, AChangeDuringATickIsReportedOnceOverTheNextTicks) {
  const std::string old_ini = IniVersion("old", 2500);
  for (const Change& change : Changes()) {
    SCOPED_TRACE(change.what);
    const std::string at_once = Join(ReportsOf(old_ini, [&] { EndAs(change, WinIni(), old_ini); }));
    std::string via_missing;
    {
      IniWatch watch = WatchOn(old_ini);
      RecordingHost host;
      std::filesystem::remove(WinIni());
      watch.Tick(host);
      EndAs(change, WinIni(), old_ini);
      watch.Tick(host);
      via_missing = Join(host.With("list:"));
    }
    IniWatch watch = WatchOn(old_ini);
    const auto two_ticks = [&] {
      RecordingHost host;
      watch.Tick(host);
      MarkReadsDone();
      watch.Tick(host);
      return Join(host.With("list:"));
    };
    AtEveryCall(WinIni(), old_ini, change, two_ticks, [&](int k, const std::string& result) {
      EXPECT_TRUE(result == at_once || (change.missing_between && result == via_missing))
          << "changed at call " << k << ": " << result.substr(0, 300);
    });
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

// A file that another program rewrites at every call of the read is never taken in part: the key
// list is refused with a clear error, and the INI watch waits for a tick that reads one version.
TEST_F(IniDuringRewriteTest, AFileThatNeverHoldsStillIsRefusedOrLeftForTheNextTick) {
  const std::string keys = dir_.File("keys.vkl");
  bool reads_done = false;
  const auto select = [&reads_done](const SystemCall& call) {
    if (call.number == SYS_getppid) reads_done = true;
    return true;
  };
  const auto rewrite_at_every_call = [&](const std::string& path) {
    return [&, path](int stop) {
      if (!reads_done) Overwrite(path, stop % 2 == 1 ? kNew : kOld + kTail);
      return AtStop::kGoOn;
    };
  };
  Put(keys, kOld);
  const TracedRun refused = RunTraced(
      [&] {
        std::string text;
        try {
          ReadKeyListFile(keys);
        } catch (const EInOutError& e) {
          text = e.what();
        }
        MarkReadsDone();
        return text;
      },
      select, rewrite_at_every_call(keys));
  if (!refused.traced) GTEST_SKIP() << "this system does not let a test trace its child";
  EXPECT_EQ(refused.result,
            "The file is being changed by another program: cannot read '" + keys + "'");

  const std::string old_ini = IniVersion("old", 2500);
  IniWatch watch = WatchOn(old_ini);
  reads_done = false;
  const TracedRun deferred = RunTraced(
      [&] {
        RecordingHost first;
        watch.Tick(first);
        MarkReadsDone();
        RecordingHost second;
        watch.Tick(second);
        return std::to_string(first.calls.size()) + " then " +
               std::to_string(second.With("list:").size());
      },
      select, rewrite_at_every_call(WinIni()));
  // The file ends as the last rewrite left it; the second tick compares that with the old one.
  const std::string final_text = [&] {
    std::ifstream in(WinIni(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const size_t expected = ReportsOf(old_ini, [&] { Put(WinIni(), final_text); }).size();
  EXPECT_EQ(deferred.result, "0 then " + std::to_string(expected));
}

}  // namespace
}  // namespace vantorel
