// The program's own files rewritten and the writer killed on entry to each of its file-changing
// system calls in turn: the file holds its old content or the new one, whole, after every kill,
// and the next write after a kill succeeds (a ".tmp" left behind is taken over).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "controllist/control_list.h"
#include "lang/language_file.h"
#include "options/blocked_list.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "support/posix/traced_child.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

std::optional<std::string> Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Record(const std::string& text) {
  std::string record(kBlockedRecordSize, '\0');
  record[0] = static_cast<char>(text.size());
  record.replace(1, text.size(), text);
  return record;
}

const char kTwoEntries[] = "HKLM\r\n\\Software\\A\r\nHKCU\r\n\\Software\\B\r\n";

struct Rewrite {
  const char* what;
  const char* target;                   // below the folder
  std::optional<std::string> old_text;  // none: the file does not exist before
  std::function<void(const std::string& folder)> write;
  std::string new_text;
};

std::vector<Rewrite> Rewrites() {
  const std::string header = Record(kBlockedHeader);
  return {
      {"an entry added to the control list", "adk.vkl", kTwoEntries,
       [](const std::string& d) { AppendControlEntry(d + "/adk.vkl", "HKCU", "\\Software\\New"); },
       std::string(kTwoEntries) + "HKCU\r\n\\Software\\New\r\n"},
      {"the first entry of a new control list", "adk.vkl", std::nullopt,
       [](const std::string& d) { AppendControlEntry(d + "/adk.vkl", "HKCU", "\\Software\\New"); },
       "HKCU\r\n\\Software\\New\r\n"},
      {"a key-list file added to a list whose last line has no end", "adk.vkl",
       "HKLM\r\n\\Software\\A",
       [](const std::string& d) {
         AppendControlLines(d + "/adk.vkl", {"HKLM", "\\Software\\C", "HKCU", "\\Software\\D"});
       },
       "HKLM\r\n\\Software\\A\r\nHKLM\r\n\\Software\\C\r\nHKCU\r\n\\Software\\D\r\n"},
      {"an entry deleted from the control list", "adk.vkl", kTwoEntries,
       [](const std::string& d) {
         DeleteControlEntry(d + "/adk.vkl", 0, {"HKLM", "\\Software\\A"});
       },
       "HKCU\r\n\\Software\\B\r\n"},
      {"a language installed over main.lng", "main.lng", "old\r\ntexts\r\n",
       [](const std::string& d) { CopyLanguageBody(d + "/Deutsch.lng", d + "/main.lng"); },
       "Eins\r\n\r\nDrei\r\n"},
      {"a language installed into a folder still to be made", "user/vantorel/main.lng",
       std::nullopt,
       [](const std::string& d) {
         CopyLanguageBody(d + "/Deutsch.lng", d + "/user/vantorel/main.lng");
       },
       "Eins\r\n\r\nDrei\r\n"},
      {"a name added to the blocked list", "blocked.rec", header + Record("old.exe"),
       [](const std::string& d) { AppendBlockedName(d + "/blocked.rec", "new.exe"); },
       header + Record("old.exe") + Record("new.exe")},
      {"a name added to a blocked list with a torn last record", "blocked.rec",
       header + Record("old.exe") + std::string(100, 'x'),
       [](const std::string& d) { AppendBlockedName(d + "/blocked.rec", "new.exe"); },
       header + Record("old.exe") + Record("new.exe")},
      {"the first name of a new blocked list", "blocked.rec", std::nullopt,
       [](const std::string& d) { AppendBlockedName(d + "/blocked.rec", "new.exe"); },
       header + Record("new.exe")},
  };
}

TEST(KilledRewriteTest, EveryKillLeavesTheOldFileOrTheNewOneWhole) {
  for (const Rewrite& rewrite : Rewrites()) {
    SCOPED_TRACE(rewrite.what);
    TempDir dir;
    const std::string target = dir.File(rewrite.target);
    const auto prepare = [&] {
      std::filesystem::remove_all(dir.path());
      std::filesystem::create_directories(dir.path());
      Put(dir.File("Deutsch.lng"), "[LangName]\nDeutsch\nfree\nEins\n\nDrei");
      if (rewrite.old_text) Put(target, *rewrite.old_text);
    };
    bool saw_old = false;
    bool saw_new = false;
    const int calls = KillAtEveryFileChange(
        prepare, [&] { rewrite.write(dir.path()); },
        [&](int k) {
          SCOPED_TRACE("killed on entry to file-changing call " + std::to_string(k));
          const std::optional<std::string> now = Content(target);
          const bool is_old = now == rewrite.old_text;
          const bool is_new = now == rewrite.new_text;
          EXPECT_TRUE(is_old || is_new) << (now ? *now : "(missing)");
          saw_old |= is_old;
          saw_new |= is_new;
          // Whatever the killed writer left, the next write goes through.
          if (k > 0 && is_old) {
            rewrite.write(dir.path());
            EXPECT_EQ(Content(target), rewrite.new_text);
          }
        });
    if (calls < 0) GTEST_SKIP() << "this system does not let a test trace its child";
    RecordProperty("file_changing_calls", calls);
    EXPECT_GT(calls, 2);
    EXPECT_TRUE(saw_old && saw_new);
  }
}

// Two of the program's writers adding to one file at once, the second at each moment of the
// first: neither addition is lost untold. The second is refused with a clear message while the
// first holds the file, or comes before or after it and both additions are there.
TEST(ConcurrentRewriteTest, TwoWritersAtOnceNeverLoseAnAdditionUntold) {
  const std::string header = Record(kBlockedHeader);
  const struct {
    const char* what;
    const char* file;
    std::string old_text;
    std::function<void(const std::string& path, const std::string& name)> add;
    std::function<std::string(const std::string& name)> added;
  } writers[] = {
      {"control list", "adk.vkl", kTwoEntries,
       [](const std::string& p, const std::string& n) { AppendControlEntry(p, "HKCU", n); },
       [](const std::string& n) { return "HKCU\r\n" + n + "\r\n"; }},
      {"blocked list", "blocked.rec", header,
       [](const std::string& p, const std::string& n) { AppendBlockedName(p, n); },
       [](const std::string& n) { return Record(n); }},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.what);
    TempDir dir;
    const std::string path = dir.File(writer.file);
    const auto first = [&] {
      writer.add(path, "first");
      return std::string();
    };
    Put(path, writer.old_text);
    int calls = 0;
    const TracedRun clean = RunTraced(first, AnyCall, [&](int stop) {
      calls = stop;
      return AtStop::kGoOn;
    });
    if (!clean.traced) GTEST_SKIP() << "this system does not let a test trace its child";
    int refused = 0;
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("the second writer at call " + std::to_string(k) + " of the first");
      Put(path, writer.old_text);
      std::string second_error;
      bool second_ran = false;
      const auto second = [&] {
        second_ran = true;
        try {
          writer.add(path, "second");
        } catch (const EInOutError& e) {
          second_error = e.what();
        }
      };
      const TracedRun run = RunTraced(first, AnyCall, [&](int stop) {
        if (stop == k) second();
        return AtStop::kGoOn;
      });
      ASSERT_EQ(run.exit_code, 0);
      // Under a sanitizer the child's memory calls vary from run to run: a run with fewer calls
      // than k meets the second writer after its end.
      if (!second_ran) second();
      const std::string now = Content(path).value_or("(missing)");
      const std::string one = writer.added("first");
      const std::string two = writer.added("second");
      if (!second_error.empty()) {
        ++refused;
        EXPECT_EQ(second_error,
                  "The file is being changed by another program: cannot write '" + path + "'");
        EXPECT_EQ(now, writer.old_text + one);
      } else {
        EXPECT_TRUE(now == writer.old_text + one + two || now == writer.old_text + two + one)
            << now;
      }
    }
    EXPECT_GT(refused, 0);
  }
}

// The kills reach between the steps of a writer: one that writes a file in place in two steps is
// caught leaving a mix.
TEST(KilledRewriteTest, AWriteInPlaceInTwoStepsIsCaughtHalfDone) {
  TempDir dir;
  const std::string target = dir.File("adk.vkl");
  std::vector<std::string> seen;
  const int calls =
      KillAtEveryFileChange([&] { Put(target, "old old\r\n"); },
                            [&] {
                              DataFile file(target, DataFile::Mode::kReplace, "test");
                              file.WriteAt(0, "new ");
                              file.WriteAt(4, "new\r\n");
                              file.Close();
                            },
                            [&](int) { seen.push_back(Content(target).value_or("(missing)")); });
  if (calls < 0) GTEST_SKIP() << "this system does not let a test trace its child";
  RecordProperty("file_changing_calls", calls);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "new "), seen.end());
  EXPECT_EQ(seen.front(), "new new\r\n");  // the whole run
}

}  // namespace
}  // namespace vantorel
