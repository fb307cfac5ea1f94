// The user's own program folder beside a shared, installed one.
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace vantorel {
namespace {

// Checks how FillUserProgramFolder builds a user's own folder from an installed one. The fixture
// lays out a small shipped folder in a temporary place; the tests then alter either side, run the
// fill once or twice and look at what stands in the user's folder. Names in the list handed to the
// fill should end up as separate copies, while other shipped files become symbolic links back to
// the installed folder, so telling links from copies matters as much as comparing contents.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// lstat looks at the link itself, where stat would follow it and never report a link. A missing
// path gives false too, so a false result alone does not prove that a plain file is there.
bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class UserProgramFolderTest : public testing::Test {
 protected:
  UserProgramFolderTest() : installed_(dir_.File("share")), own_(dir_.File("home/program")) {
    mkdir(installed_.c_str(), 0755);
    WriteFile(installed_ + "/adk.vkl", "HKCU\r\n\\Software\\Shipped\r\n");
    WriteFile(installed_ + "/vbase.rdb", "base 1");
    WriteFile(installed_ + "/English.lng", "texts");
    mkdir((installed_ + "/sub").c_str(), 0755);
  }

  bool Fill(std::string* error) {
    // Both names are ones to copy, but the constructor ships only adk.vkl. That leaves blocked.rec
    // as the case of a listed name with no source.
    return FillUserProgramFolder(installed_, own_, {"adk.vkl", "blocked.rec"}, error);
  }

  // Declared first because members are initialised in this order and both paths below are built
  // from it.
  TempDir dir_;
  std::string installed_;
  std::string own_;
};

TEST_F(UserProgramFolderTest, CopiesWhatTheProgramChangesAndLinksTheRest) {
  std::string error;
  ASSERT_TRUE(Fill(&error)) << error;

  EXPECT_FALSE(IsLink(own_ + "/adk.vkl"));
  EXPECT_EQ(ReadFile(own_ + "/adk.vkl"), "HKCU\r\n\\Software\\Shipped\r\n");
  EXPECT_TRUE(IsLink(own_ + "/vbase.rdb"));
  EXPECT_TRUE(IsLink(own_ + "/English.lng"));
  EXPECT_FALSE(IsFolder(own_ + "/sub"));
  EXPECT_NE(access((own_ + "/blocked.rec").c_str(), F_OK), 0);  // none shipped, none made
  EXPECT_NE(access((own_ + "/adk.vkl.new").c_str(), F_OK), 0);

  // A newer install reaches the linked files.
  WriteFile(installed_ + "/vbase.rdb", "base 2");
  // Read through the link, the new text shows up; a copy would still say "base 1".
  EXPECT_EQ(ReadFile(own_ + "/vbase.rdb"), "base 2");
}

// Root ran the installed program once and left its journal in the shared folder: the user's
// program folder never links it (or a file the program changes), and a link of that kind found
// there, dangling or leading elsewhere, gives way to the user's own file.
TEST_F(UserProgramFolderTest, NeverLinksWhatTheProgramWritesAndReplacesForeignLinks) {
  WriteFile(installed_ + "/vantlog.log", "root's journal\r\n");
  WriteFile(installed_ + "/vantevents.jsonl", "{}\n");
  std::filesystem::create_directories(own_);
  ASSERT_EQ(symlink((installed_ + "/vantlog.log").c_str(), (own_ + "/vantlog.log").c_str()), 0);
  ASSERT_EQ(symlink(dir_.File("gone.vkl").c_str(), (own_ + "/adk.vkl").c_str()), 0);
  ASSERT_EQ(symlink(dir_.File("elsewhere").c_str(), (own_ + "/vbase.rdb").c_str()), 0);
  std::string error;
  ASSERT_TRUE(Fill(&error)) << error;
  // symlink_status does not follow links, so even a dangling link would count as existing here.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(own_ + "/vantlog.log")));
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::symlink_status(own_ + "/vantevents.jsonl")));
  EXPECT_FALSE(IsLink(own_ + "/adk.vkl"));
  EXPECT_EQ(ReadFile(own_ + "/adk.vkl"), "HKCU\r\n\\Software\\Shipped\r\n");
  EXPECT_TRUE(IsLink(own_ + "/vbase.rdb"));
  EXPECT_EQ(std::filesystem::read_symlink(own_ + "/vbase.rdb"), installed_ + "/vbase.rdb");
}

TEST_F(UserProgramFolderTest, KeepsTheUsersFilesAndAddsNewOnes) {
  std::string error;
  ASSERT_TRUE(Fill(&error)) << error;
  WriteFile(own_ + "/adk.vkl", "HKCU\r\n\\Software\\Mine\r\n");
  // The first fill left a link here. Without removing it, the write below would go through it and
  // change the shipped file.
  unlink((own_ + "/English.lng").c_str());
  WriteFile(own_ + "/English.lng", "my texts");
  // Shipped only after the first fill, so the second one has to add it.
  WriteFile(installed_ + "/blocked.rec", "shipped list");

  ASSERT_TRUE(Fill(&error)) << error;

  EXPECT_EQ(ReadFile(own_ + "/adk.vkl"), "HKCU\r\n\\Software\\Mine\r\n");
  EXPECT_EQ(ReadFile(own_ + "/English.lng"), "my texts");
  EXPECT_EQ(ReadFile(own_ + "/blocked.rec"), "shipped list");
  EXPECT_FALSE(IsLink(own_ + "/blocked.rec"));
}

TEST_F(UserProgramFolderTest, SaysWhyTheFolderCannotBeMade) {
  WriteFile(dir_.File("home"), "a file where the folder belongs");
  std::string error;
  EXPECT_FALSE(Fill(&error));
  EXPECT_NE(error.find(own_), std::string::npos) << error;

  error.clear();
  EXPECT_FALSE(FillUserProgramFolder(dir_.File("missing"), dir_.File("other"), {}, &error));
  EXPECT_NE(error.find(dir_.File("missing")), std::string::npos) << error;
}

}  // namespace
}  // namespace vantorel
