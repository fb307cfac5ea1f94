// The blocked program list file: whole records only, the header made with the first name, and
// names refused before anything is written.
#include "options/blocked_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/message_texts.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

// Checks a file of 256-byte records, a length byte and then the name, by comparing its raw bytes
// and size with what the calls under test make of it. Names go in through AppendBlockedName and
// come back through ReadBlockedRecords, or through LoadBlockedTable into a table of at most a
// hundred. The tests work on a file in a temporary folder of their own, except the last, which
// only reads the one in VANTOREL_BIN_DIR.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text may be at most 255 bytes: only then does its length fit the first byte and the record
// stay at 256. "Header" gives the byte 6, six letters and 249 filler bytes.
std::string Record(const std::string& text, char filler = '\0') {
  std::string record(256, filler);
  record[0] = static_cast<char>(text.size());
  record.replace(1, text.size(), text);
  return record;
}

TEST(BlockedListTest, FirstNameCreatesTheFileWithItsHeader) {
  TempDir dir;
  const std::string file = dir.File("blocked.rec");
  EXPECT_TRUE(ReadBlockedRecords(file).empty());
  AppendBlockedName(file, "evil.exe");
  AppendBlockedName(file, std::string(255, 'x'));
  EXPECT_EQ(ReadFile(file).size(), 3u * 256u);
  EXPECT_EQ(ReadBlockedRecords(file),
            (std::vector<std::string>{kBlockedHeader, "evil.exe", std::string(255, 'x')}));
}

TEST(BlockedListTest, ATrailingPartIsNotReadAndTheNextRecordStartsOnABoundary) {
  TempDir dir;
  const std::string file = dir.File("blocked.rec");
  // 300 bytes: one record and 44 bytes that are none.
  std::ofstream(file, std::ios::binary) << Record("Header", '#') << std::string(44, 'z');
  EXPECT_EQ(ReadBlockedRecords(file), std::vector<std::string>{"Header"});
  AppendBlockedName(file, "bad.exe");
  // The new record starts at 256, over the 44 loose bytes; put at the old end it would have made
  // 556.
  EXPECT_EQ(ReadFile(file).size(), 512u);
  EXPECT_EQ(ReadBlockedRecords(file), (std::vector<std::string>{"Header", "bad.exe"}));
}

TEST(BlockedListTest, RefusedNamesWriteNothing) {
  TempDir dir;
  const std::string file = dir.File("blocked.rec");
  for (const std::string& name : {std::string(), std::string("   "), std::string(256, 'y')}) {
    EXPECT_THROW(AppendBlockedName(file, name), WindowTextError) << name.size();
  }
  // Not even the header may be there, so the name has to be checked before the file is created.
  EXPECT_FALSE(std::ifstream(file).good());
}

TEST(BlockedListTest, LoadingFillsTheHundredEntriesInFileOrderAndKeepsTheRest) {
  TempDir dir;
  const std::string file = dir.File("blocked.rec");
  std::vector<std::string> table;
  LoadBlockedTable(file, table);  // no file: nothing changes
  EXPECT_TRUE(table.empty());

  std::string content;
  // Three records more than the table takes: p100 to p102 must be left out.
  for (int i = 0; i < 103; ++i) content += Record("p" + std::to_string(i) + ".exe");
  std::ofstream(file, std::ios::binary) << content;
  LoadBlockedTable(file, table);
  ASSERT_EQ(table.size(), 100u);
  EXPECT_EQ(table.front(), "p0.exe");
  EXPECT_EQ(table.back(), "p99.exe");

  // 300 bytes: one record. A shorter file replaces only the entries it holds.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      << Record("Header") << std::string(44, 'z');
  LoadBlockedTable(file, table);
  ASSERT_EQ(table.size(), 100u);
  EXPECT_EQ(table[0], "Header");
  EXPECT_EQ(table[1], "p1.exe");
}

TEST(BlockedListTest, TheShippedFileHoldsTheHeaderRecordOnly) {
  const std::string file = std::string(VANTOREL_BIN_DIR) + "/blocked.rec";
  EXPECT_EQ(ReadFile(file), Record(kBlockedHeader));
  EXPECT_EQ(ReadBlockedRecords(file), std::vector<std::string>{kBlockedHeader});
}

}  // namespace
}  // namespace vantorel
