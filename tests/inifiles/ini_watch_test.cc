// The INI file watch tick by tick, on a Windows folder in a temporary directory.
#include "inifiles/ini_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/unicode.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Writes win.ini and system.ini into a temporary Windows folder and checks what the watch reports
// to a recording host. TakeStartupSnapshots() has to come first, as it fixes the folder and the
// lines that later ticks compare with. Each Tick() then reads the files, reports differences and
// stores what it read, so one change is reported once. A report goes to the list and to the
// journal in the same words, recorded as "list:" and "log:" calls in the order they were made. The
// last test calls the file reader directly, without a watch.
class IniWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    windows_ = dir_.File("windows");
    std::filesystem::create_directories(windows_);
  }

  void Write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so the file is closed and its bytes are written by the end of
    // this statement, before a tick can read it.
    std::ofstream(windows_ + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // `count` lines "key<i>=value" (i from 1), CR LF ended.
  static std::string NumberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "key" + std::to_string(i) + "=value\r\n";
    return text;
  }
  static std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // Replaces the first occurrence, which must exist: with nothing found, replace() throws
    // out_of_range instead of quietly testing an unchanged text.
    text.replace(text.find(from), from.size(), to);
    return text;
  }
  // Starts watching and runs the first tick, which must find nothing.
  void Start() {
    // Snapshots first, then the tick: a tick right after the snapshots has nothing to report, so
    // the calls a test sees later come from its own changes.
    watch_.TakeStartupSnapshots(windows_);
    watch_.Tick(host_);
    ASSERT_THAT(host_.calls, IsEmpty());
  }

  // Declared first and so destroyed last: the folder outlives the watch that points into it.
  TempDir dir_;
  std::string windows_;
  IniWatch watch_;
  RecordingHost host_;
};

TEST_F(IniWatchTest, ANewLastLineIsReportedAsAddedBesideTheSizeLine) {
  const std::string text(120, 'x');  // one line of 120 + 2 bytes: still block 0
  Write("win.ini", text + "\r\n");
  Write("system.ini", "[boot]\r\n");
  Start();
  // The new line adds 16 bytes to 122, and 138 bytes no longer fit block 0. Hence the general
  // "changed" line comes ahead of the line that was added.
  Write("win.ini", text + "\r\nrun=C:\\new.exe\r\n");
  watch_.Tick(host_);
  EXPECT_THAT(host_.calls,
              ElementsAre("list:Win.ini changed", "log:Win.ini changed",
                          "list:WIN.INI: -->run=C:\\new.exe", "log:WIN.INI: -->run=C:\\new.exe"));
}

TEST_F(IniWatchTest, OneChangedCharacterIsOneLineInTheListAndTheJournal) {
  const std::string win = "[windows]\r\nload=\r\nrun=a.exe\r\n";
  const std::string system = "[boot]\r\nshell=Explorer.exe\r\n";
  Write("win.ini", win);
  Write("system.ini", system);
  Start();
  // "a" and "b" have the same length, so the size in blocks stays the same and no "changed" line
  // is expected beside the line itself.
  Write("win.ini", Replace(win, "a.exe", "b.exe"));
  Write("system.ini", Replace(system, "Explorer", "Explorex"));
  watch_.Tick(host_);
  EXPECT_THAT(host_.calls, ElementsAre("list:WIN.INI: run=a.exe-->run=b.exe",
                                       "log:WIN.INI: run=a.exe-->run=b.exe",
                                       "list:SYSTEM.INI: shell=Explorer.exe-->shell=Explorex.exe",
                                       "log:SYSTEM.INI: shell=Explorer.exe-->shell=Explorex.exe"));
}

TEST_F(IniWatchTest, StartUpAndTicksHoldThreeThousandAndOneLines) {
  const std::string text = NumberedLines(3005);
  Write("win.ini", text);
  Write("system.ini", "");
  watch_.TakeStartupSnapshots(windows_);
  // Line 2001 lies within the start-up snapshot: changed before the first tick, it is reported.
  Write("win.ini", Replace(text, "key2001=value", "key2001=other"));
  watch_.Tick(host_);
  EXPECT_THAT(host_.With("list:"), ElementsAre("WIN.INI: key2001=value-->key2001=other"));
  host_.Clear();
  // Line 3001 is the last one compared; line 3002 never is.
  Write("win.ini",
        Replace(Replace(text, "key3001=value", "key3001=valuX"), "key3002=value", "key3002=valuX"));
  watch_.Tick(host_);
  EXPECT_THAT(host_.With("list:"), ElementsAre("WIN.INI: key2001=other-->key2001=value",
                                               "WIN.INI: key3001=value-->key3001=valuX"));
  EXPECT_EQ(watch_.Snapshot(IniFile::kWinIni).Lines[3000], "key3001=valuX");
}

TEST_F(IniWatchTest, ASecondStartUpKeepsWhatTheTickStoredBeyondItsLines) {
  const std::string text = NumberedLines(400);
  Write("win.ini", text);
  Write("system.ini", "");
  Start();  // the tick has taken lines 302 to 400
  watch_.TakeStartupSnapshots(windows_);
  Write("win.ini",
        Replace(Replace(text, "key2=value", "key2=other"), "key350=value", "key350=other"));
  watch_.Tick(host_);
  EXPECT_THAT(host_.With("list:"), ElementsAre("WIN.INI: key2=value-->key2=other",
                                               "WIN.INI: key350=value-->key350=other"));
}

TEST_F(IniWatchTest, WhatLineComparisonLetsPass) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
    std::vector<std::string> reported;
  };
  // Lines are matched as a sequence, not by position. Inserting x=0 above a=1 and b=2 gives one
  // report, "-->x=0", where a comparison by position would find three differences. Blanks at
  // either end and empty lines do not count as changes, but a reported line is shown with its
  // blanks. All texts are short enough to stay in the first size block, so no row expects a
  // "changed" line.
  const Case cases[] = {
      {"trailing blanks only", "a=1\r\nb=2\r\n", "a=1  \r\nb=2\t\r\n", {}},
      {"leading blanks only", "a=1\r\n", "  a=1\r\n", {}},
      {"line ends only", "a=1\r\nb=2\r\n", "a=1\nb=2\n", {}},
      {"text where the line was empty", "a=1\r\n\r\n", "a=1\r\nb=2\r\n", {"WIN.INI: -->b=2"}},
      {"a line of blanks gaining text", "a=1\r\n   \r\n", "a=1\r\nb=2\r\n", {"WIN.INI: -->b=2"}},
      {"blank lines come and go", "a=1\r\nb=2\r\n", "\r\na=1\r\n  \r\n\r\nb=2\r\n", {}},
      {"the last line removed", "a=1\r\nb=2\r\n", "a=1\r\n", {"WIN.INI: b=2-->"}},
      {"a line inserted", "a=1\r\nb=2\r\n", "x=0\r\na=1\r\nb=2\r\n", {"WIN.INI: -->x=0"}},
      {"a section appended",
       "[windows]\r\nMAPI=1\r\n",
       "[windows]\r\nMAPI=1\r\n[windows]\r\nload=C:\\evil.exe\r\n",
       {"WIN.INI: -->[windows]", "WIN.INI: -->load=C:\\evil.exe"}},
      {"two lines inserted at the top, the rest only moved",
       "[mail]\r\nMAPI=1\r\n[fonts]\r\nx=1\r\n",
       "[files]\r\nrun=y\r\n[mail]\r\nMAPI=1\r\n[fonts]\r\nx=1\r\n",
       {"WIN.INI: -->[files]", "WIN.INI: -->run=y"}},
      {"a line deleted from the middle",
       "[mail]\r\nMAPI=1\r\nCMC=1\r\n",
       "[mail]\r\nCMC=1\r\n",
       {"WIN.INI: MAPI=1-->"}},
      {"a line changed between kept ones, another added after",
       "a=1\r\nb=2\r\nc=3\r\n",
       "a=1\r\nb=9\r\nc=3\r\nd=4\r\n",
       {"WIN.INI: b=2-->b=9", "WIN.INI: -->d=4"}},
      {"case", "a=1\r\n", "A=1\r\n", {"WIN.INI: a=1-->A=1"}},
      {"8-bit text in the code page",
       "n=caf\xe9\r\n",
       "n=caf\xe8\r\n",
       {"WIN.INI: n=caf\xc3\xa9-->n=caf\xc3\xa8"}},
      {"untrimmed in the report", " a=1 \r\n", " a=2 \r\n", {"WIN.INI:  a=1 --> a=2 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh watch and host for each row, so no snapshot or call of the row before reaches this
    // one.
    IniWatch watch;
    RecordingHost host;
    Write("win.ini", c.before);
    Write("system.ini", "");
    watch.TakeStartupSnapshots(windows_);
    Write("win.ini", c.after);
    watch.Tick(host);
    EXPECT_EQ(host.With("list:"), c.reported);
    EXPECT_EQ(host.With("log:"), c.reported);
    // Whatever was reported, the snapshot now holds the lines as read (in UTF-8), untrimmed.
    EXPECT_EQ(watch.Snapshot(IniFile::kWinIni).Lines[0],
              Cp1252ToUtf8(c.after.substr(0, c.after.find_first_of("\r\n"))));
  }
}

TEST_F(IniWatchTest, DeletedSystemIniIsReportedOnceAndTakenBackQuietly) {
  Write("win.ini", "[windows]\r\n");
  Write("system.ini", "[boot]\r\n\r\nshell=Explorer.exe\r\n   \r\n");
  Start();
  // A missing file counts as size -1 and as having no lines: the size line comes first, then each
  // line that held text. The empty line and the line of blanks are not reported.
  std::filesystem::remove(windows_ + "/system.ini");
  watch_.Tick(host_);
  EXPECT_THAT(host_.With("list:"), ElementsAre("System.ini changed", "SYSTEM.INI: [boot]-->",
                                               "SYSTEM.INI: shell=Explorer.exe-->"));
  EXPECT_EQ(watch_.Snapshot(IniFile::kSystemIni).SizeBlocks, -1);
  host_.Clear();
  watch_.Tick(host_);
  EXPECT_THAT(host_.calls, IsEmpty());
  Write("system.ini", "[boot]\r\nshell=other.exe\r\n");
  // The file comes back after having been missing, so its lines are taken as the new state without
  // a report of each; the size line alone tells of it. Compare the file that was merely empty, in
  // the next test.
  watch_.Tick(host_);
  EXPECT_THAT(host_.calls, ElementsAre("list:System.ini changed", "log:System.ini changed"));
  EXPECT_EQ(watch_.Snapshot(IniFile::kSystemIni).Lines[1], "shell=other.exe");
}

// A rewrite in place cuts the file to nothing before it writes: a tick that finds it so waits for
// the next one, which compares what the rewrite wrote; a file that stays empty is reported then.
TEST_F(IniWatchTest, AFileFoundEmptyIsTakenOnlyWhenTheNextTickFindsItEmptyToo) {
  Write("win.ini", "[windows]\r\nrun=\r\n");
  Write("system.ini", "[boot]\r\n");
  Start();
  Write("win.ini", "");
  watch_.Tick(host_);
  EXPECT_THAT(host_.calls, IsEmpty());
  Write("win.ini", "[windows]\r\nrun=C:\\new.exe\r\n");
  watch_.Tick(host_);
  EXPECT_THAT(host_.calls, ElementsAre("list:WIN.INI: run=-->run=C:\\new.exe",
                                       "log:WIN.INI: run=-->run=C:\\new.exe"));
  host_.Clear();
  // Now the file stays empty. The first tick holds back, the second takes it and reports both
  // lines as removed; at under 30 bytes the size stays in block 0, so there is no size line.
  Write("win.ini", "");
  watch_.Tick(host_);
  EXPECT_THAT(host_.calls, IsEmpty());
  watch_.Tick(host_);
  EXPECT_THAT(host_.With("list:"),
              ElementsAre("WIN.INI: [windows]-->", "WIN.INI: run=C:\\new.exe-->"));
  host_.Clear();
  watch_.Tick(host_);  // empty before, empty now: nothing, and nothing waits
  EXPECT_THAT(host_.calls, IsEmpty());
  Write("win.ini", "[windows]\r\n");
  watch_.Tick(host_);
  // Empty is not missing: here the returning line is reported as added, whereas a file that comes
  // back from being missing gives just the size line.
  EXPECT_THAT(host_.With("list:"), ElementsAre("WIN.INI: -->[windows]"));
}

TEST_F(IniWatchTest, AFileMissingAtStartUpIsTakenAsATickTakesIt) {
  Write("system.ini", "[boot]\r\n");
  Start();  // win.ini missing: size -1 already, so the first tick reports nothing
  EXPECT_EQ(watch_.Snapshot(IniFile::kWinIni).SizeBlocks, -1);
  EXPECT_EQ(watch_.Snapshot(IniFile::kWinIni).Lines[0], "");
  Write("win.ini", "[windows]\r\n");
  watch_.Tick(host_);
  // The size goes from -1 to 0, which gives the size line; the content is taken quietly, as after
  // a deletion.
  EXPECT_THAT(host_.calls, ElementsAre("list:Win.ini changed", "log:Win.ini changed"));
}

TEST_F(IniWatchTest, WhatCannotBeReadAsAFileReadsAsAMissingFile) {
  Write("system.ini", "[boot]\r\n");
  // A folder with the file's name exists but cannot be read as a file, so it has to give the same
  // -1 as no file.
  std::filesystem::create_directory(windows_ + "/win.ini");
  watch_.TakeStartupSnapshots(windows_);
  EXPECT_EQ(watch_.Snapshot(IniFile::kWinIni).SizeBlocks, -1);
  // A FIFO would block a reader that waits for a writer: the tick must not wait.
  std::filesystem::remove(windows_ + "/win.ini");
  // Nobody opens the other end, so a plain blocking open would hang this test for good.
  ASSERT_EQ(mkfifo((windows_ + "/win.ini").c_str(), 0600), 0);
  watch_.Tick(host_);
  EXPECT_THAT(host_.calls, IsEmpty());
}

TEST_F(IniWatchTest, ALongWindowsFolderIsUsedWhole) {
  std::string deep = windows_;
  while (deep.size() <= 300) deep += "/a_rather_long_folder_name";
  // The folder is over 300 characters long, beyond the 260 of the classic Windows path limit, so a
  // path cut to that length would miss the files.
  std::filesystem::create_directories(deep);
  // Write() and Start() both build on windows_, so it has to change before they are called.
  windows_ = deep;
  Write("win.ini", "run=a.exe\r\n");
  Write("system.ini", "");
  Start();
  EXPECT_EQ(watch_.WindowsDir(), deep);
  Write("win.ini", "run=b.exe\r\n");
  watch_.Tick(host_);
  EXPECT_THAT(host_.With("list:"), ElementsAre("WIN.INI: run=a.exe-->run=b.exe"));
}

TEST_F(IniWatchTest, FileNamesMatchWithoutRegardToCase) {
  Write("WIN.INI", "run=a.exe\r\n");
  Write("System.Ini", "[boot]\r\n");
  Start();
  // PathOf() gives the name as it is spelled on disk, which a case-sensitive file system needs to
  // open the file.
  EXPECT_EQ(watch_.PathOf(IniFile::kWinIni), windows_ + "/WIN.INI");
  Write("WIN.INI", "run=b.exe\r\n");
  watch_.Tick(host_);
  EXPECT_THAT(host_.With("list:"), ElementsAre("WIN.INI: run=a.exe-->run=b.exe"));
}

TEST(ReadIniFileTest, ReadsSizeInBlocksAndAtMostTheLinesAskedFor) {
  TempDir dir;
  const std::string path = dir.File("win.ini");
  // Mixes the line ends: LF and CR LF both end a line, a CR by itself stays inside its line as in
  // "c\rd", and the last line "e" counts without an end.
  std::ofstream(path, std::ios::binary) << std::string(255, 'a') << "\nb\r\nc\rd\ne";
  // The limit cuts the lines but not the size: "e" is the fourth line and falls away, while
  // size_blocks still covers the whole file.
  const IniRead read = ReadIniFile(path, 3);
  EXPECT_EQ(read.size_blocks, 2);  // 265 bytes
  EXPECT_EQ(read.lines, (std::vector<std::string>{std::string(255, 'a'), "b", "c\rd"}));
  EXPECT_EQ(ReadIniFile(path, 10).lines.back(), "e");
  EXPECT_EQ(ReadIniFile(dir.File("none.ini"), 10).size_blocks, -1);
  // 2^40 bytes give more blocks than an int holds, so the result stops at the largest int instead
  // of wrapping round.
  EXPECT_EQ(SizeInBlocks(int64_t{1} << 40), 2147483647);
  // ANSI (Windows-1252), or Unicode after its byte order mark: every form reads as the same text.
  const std::string text = "[Caf\xc3\xa9]\nrun=C:\\\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd.exe";
  // The Windows-1252 row has a shorter text of its own, since that code page has no Cyrillic
  // letters. The other two rows share one text, and substr() after the line break gives its second
  // line.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } forms[] = {
      {"Windows-1252", "[Caf\xe9]\nrun=x", {"[Caf\xc3\xa9]", "run=x"}},
      {"UTF-8 with its mark",
       "\xef\xbb\xbf" + text,
       {"[Caf\xc3\xa9]", text.substr(text.find('\n') + 1)}},
      {"UTF-16LE with its mark",
       "\xff\xfe" + Utf8ToUtf16Le(text),
       {"[Caf\xc3\xa9]", text.substr(text.find('\n') + 1)}},
  };
  for (const auto& f : forms) {
    std::ofstream(path, std::ios::binary) << f.bytes;
    EXPECT_EQ(ReadIniFile(path, 10).lines, f.lines) << f.what;
  }
}

}  // namespace
}  // namespace vantorel
