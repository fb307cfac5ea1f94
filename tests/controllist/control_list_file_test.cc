// The control list file's changes: appending entries and key-list files, deleting an entry by a
// rewrite that never leaves the list shortened, and the line limit of an import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "controllist/control_list.h"
#include "platform/errors.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const char kThree[] = "HKLM\r\n\\Software\\A\r\nHKCU\r\n\\Software\\B\r\nHKLM\r\n\\Software\\C\r\n";

TEST(ControlListFileTest, AppendCreatesTheListAndNeverJoinsAnUnendedLine) {
  TempDir dir;
  const std::string list = dir.File("adk.vkl");
  AppendControlEntry(list, "HKCU", "\\Software\\A");
  EXPECT_EQ(ReadFile(list), "HKCU\r\n\\Software\\A\r\n");

  WriteFile(list, "HKLM\r\n\\Software\\Edited");  // last line without its line end
  AppendControlEntry(list, "HKCU", "\\Software\\B");
  EXPECT_EQ(ReadFile(list), "HKLM\r\n\\Software\\Edited\r\nHKCU\r\n\\Software\\B\r\n");
  std::vector<ControlEntry> entries;
  ASSERT_TRUE(ReadControlList(list, &entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].path_text, "\\Software\\B");
}

TEST(ControlListFileTest, AppendToAFolderThatIsMissingRaises) {
  TempDir dir;
  EXPECT_THROW(AppendControlEntry(dir.File("no/adk.vkl"), "HKCU", "\\X"), EInOutError);
}

// A key name may hold a line break; the list cannot: such an entry would cut every later entry
// into the wrong pairs of lines.
TEST(ControlListFileTest, AKeyNameWithALineBreakIsRefusedAndTheListKeptAsItWas) {
  TempDir dir;
  const std::string list = dir.File("adk.vkl");
  WriteFile(list, kThree);
  for (const std::string& path : {std::string("\\Software\\Two\nLines"),
                                  std::string("\\Software\\Cr\rOnly"), std::string("\r\n")}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(AppendControlEntry(list, "HKCU", path), std::runtime_error);
    EXPECT_EQ(ReadFile(list), kThree);
  }
  EXPECT_THROW(AppendControlEntry(list, "HK\nCU", "\\Software\\X"), std::runtime_error);
  EXPECT_EQ(ReadFile(list), kThree);
}

TEST(ControlListFileTest, KeyListLineLimit) {
  TempDir dir;
  const struct {
    size_t lines;
    size_t taken;
  } cases[] = {{0, 0}, {2, 2}, {1001, 1001}, {1002, 1000}, {3000, 1000}};
  for (const auto& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.lines; ++i)
      text += (i % 2 == 0 ? "HKLM\r\n" : "\\K" + std::to_string(i) + "\r\n");
    WriteFile(dir.File("import.vkl"), text);
    const KeyListFile file = ReadKeyListFile(dir.File("import.vkl"));
    EXPECT_EQ(file.total_lines, c.lines);
    EXPECT_EQ(file.lines.size(), c.taken) << c.lines << " lines";
    EXPECT_EQ(file.truncated(), c.taken < c.lines);
  }
}

TEST(ControlListFileTest, UnreadableKeyListRaisesTheFileError) {
  TempDir dir;
  try {
    ReadKeyListFile(dir.File("missing.vkl"));
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("File not found", 0), 0u) << e.what();
  }
}

TEST(ControlListFileTest, DeleteRemovesTheEntryAndKeepsTheOthersInOrder) {
  TempDir dir;
  const std::string list = dir.File("adk.vkl");
  WriteFile(list, kThree);
  DeleteControlEntry(list, 1, {"HKCU", "\\Software\\B"});
  EXPECT_EQ(ReadFile(list), "HKLM\r\n\\Software\\A\r\nHKLM\r\n\\Software\\C\r\n");
  EXPECT_FALSE(std::filesystem::exists(list + ".tmp"));
  // An odd last line is an entry of its own.
  WriteFile(list, "HKLM\n\\Software\\A\nHKCC");
  DeleteControlEntry(list, 1, {"HKCC", ""});
  EXPECT_EQ(ReadFile(list), "HKLM\r\n\\Software\\A\r\n");
}

TEST(ControlListFileTest, DeleteOfAnEntryThatChangedSinceLoadingChangesNothing) {
  TempDir dir;
  const std::string list = dir.File("adk.vkl");
  WriteFile(list, kThree);
  EXPECT_THROW(DeleteControlEntry(list, 1, {"HKLM", "\\Software\\B"}), std::runtime_error);
  EXPECT_THROW(DeleteControlEntry(list, 3, {"HKLM", "\\Software\\D"}), std::runtime_error);
  EXPECT_EQ(ReadFile(list), kThree);
}

TEST(ControlListFileTest, FailingRewriteLeavesTheListWhole) {
  TempDir dir;
  const std::string list = dir.File("adk.vkl");
  WriteFile(list, kThree);
  // The new file cannot be made beside the list.
  std::filesystem::create_directory(list + ".tmp");
  EXPECT_THROW(DeleteControlEntry(list, 0, {"HKLM", "\\Software\\A"}), EInOutError);
  EXPECT_EQ(ReadFile(list), kThree);
  // Nor can a list be read that is not there.
  EXPECT_THROW(DeleteControlEntry(dir.File("none.vkl"), 0, {"HKLM", "\\Software\\A"}), EInOutError);
}

}  // namespace
}  // namespace vantorel
