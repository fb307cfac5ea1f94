#include "reporting/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/errors.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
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
    WriteBytes(dir.File("program/vantlog.log"), "");
    EXPECT_EQ(JournalLocation(c.in_program_folder, fallback), c.expected);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("state/vantorel")));
}

TEST(JournalTest, AppendCreatesTheFileAndEndsEveryLineWithCrLf) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
  EXPECT_FALSE(journal.Exists());
  std::string error;
  ASSERT_TRUE(journal.Append("first", &error)) << error;
  ASSERT_TRUE(journal.Append("second", &error)) << error;
  EXPECT_TRUE(journal.Exists());
  EXPECT_EQ(ReadBytes(journal.path()), "first\r\nsecond\r\n");
}

TEST(JournalTest, DataCannotMakeUpLinesOfItsOwn) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
  ASSERT_TRUE(journal.Append("[d t] Added HKLM\\Run\\X=a\r\n[d t] Deleted Y\n\x01\tz", nullptr));
  EXPECT_EQ(ReadBytes(journal.path()), "[d t] Added HKLM\\Run\\X=a??[d t] Deleted Y??\tz\r\n");
}

TEST(JournalTest, FirstEntryAfterTheFileWasDeletedCreatesItAgain) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
  ASSERT_TRUE(journal.Append("old", nullptr));
  std::filesystem::remove(journal.path());
  ASSERT_TRUE(journal.Append("new", nullptr));
  EXPECT_EQ(ReadBytes(journal.path()), "new\r\n");
}

TEST(JournalTest, ReadsCrLfAndLfLinesWithBlankLinesKept) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
  WriteBytes(journal.path(), "one\r\n\r\ntwo\nthree\r\n  \nlast");
  EXPECT_EQ(journal.ReadLines(),
            (std::vector<std::string>{"one", "", "two", "three", "  ", "last"}));
  Journal missing(dir.File("none.log"));
  EXPECT_TRUE(missing.ReadLines().empty());
}

TEST(JournalTest, ClearOnAMissingFileRaisesFileNotFound) {
  TempDir dir;
  Journal journal(dir.File("vantlog.log"));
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
  const auto before = std::filesystem::last_write_time(journal.path());
  EXPECT_FALSE(journal.Clear());
  EXPECT_EQ(std::filesystem::last_write_time(journal.path()), before);

  ASSERT_TRUE(journal.Append("entry", nullptr));
  EXPECT_TRUE(journal.Clear());
  EXPECT_TRUE(journal.Exists());
  EXPECT_EQ(ReadBytes(journal.path()), "");
}

TEST(JournalTest, AppendThatCannotWriteReturnsFalseWithTheReason) {
  TempDir dir;
  std::string error;
  Journal in_missing_folder(dir.File("no/such/folder/vantlog.log"));
  EXPECT_FALSE(in_missing_folder.Append("line", &error));
  EXPECT_NE(error.find("File not found"), std::string::npos) << error;
  EXPECT_NE(error.find("vantlog.log"), std::string::npos) << error;

  std::filesystem::create_directory(dir.File("folder.log"));
  Journal a_folder(dir.File("folder.log"));
  error.clear();
  EXPECT_FALSE(a_folder.Append("line", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(a_folder.Exists());
  EXPECT_THROW(a_folder.Clear(), EInOutError);
}

}  // namespace
}  // namespace vantorel
