/*
 * Checks the life of a journal file on disk: where it is placed, how lines are appended, when it
 * rolls over to an older file, and how it is read back and cleared. Each test works in a temporary
 * folder of its own. Contents are mostly compared as raw bytes, so that line endings and encoding
 * count, while ReadLines is checked for giving the lines back without their endings. Failures come
 * in two forms: Append returns false with a reason, whereas Clear throws.
 */
#include "reporting/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

// Binary mode keeps CR LF visible on platforms that would translate it. A missing file also yields
// an empty string, so an empty result alone does not prove that the file is there.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before the next line of the test runs. Existing contents are replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(JournalLocationTest, StaysInTheProgramFolderUnlessThatCannotHoldIt) {
  TempDir dir;
  const std::string fallback = dir.File("state/vantorel/vantlog.log");
  std::filesystem::create_directories(dir.File("program"));
  std::filesystem::create_directories(dir.File("blocked/vantlog.log"));
  struct Case {
    std::string in_program_folder;
    std::string expected;
  };
  const Case cases[] = {
      {dir.File("program/vantlog.log"), dir.File("program/vantlog.log")},  // made there
      {dir.File("missing/vantlog.log"), fallback},                         // folder gone
      {dir.File("program/vantlog.log/x"), fallback},                       // not a folder
      // A folder in the file's place is no question of rights: Append reports it.
      {dir.File("blocked/vantlog.log"), dir.File("blocked/vantlog.log")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_program_folder);
    // The third case needs a plain file here, since its path treats that file as a folder. Writing
    // it again each round gives the cases the same start.
    WriteBytes(dir.File("program/vantlog.log"), "");
    EXPECT_EQ(JournalLocation(c.in_program_folder, fallback), c.expected);
  }
  // Nothing in this test makes the fallback's folder, so JournalLocation must have done it.
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("state/vantorel")));
}

TEST(JournalTest, AppendCreatesTheFileAndEndsEveryLineWithCrLf) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
  // Constructing a Journal creates nothing; the first Append does.
  EXPECT_FALSE(journal.Exists());
  std::string error;
  ASSERT_TRUE(journal.Append("first", &error)) << error;
  ASSERT_TRUE(journal.Append("second", &error)) << error;
  EXPECT_TRUE(journal.Exists());
  EXPECT_EQ(ReadBytes(journal.path()), "first\r\nsecond\r\n");
}

// The journal is UTF-8: an entry in any script is written as it is, never replaced, also in a
// folder whose own name is not Latin.
TEST(JournalTest, EntriesInEveryScriptAreWrittenAsUtf8) {
  TempDir dir;
  const std::string folder = dir.File("\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xe6\x97\xa5");  // Иван 日
  std::filesystem::create_directories(FsPath(folder));
  Journal journal(folder + "/vantlog.log");
  // Cyrillic, Greek, Japanese, a four-byte emoji, German and Polish. One literal is split before
  // the "d", which the hex escape would otherwise take in as a digit.
  const std::string lines[] = {
      "[d t] Added "
      "HKLM\\Run\\\xd0\x94\xd0\xbe\xd0\xbc=C:\\users\\\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\\app.exe",
      "[d t] Added HKCU\\Run\\\xce\xb1\xce\xb2\xce\xac=\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
      "[d t] Hinzugef\xc3\xbcgt HKCU\\Run\\\xc5\x81\xc3\xb3" "d\xc5\xba=x",
  };
  std::string want;
  for (const std::string& line : lines) {
    std::string error;
    ASSERT_TRUE(journal.Append(line, &error)) << error;
    want += line + "\r\n";
  }
  EXPECT_EQ(ReadBytes(journal.path()), want);
  EXPECT_EQ(journal.ReadLines(), std::vector<std::string>(std::begin(lines), std::end(lines)));
}

TEST(JournalTest, DataCannotMakeUpLinesOfItsOwn) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
  // Each control byte becomes one question mark: CR LF gives two, and so does the LF with the 01
  // after it. The tab is kept.
  ASSERT_TRUE(journal.Append("[d t] Added HKLM\\Run\\X=a\r\n[d t] Deleted Y\n\x01\tz", nullptr));
  EXPECT_EQ(ReadBytes(journal.path()), "[d t] Added HKLM\\Run\\X=a??[d t] Deleted Y??\tz\r\n");
  // DEL and the C1 controls (NEL U+0085, CSI U+009B) too; the characters around them stay.
  ASSERT_TRUE(
      journal.Append("a\x7f"
                     "b\xc2\x85"
                     "c\xc2\x9b"
                     "31m\xc2\xa0\xc3\xa9",
                     nullptr));
  // A C1 control is two bytes in UTF-8 but becomes a single question mark. U+00A0 lies just above
  // that range and stays.
  EXPECT_EQ(journal.ReadLines().back(), "a?b?c?31m\xc2\xa0\xc3\xa9");
}

TEST(JournalTest, ALineOver64KBIsCutWithANoteOfItsLength) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
  // The cut falls inside a two-byte character, which goes whole.
  const std::string line = std::string(kJournalLineLimit - 1, 'x') + "\xc3\xa9" + "tail";
  ASSERT_TRUE(journal.Append(line, nullptr));
  EXPECT_EQ(ReadBytes(journal.path()), std::string(kJournalLineLimit - 1, 'x') +
                                           " ... (line cut: " + std::to_string(line.size()) +
                                           " bytes in all)\r\n");
}

TEST(JournalTest, AtItsLimitTheJournalStartsAfreshAndKeepsOneOlderFile) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"), 100);
  const std::string line(38, 'a');  // 40 bytes with CR LF
  // Two lines make 80 bytes and a third would make 120, over the limit of 100, so the file is
  // moved aside before that line is written. Each move replaces the older file, which is why a to
  // d are gone at the end.
  for (char c : std::string("abcdefg")) {
    ASSERT_TRUE(journal.Append(std::string(38, c), nullptr));
  }
  // a b | c d | e f | g: the file holds at most two lines, the older file the two before.
  EXPECT_EQ(ReadBytes(dir.File("vantlog.log")), std::string(38, 'g') + "\r\n");
  EXPECT_EQ(ReadBytes(dir.File("vantlog.1.log")),
            std::string(38, 'e') + "\r\n" + std::string(38, 'f') + "\r\n");
  // A line larger than the limit still goes in, alone.
  Journal tiny(dir.File("tiny.log"), 10);
  // 40 bytes against a limit of 10: the first line goes into the empty file, and the second moves
  // it aside.
  ASSERT_TRUE(tiny.Append(line, nullptr));
  ASSERT_TRUE(tiny.Append(line, nullptr));
  EXPECT_EQ(ReadBytes(dir.File("tiny.log")), line + "\r\n");
  EXPECT_EQ(ReadBytes(dir.File("tiny.1.log")), line + "\r\n");
}

TEST(JournalTest, LimitSettingIsInMegabytesAndZeroMeansNone) {
  // Text that is not a usable whole number gives the default, not an unlimited journal; only a
  // plain 0 lifts the limit. "12 MB" is refused as a whole, not read as 12.
  const std::pair<const char*, uint64_t> cases[] = {
      {"", kDefaultJournalLimit},
      {"16", 16u << 20},
      {"1", 1u << 20},
      {"0", 0},
      {"-1", kDefaultJournalLimit},
      {"12 MB", kDefaultJournalLimit},
      {"99999999999", kDefaultJournalLimit},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(JournalLimitFromSetting(text), bytes) << text;
  EXPECT_EQ(kDefaultJournalLimit, 16u << 20);
  EXPECT_EQ(OlderJournalPath("/p/vantlog.log"), "/p/vantlog.1.log");
  // Only a dot in the file name starts an extension; the one in the folder name "p.d" must not
  // attract the number.
  EXPECT_EQ(OlderJournalPath("/p.d/journal"), "/p.d/journal.1");
}

#ifndef _WIN32
// Other users of the machine read neither the journal nor the folders made for it.
TEST(JournalTest, TheFileAndTheFoldersMadeForItAreTheUsersAlone) {
  TempDir dir;
  namespace fs = std::filesystem;
  // The program folder does not exist, so the fallback is chosen and both of its folder levels are
  // newly made; their rights are checked below.
  const std::string path =
      JournalLocation(dir.File("missing/vantlog.log"), dir.File("state/vantorel/vantlog.log"));
  Journal journal(path);
  ASSERT_TRUE(journal.Append("line", nullptr));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir.File("state/vantorel")).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir.File("state")).permissions(), fs::perms::owner_all);
}
#endif

TEST(JournalTest, FirstEntryAfterTheFileWasDeletedCreatesItAgain) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
  ASSERT_TRUE(journal.Append("old", nullptr));
  // The same Journal object goes on after the removal. On Unix, a file handle kept open across it
  // would write into the deleted file, and the new line would be lost.
  std::filesystem::remove(journal.path());
  ASSERT_TRUE(journal.Append("new", nullptr));
  EXPECT_EQ(ReadBytes(journal.path()), "new\r\n");
}

TEST(JournalTest, ReadsCrLfAndLfLinesWithBlankLinesKept) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
  // Mixed line endings, an empty line, a line of blanks and a last line without an ending: each
  // comes back as one entry.
  WriteBytes(journal.path(), "one\r\n\r\ntwo\nthree\r\n  \nlast");
  EXPECT_EQ(journal.ReadLines(),
            (std::vector<std::string>{"one", "", "two", "three", "  ", "last"}));
  Journal missing(dir.File("none.log"));
  // Reading a missing journal gives no lines and no error, unlike clearing one.
  EXPECT_TRUE(missing.ReadLines().empty());
}

TEST(JournalTest, ClearOnAMissingFileRaisesFileNotFound) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
  // Caught by hand instead of with EXPECT_THROW so that the message can be compared too.
  try {
    journal.Clear();
    FAIL() << "no error raised";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "File not found");
  }
  EXPECT_FALSE(journal.Exists());
}

TEST(JournalTest, ClearEmptiesAFileWithLinesAndLeavesAnEmptyOneAlone) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
  WriteBytes(journal.path(), "");
  // The unchanged time shows that an empty file is not written to at all; the result false tells
  // the caller that there was nothing to clear.
  const auto before = std::filesystem::last_write_time(journal.path());
  EXPECT_FALSE(journal.Clear());
  EXPECT_EQ(std::filesystem::last_write_time(journal.path()), before);

  ASSERT_TRUE(journal.Append("entry", nullptr));
  EXPECT_TRUE(journal.Clear());
  // Needed beside the comparison below, because ReadBytes returns an empty string for a deleted
  // file as well.
  EXPECT_TRUE(journal.Exists());
  EXPECT_EQ(ReadBytes(journal.path()), "");
}

TEST(JournalTest, AppendThatCannotWriteReturnsFalseWithTheReason) {
  TempDir dir;
  std::string error;
  // Append makes the file but not its folders; in these tests that is left to JournalLocation.
  Journal in_missing_folder(dir.File("no/such/folder/vantlog.log"));
  EXPECT_FALSE(in_missing_folder.Append("line", &error));
  EXPECT_NE(error.find("File not found"), std::string::npos) << error;
  EXPECT_NE(error.find("vantlog.log"), std::string::npos) << error;

  std::filesystem::create_directory(dir.File("folder.log"));
  Journal a_folder(dir.File("folder.log"));
  // Emptied so that the check below sees only the reason given by this call.
  error.clear();
  EXPECT_FALSE(a_folder.Append("line", &error));
  EXPECT_FALSE(error.empty());
  // A folder in the file's place does not count as an existing journal.
  EXPECT_FALSE(a_folder.Exists());
  EXPECT_THROW(a_folder.Clear(), EInOutError);
}

}  // namespace
}  // namespace vantorel
