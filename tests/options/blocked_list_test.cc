// The blocked program list file: whole records only, the header made with the first name, and
// names refused before anything is written.
#include "options/blocked_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vantorel {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
  EXPECT_EQ(ReadFile(file).size(), 512u);
  EXPECT_EQ(ReadBlockedRecords(file), (std::vector<std::string>{"Header", "bad.exe"}));
}

TEST(BlockedListTest, RefusedNamesWriteNothing) {
  TempDir dir;
  const std::string file = dir.File("blocked.rec");
  for (const std::string& name : {std::string(), std::string("   "), std::string(256, 'y')}) {
    EXPECT_THROW(AppendBlockedName(file, name), std::invalid_argument) << name.size();
  }
  EXPECT_FALSE(std::ifstream(file).good());
}

}  // namespace
}  // namespace vantorel
