// The "Keys" page: rows tied to their control list entries, "Delete key", "Add Key from file" with
// the second run of the start-up initialisation, the page's own "OK", and what the user is told
// when a list is longer than the program takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/form_fixture.h"
#include "gui/opt_form.h"
#include "options/blocked_list.h"
#include "support/registry_helpers.h"

namespace vantorel {
namespace {

constexpr int kBuiltInRows = 10;

class KeysTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    for (const char* key : {"Software\\Alpha", "Software\\Beta", "Software\\Gamma"}) {
      MakeKey(machine_->store(), Root::kLocalMachine, key);
    }
  }

  std::string List() const { return ReadFile(program_dir_ + "/adk.vkl"); }
  void WriteList(const std::string& text) const { WriteFile(program_dir_ + "/adk.vkl", text); }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // The texts of the rows after the built-in ones.
  std::vector<std::string> UserRows() const {
    std::vector<std::string> rows;
    QListWidget* list = form_->options()->KeyList;
    for (int i = kBuiltInRows; i < list->count(); ++i) {
      rows.push_back(list->item(i)->text().toStdString());
    }
    return rows;
  }

  void DeleteRow(int row) {
    form_->options()->KeyList->setCurrentRow(row);
    form_->options()->DelKeyButton->click();
  }
};

TEST_F(KeysTest, RowsOfKeysAfterAMissingOneDeleteTheirOwnEntries) {
  WriteList(
      "HKLM\r\n\\Software\\Alpha\r\nHKLM\r\n\\Software\\Missing\r\nHKLM\r\n\\Software\\Beta\r\n"
      "HKLM\r\n\\Software\\Gamma\r\n");
  Start();
  ASSERT_EQ(UserRows(), (std::vector<std::string>{"HKLM\\Software\\Alpha", "HKLM\\Software\\Beta",
                                                  "HKLM\\Software\\Gamma"}));
  EXPECT_EQ(form_->options()->RowEntry(kBuiltInRows + 1), 2);

  DeleteRow(kBuiltInRows + 1);  // Beta, the row after the missing key
  EXPECT_EQ(
      List(),
      "HKLM\r\n\\Software\\Alpha\r\nHKLM\r\n\\Software\\Missing\r\nHKLM\r\n\\Software\\Gamma\r\n");
  DeleteRow(kBuiltInRows);  // Alpha: Gamma's entry moves up
  EXPECT_EQ(List(), "HKLM\r\n\\Software\\Missing\r\nHKLM\r\n\\Software\\Gamma\r\n");
  DeleteRow(kBuiltInRows);  // Gamma
  EXPECT_EQ(List(), "HKLM\r\n\\Software\\Missing\r\n");
  EXPECT_TRUE(UserRows().empty());
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  // The deleted keys stay watched until the next start-up initialisation.
  EXPECT_EQ(form_->table().slot_count(), KeyTable::kFirstUserSlot + 3);
}

TEST_F(KeysTest, SameKeyTwiceGivesTwoRows) {
  WriteList("HKLM\r\n\\Software\\Alpha\r\nHKLM\r\n\\Software\\Alpha\r\n");
  Start();
  EXPECT_EQ(UserRows(),
            (std::vector<std::string>{"HKLM\\Software\\Alpha", "HKLM\\Software\\Alpha"}));
  EXPECT_EQ(form_->table().slot_count(), KeyTable::kFirstUserSlot + 2);
  DeleteRow(kBuiltInRows + 1);
  EXPECT_EQ(List(), "HKLM\r\n\\Software\\Alpha\r\n");
}

TEST_F(KeysTest, DeleteWithoutAUserRowChangesNothing) {
  const std::string text = "HKLM\r\n\\Software\\Alpha\r\n";
  WriteList(text);
  Start();
  Toptform& options = *form_->options();
  options.KeyList->clearSelection();
  options.DelKeyButton->click();
  DeleteRow(0);  // a built-in row
  EXPECT_EQ(List(), text);
  EXPECT_EQ(options.KeyList->count(), kBuiltInRows + 1);
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
}

TEST_F(KeysTest, FailingRewriteLeavesTheListAndTheRows) {
  const std::string text = "HKLM\r\n\\Software\\Alpha\r\nHKLM\r\n\\Software\\Beta\r\n";
  WriteList(text);
  Start();
  std::filesystem::create_directory(program_dir_ + "/adk.vkl.tmp");
  DeleteRow(kBuiltInRows);
  ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
  EXPECT_NE(fakes_.dialogs.errors[0].find("adk.vkl"), std::string::npos);
  EXPECT_EQ(List(), text);
  EXPECT_EQ(UserRows().size(), 2u);
}

TEST_F(KeysTest, AddKeyFromAnEmptyFileStillRebuildsTheTableAndTheList) {
  Start();
  const uint64_t generation = form_->table().build_generation();
  WriteFile(program_dir_ + "/empty.vkl", "");
  fakes_.dialogs.open_answers.push_back(program_dir_ + "/empty.vkl");
  form_->options()->Button9->click();
  EXPECT_EQ(fakes_.dialogs.filters.back(), "Key Lists (*.vkl)|*.VKL");
  EXPECT_NE(form_->table().build_generation(), generation);
  EXPECT_EQ(form_->options()->KeyList->count(), kBuiltInRows);
  EXPECT_EQ(List(), "");  // made, empty
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
}

TEST_F(KeysTest, AddKeyFromFileWatchesTheNewKeysAtOnce) {
  WriteList("HKLM\r\n\\Software\\Alpha\r\n");
  Start();
  WriteFile(program_dir_ + "/more.vkl", "HKLM\n\\Software\\Beta\n");
  fakes_.dialogs.open_answers.push_back(program_dir_ + "/more.vkl");
  form_->options()->Button9->click();
  EXPECT_EQ(List(), "HKLM\r\n\\Software\\Alpha\r\nHKLM\r\n\\Software\\Beta\r\n");
  EXPECT_EQ(UserRows(),
            (std::vector<std::string>{"HKLM\\Software\\Alpha", "HKLM\\Software\\Beta"}));
  EXPECT_EQ(form_->table().slot_count(), KeyTable::kFirstUserSlot + 2);

  // A key-list file that cannot be read appends and reloads nothing.
  const uint64_t generation = form_->table().build_generation();
  fakes_.dialogs.open_answers.push_back(program_dir_ + "/gone.vkl");
  form_->options()->Button9->click();
  ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
  EXPECT_EQ(fakes_.dialogs.errors[0].rfind("File not found", 0), 0u);
  EXPECT_EQ(form_->table().build_generation(), generation);
  EXPECT_EQ(UserRows().size(), 2u);
}

TEST_F(KeysTest, OverlongKeyListIsCutToWholeKeysAndTheUserIsTold) {
  Start();
  std::string text;
  for (int i = 0; i < 502; ++i) text += "HKLM\r\n\\Software\\Alpha\r\n";  // 1004 lines
  WriteFile(program_dir_ + "/long.vkl", text);
  fakes_.dialogs.open_answers.push_back(program_dir_ + "/long.vkl");
  form_->options()->Button9->click();
  EXPECT_EQ(List().size(), text.size() / 502 * 500);
  // 500 entries of an existing key: 90 are watched, and both limits are told.
  ASSERT_EQ(fakes_.dialogs.errors.size(), 2u);
  EXPECT_NE(fakes_.dialogs.errors[0].find("410 more existing keys"), std::string::npos)
      << fakes_.dialogs.errors[0];
  EXPECT_NE(fakes_.dialogs.errors[1].find("1004 lines"), std::string::npos)
      << fakes_.dialogs.errors[1];
  EXPECT_NE(fakes_.dialogs.errors[1].find("first 1000 lines"), std::string::npos);
  EXPECT_EQ(UserRows().size(), 90u);
}

TEST_F(KeysTest, OkPutsTheTypedKeyUnderControl) {
  Start();
  Toptform& options = *form_->options();
  options.ComboBox1->setCurrentText("HKLM");
  options.Edit1->setText("Software\\Alpha");
  options.AddKey->click();
  EXPECT_EQ(List(), "HKLM\r\n\\Software\\Alpha\r\n");  // made, with the leading backslash
  EXPECT_TRUE(options.Edit1->text().isEmpty());
  options.Edit1->setText("\\Software\\Beta");
  options.AddKey->click();
  EXPECT_EQ(List(), "HKLM\r\n\\Software\\Alpha\r\nHKLM\r\n\\Software\\Beta\r\n");
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  // Listed and watched at once, and the Changes list says so.
  EXPECT_EQ(UserRows(),
            (std::vector<std::string>{"HKLM\\Software\\Alpha", "HKLM\\Software\\Beta"}));
  const std::vector<std::string> changes = Changes();
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes[changes.size() - 2],
            "Put under control, watched from now on: HKLM\\Software\\Alpha");
  EXPECT_EQ(changes.back(), "Put under control, watched from now on: HKLM\\Software\\Beta");
  SetString(machine_->store(), FindKeyId(machine_->store(), Root::kLocalMachine, "Software\\Beta"),
            "New", "n");
  form_->Timer1Timer();
  EXPECT_NE(Changes().back().find("Added HKLM\\Software\\Beta\\New=n"), std::string::npos)
      << Changes().back();
  // The new rows are tied to their entries: deleting one removes its own two lines.
  DeleteRow(kBuiltInRows);
  EXPECT_EQ(List(), "HKLM\r\n\\Software\\Beta\r\n");
}

// The blocked program list is what value change control and the addition scan search, as loaded
// at start-up and again by "Add Key from file": a watched text changed to name a listed program,
// or a new value that names it, goes with its "Adress Block!" line.
TEST_F(KeysTest, TheBlockedListLoadedAtStartUpAndByAddKeyFromFileRemovesWhatNamesIt) {
  AppendBlockedName(program_dir_ + "/" + kBlockedFileName, "evil.exe");
  WriteList("HKLM\r\n\\Software\\Alpha\r\n");
  Store("VCK", "1");
  const KeyId alpha = FindKeyId(machine_->store(), Root::kLocalMachine, "Software\\Alpha");
  SetString(machine_->store(), alpha, "Tool", "C:\\tool.exe");
  Start();
  const std::string location = "HKLM\\Software\\Alpha\\";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "loaded at start-up" : "loaded again by Add Key from file");
    if (run == 1) {
      SetString(machine_->store(), alpha, "Tool", "C:\\tool.exe");
      WriteFile(program_dir_ + "/more.vkl", "");
      fakes_.dialogs.open_answers.push_back(program_dir_ + "/more.vkl");
      form_->options()->Button9->click();
    }
    form_->Timer1Timer();
    form_->Timer5Timer();  // takes the old state
    SetString(machine_->store(), alpha, "Tool", "C:\\evil.exe /q");
    form_->Timer5Timer();
    EXPECT_FALSE(HasValue(machine_->store(), alpha, "Tool"));
    EXPECT_EQ(Changes().back(), "Adress Block! " + location + "Tool=C:\\evil.exe /q");
    form_->Timer1Timer();  // its deletion
    SetString(machine_->store(), alpha, "New" + std::to_string(run), "C:\\evil.exe");
    form_->Timer1Timer();
    EXPECT_FALSE(HasValue(machine_->store(), alpha, "New" + std::to_string(run)));
    EXPECT_EQ(Changes().back(),
              "Adress Block! " + location + "New" + std::to_string(run) + "=C:\\evil.exe");
  }
  const std::string journal = ReadFile(program_dir_ + "/vantlog.log");
  EXPECT_NE(journal.find("Adress Block! " + location + "New1=C:\\evil.exe"), std::string::npos);
}

TEST_F(KeysTest, AKeyNameWithALineBreakIsRefusedAndTheListKept) {
  // The registry takes such a name; the control list cannot keep it.
  MakeKey(machine_->store(), Root::kLocalMachine, "Software\\Two\nLines");
  Start();
  Toptform& options = *form_->options();
  WriteList("HKLM\r\n\\Software\\Alpha\r\n");
  options.ComboBox1->setCurrentText("HKLM");
  options.Edit1->setText(QString::fromUtf8("\\Software\\Two\nLines"));
  options.AddKey->click();
  ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
  EXPECT_NE(fakes_.dialogs.errors[0].find("line break"), std::string::npos)
      << fakes_.dialogs.errors[0];
  EXPECT_EQ(List(), "HKLM\r\n\\Software\\Alpha\r\n");
}

TEST_F(KeysTest, AnUnknownRootInTheControlListIsSaidWithItsFileAndLine) {
  WriteList("hklm\r\n\\Software\\Alpha\r\nHKXX\r\n\\Software\\Beta\r\n");
  Start();
  EXPECT_EQ(UserRows(), std::vector<std::string>{"HKLM\\Software\\Alpha"});
  bool said = false;
  for (const std::string& line : Changes()) {
    said = said || (line.find("adk.vkl, line 3: \"HKXX\" is no root") != std::string::npos);
  }
  EXPECT_TRUE(said) << ::testing::PrintToString(Changes());
}

TEST_F(KeysTest, OkRefusesAKeyThatDoesNotExist) {
  Start();
  Toptform& options = *form_->options();
  const struct {
    const char* root;
    const char* path;
    const char* error;
  } cases[] = {
      {"HKLM", "\\Software\\Missing", "The key HKLM\\Software\\Missing does not exist"},
      {"HKCU", "Software\\Alpha", "The key HKCU\\Software\\Alpha does not exist"},
      {"HKLM", "", "Enter the path of the key"},
      {"HKLM", "\\", "Enter the path of the key"},
  };
  for (const auto& c : cases) {
    fakes_.dialogs.errors.clear();
    options.ComboBox1->setCurrentText(c.root);
    options.Edit1->setText(c.path);
    options.AddKey->click();
    ASSERT_EQ(fakes_.dialogs.errors.size(), 1u) << c.path;
    EXPECT_EQ(fakes_.dialogs.errors[0].rfind(c.error, 0), 0u) << fakes_.dialogs.errors[0];
    EXPECT_EQ(options.Edit1->text().toStdString(), c.path);
  }
  EXPECT_FALSE(std::filesystem::exists(program_dir_ + "/adk.vkl"));
}

TEST_F(KeysTest, SubkeysPastTheBoundsAreToldAtStartUp) {
  for (int i = 0; i < 100; ++i) {
    MakeKey(machine_->store(), Root::kLocalMachine, "Software\\Many\\S" + std::to_string(i));
  }
  WriteList("HKLM\r\n\\Software\\Many\\\r\n");
  Start();
  ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
  EXPECT_EQ(fakes_.dialogs.errors[0].rfind("11 subkeys of keys watched with their subkeys are not "
                                           "watched themselves",
                                           0),
            0u)
      << fakes_.dialogs.errors[0];
  EXPECT_EQ(UserRows().size(), 1u);
}

TEST_F(KeysTest, MoreThanNinetyExistingKeysAreToldAtStartUp) {
  std::string text;
  for (int i = 0; i < 92; ++i) text += "HKLM\r\n\\Software\\Beta\r\n";
  WriteList(text);
  Start();
  ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
  EXPECT_NE(fakes_.dialogs.errors[0].find("the first 90 keys of your own in adk.vkl are watched "
                                          "(the places shipped with Vantorel come on top), the 2 "
                                          "after them are not"),
            std::string::npos)
      << fakes_.dialogs.errors[0];
  EXPECT_EQ(UserRows().size(), 90u);
  EXPECT_EQ(List(), text);  // nothing dropped from the file
}

// The "Special Blocking" page.
TEST_F(KeysTest, SpecialBlockingListsAndAppendsNames) {
  Start();
  Toptform& options = *form_->options();
  const std::string file = program_dir_ + "/blocked.rec";
  options.PageControl1->setCurrentWidget(options.TabSheet5);
  EXPECT_EQ(options.AppsList->count(), 0);

  options.EXEFile->setText("evil.exe");
  options.WriteToBlocked->click();
  EXPECT_EQ(std::filesystem::file_size(file), 512u);  // the header record and the name
  ASSERT_EQ(options.AppsList->count(), 1);
  EXPECT_EQ(options.AppsList->item(0)->text().toStdString(), "evil.exe");
  EXPECT_TRUE(options.EXEFile->text().isEmpty());

  for (const std::string& name : {std::string(), std::string(256, 'x')}) {
    fakes_.dialogs.errors.clear();
    options.EXEFile->setText(QString::fromStdString(name));
    options.WriteToBlocked->click();
    EXPECT_EQ(fakes_.dialogs.errors.size(), 1u) << name.size();
    EXPECT_EQ(options.EXEFile->text().toStdString(), name);
  }
  EXPECT_EQ(std::filesystem::file_size(file), 512u);

  // Shown again: the list as the file has it.
  options.PageControl1->setCurrentWidget(options.TabSheet1);
  options.PageControl1->setCurrentWidget(options.TabSheet5);
  EXPECT_EQ(options.AppsList->count(), 1);
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

// Key and program names in every script go into the control list and the blocked program list as
// typed, come back as themselves, and the files stay readable by the same rule: Windows-1252 while
// every text has that form, UTF-8 after a byte order mark once one has not.
TEST_F(KeysTest, NamesInEveryScriptGoIntoTheListsAsTyped) {
  const std::string scripts[] = {
      "\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87",                  // Ключ
      "\xce\x9a\xce\xbb\xce\xb5\xce\xb9\xce\xb4\xce\xaf",  // Κλειδί
      "\xe9\x8d\xb5",                                      // 鍵
      "\xf0\x9f\x94\x91",                                  // 🔑
      "Schl\xc3\xbc"
      "ssel",  // Schlüssel
  };
  for (const std::string& name : scripts) {
    MakeKey(machine_->store(), Root::kLocalMachine, "Software\\" + name);
  }
  WriteList("HKLM\r\n\\Software\\Caf\xe9\r\n");  // an earlier list, in Windows-1252
  MakeKey(machine_->store(), Root::kLocalMachine, "Software\\Caf\xc3\xa9");
  Start();
  Toptform& options = *form_->options();
  options.ComboBox1->setCurrentText("HKLM");
  std::string want = "HKLM\r\n\\Software\\Caf\xc3\xa9\r\n";
  for (const std::string& name : scripts) {
    options.Edit1->setText(QString::fromStdString("\\Software\\" + name));
    options.AddKey->click();
    EXPECT_TRUE(fakes_.dialogs.errors.empty()) << name << ": " << fakes_.dialogs.errors.front();
    want += "HKLM\r\n\\Software\\" + name + "\r\n";
  }
  EXPECT_EQ(List(), "\xef\xbb\xbf" + want);  // the earlier entry converted, nothing lost

  // Read back at start-up: every key is watched under its own name.
  fakes_.dialogs.open_answers.push_back(program_dir_ + "/none.vkl");
  WriteFile(program_dir_ + "/none.vkl", "");
  options.Button9->click();
  std::vector<std::string> rows = {"HKLM\\Software\\Caf\xc3\xa9"};
  for (const std::string& name : scripts) rows.push_back("HKLM\\Software\\" + name);
  EXPECT_EQ(UserRows(), rows);

  // A key-list file in UTF-8 with its mark is read as such.
  WriteFile(program_dir_ + "/more.vkl", "\xef\xbb\xbfHKLM\n\\Software\\" + scripts[0] + "\n");
  fakes_.dialogs.open_answers.push_back(program_dir_ + "/more.vkl");
  options.Button9->click();
  EXPECT_EQ(UserRows().back(), "HKLM\\Software\\" + scripts[0]);

  // "Special Blocking": a Windows-1252 name keeps its code page record, any other one is UTF-8.
  options.PageControl1->setCurrentWidget(options.TabSheet5);
  for (const std::string& name : {std::string("caf\xc3\xa9.exe"), scripts[2] + ".exe"}) {
    options.EXEFile->setText(QString::fromStdString(name));
    options.WriteToBlocked->click();
    EXPECT_TRUE(fakes_.dialogs.errors.empty()) << name;
  }
  ASSERT_EQ(options.AppsList->count(), 2);
  EXPECT_EQ(options.AppsList->item(0)->text().toStdString(), "caf\xc3\xa9.exe");
  EXPECT_EQ(options.AppsList->item(1)->text().toStdString(), scripts[2] + ".exe");
  const std::string records = ReadFile(program_dir_ + "/blocked.rec");
  ASSERT_EQ(records.size(), 3 * 256u);
  EXPECT_EQ(records.substr(256, 9),
            "\x08"
            "caf\xe9.exe");
  EXPECT_EQ(records.substr(512, 11), "\x0a\xef\xbb\xbf" + scripts[2] + ".exe");
}

}  // namespace
}  // namespace vantorel
