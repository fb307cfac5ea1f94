// Paths longer than the old Windows limit (MAX_PATH): the form the file functions get, and a
// program, the journal and the program's own files in a folder that deep. Wine takes long paths
// without the prefix too, so there the deep-folder test shows that the prefixed form works all
// the way through; that it is the form that reaches the system is the first test's.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/autostart_list.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "platform/text_lines.h"
#include "platform/win32/wide.h"
#include "reporting/journal.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

// `count` folder names of 50 characters each, every one preceded by a backslash.
std::string DeepPart(int count) {
  std::string part;
  for (int i = 0; i < count; ++i) part += "\\" + std::string(50, static_cast<char>('a' + i));
  return part;
}

std::string WorkingFolder() {
  std::vector<wchar_t> buffer(GetCurrentDirectoryW(0, nullptr) + 1);
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  return WideToUtf8(std::wstring_view(buffer.data(), length));
}

TEST(Win32LongPathTest, ALongPathReachesTheSystemWholeAndPrefixed) {
  const std::string deep = DeepPart(6);  // 306 characters
  std::string slashed = deep;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string climbs;
  for (int i = 0; i < 60; ++i) climbs += "up\\..\\";
  std::string here = WorkingFolder();
  if (here.back() == '\\') here.pop_back();
  const struct {
    std::string path;
    std::string passed;
  } cases[] = {
      {"C:\\Program Files\\x.exe", "C:\\Program Files\\x.exe"},
      {"relative\\x.exe", "relative\\x.exe"},
      {"C:" + deep + "\\x.exe", "\\\\?\\C:" + deep + "\\x.exe"},
      {"c:" + slashed + "/./x.exe", "\\\\?\\c:" + deep + "\\x.exe"},
      {"C:" + deep + "\\..\\x.exe", "\\\\?\\C:" + DeepPart(5) + "\\x.exe"},
      {"\\\\server\\share" + deep, "\\\\?\\UNC\\server\\share" + deep},
      {"//server/share" + slashed, "\\\\?\\UNC\\server\\share" + deep},
      {"\\\\?\\C:" + slashed, "\\\\?\\C:" + slashed},  // prefixed already: as written
      {"\\\\.\\pipe" + deep, "\\\\.\\pipe" + deep},
      {deep.substr(1) + "\\x.exe", "\\\\?\\" + here + deep + "\\x.exe"},
      // Long only as written: the short whole form does without the prefix.
      {"C:\\x\\" + climbs + "y.exe", "C:\\x\\y.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToUtf8(WidePath(c.path)), c.passed) << c.path;
  }
}

// A program in a folder 300 characters deep is no missing program, and the journal, the lists'
// files and a private machine work there as anywhere.
TEST(Win32LongPathTest, AProgramAndTheProgramsFilesInAFolderDeeperThanTheLimitWork) {
  TempDir dir;
  std::string base = dir.path();
  std::replace(base.begin(), base.end(), '/', '\\');
  const std::string deep = base + DeepPart(6);
  ASSERT_GE(deep.size(), 300u);
  ASSERT_TRUE(MakeFolderPath(deep));
  EXPECT_TRUE(IsFolder(deep));
  EXPECT_TRUE(MayWriteInFolder(deep));

  const std::string program = deep + "\\tool.exe";
  ReplaceFileWhole(program, "MZ");
  Machine system("");
  const auto exists = [&](const std::string& path) { return system.WindowsPathExists(path); };
  EXPECT_TRUE(IsExistingFile(program));
  EXPECT_FALSE(PathIsMissing(program));
  EXPECT_TRUE(PathIsMissing(deep + "\\other.exe"));
  const struct {
    std::string data;
    bool exists;
  } run_values[] = {
      {program, true},
      {"\"" + program + "\" /minimized", true},
      {program + " /minimized", true},
      {"\"" + deep + "\\other.exe\" /minimized", false},
  };
  for (const auto& value : run_values) {
    EXPECT_EQ(CommandLineProgramExists(value.data, exists), value.exists) << value.data;
  }

  // The journal: appended, read back, and started anew past its limit.
  Journal journal(deep + "\\vantlog.log", 40);
  std::string error;
  ASSERT_TRUE(journal.Append("first line, deep down", &error)) << error;
  ASSERT_TRUE(journal.Append("second", &error)) << error;
  EXPECT_EQ(journal.ReadLines(), (std::vector<std::string>{"first line, deep down", "second"}));
  ASSERT_TRUE(journal.Append("a line that no longer fits", &error)) << error;
  EXPECT_EQ(journal.ReadLines(), (std::vector<std::string>{"a line that no longer fits"}));
  EXPECT_TRUE(IsExistingFile(OlderJournalPath(journal.path())));
  EXPECT_TRUE(journal.Clear());
  EXPECT_TRUE(journal.ReadLines().empty());

  // The files of the lists and of the state: changed whole, moved, listed.
  const std::string list = deep + "\\blocked.rec";
  UpdateFileWhole(list, [](const std::string* current) {
    return current == nullptr ? std::string("one\r\n") : *current + "more\r\n";
  });
  {
    DataFile file(list, DataFile::Mode::kAppend, "the blocked list");
    file.WriteAt(0, "two\r\n");
    file.Close();
  }
  std::string content;
  ASSERT_TRUE(ReadWholeFile(list, &content));
  EXPECT_EQ(content, "one\r\ntwo\r\n");
  RenameOver(list, deep + "\\blocked.old", "moving the list");
  EXPECT_TRUE(MayWriteFile(list));
  std::vector<std::string> names = FolderEntries(deep);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"blocked.old", "tool.exe", "vantlog.1.log", "vantlog.log"}));

  // A private machine there: its folders made, its Windows folder's files found.
  Machine machine(deep + "\\machine");
  EXPECT_TRUE(machine.WindowsPathExists("C:\\WINDOWS\\win.ini"));
  EXPECT_TRUE(IsExistingFile(machine.RegistryPath()));
}

}  // namespace
}  // namespace vantorel
