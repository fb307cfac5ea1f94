// The registry editor window: its commands change the store, a read-only key refuses every change
// with a message, .reg export and import go through the shared .reg library and say what went
// wrong, and changes made by other processes show after a refresh.
#include <gtest/gtest.h>

#include <QAction>
#include <algorithm>
#include <deque>
#include <filesystem>

#include "platform/machine.h"
#include "regedit/regedit_window.h"
#include "support/temp_dir.h"

namespace vantorel::regedit {
namespace {

// Stands in for the dialogs so that commands run without a user. A test queues its answers before
// it calls a command and afterwards reads what was asked and told. An empty queue answers nullopt
// at once instead of blocking.
class FakePrompts : public Prompts {
 public:
  std::optional<std::string> AskText(const std::string& title, const std::string&,
                                     const std::string& initial) override {
    // The prompt is recorded before an answer is looked up, so one that gets no answer still
    // leaves a trace. The read-only test relies on this to show that no text prompt opened.
    asked.push_back(title + "|" + initial);
    return Next(texts);
  }
  // Saving and opening draw on the same queue, so file answers must be queued in the order in
  // which the commands will ask for them.
  std::optional<std::string> AskSaveFile(const std::string&) override { return Next(files); }
  std::optional<std::string> AskOpenFile(const std::string&) override { return Next(files); }
  // The same reply goes to each question until a test changes the flag. It starts as true, so a
  // deletion goes through unless the test declines it.
  bool Confirm(const std::string&, const std::string&) override { return confirm; }
  void Tell(const std::string&, const std::string& text, bool error) override {
    (error ? errors : notes).push_back(text);
  }

  // The front is copied out before pop_front destroys it.
  static std::optional<std::string> Next(std::deque<std::optional<std::string>>& queue) {
    if (queue.empty()) return std::nullopt;
    auto answer = queue.front();
    queue.pop_front();
    return answer;
  }

  std::deque<std::optional<std::string>> texts;
  std::deque<std::optional<std::string>> files;
  bool confirm = true;
  std::vector<std::string> asked;
  std::vector<std::string> errors;
  std::vector<std::string> notes;
};

// Gives each test its own machine in a temporary directory and a window on it. Members are
// destroyed in reverse order of declaration, so the window goes before the prompts and the machine
// it was given, and the directory goes last. Keep that order when adding members.
class RegeditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<Machine>(dir_.File("machine"));
    window_ = std::make_unique<RegeditWindow>(*machine_, &prompts_);
  }
  RegistryStore& store() { return machine_->store(); }
  // Any failed lookup becomes nullopt, whatever its status says. The tests check whether an id
  // came back, not its number.
  std::optional<KeyId> Key(Root root, const std::string& path) {
    KeyId id = 0;
    if (!store().FindKey(RootKeyId(root), path, &id).ok()) return std::nullopt;
    return id;
  }
  // A missing key and a missing value both give nullopt, so a test that must tell them apart has
  // to call Key as well.
  std::optional<RegValue> Value(Root root, const std::string& path, const std::string& name) {
    const auto id = Key(root, path);
    RegValue value;
    if (!id || !store().GetValue(*id, name, &value).ok()) return std::nullopt;
    return value;
  }
  // A missing key gives an empty list, just as a key without values does.
  std::vector<std::string> ValueNames(Root root, const std::string& path) {
    std::vector<std::string> names;
    if (const auto id = Key(root, path)) store().ListValueNames(*id, &names);
    return names;
  }
  // Answers are taken oldest first. One that no prompt takes stays queued for the next command
  // that asks.
  void Answer(const std::string& text) { prompts_.texts.push_back(text); }

  TempDir dir_;
  std::unique_ptr<Machine> machine_;
  FakePrompts prompts_;
  std::unique_ptr<RegeditWindow> window_;
};

// One window carries its selection through these steps. NewKey selects the key it made and
// NewValue the value it made, which is why ModifyValue can follow without a SelectValue call.
// Moving a step changes what the later ones act on.
TEST_F(RegeditTest, CommandsCreateRenameAndDeleteValuesAndKeys) {
  RegeditWindow& w = *window_;
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software"));
  Answer("Probe");
  w.NewKey();
  ASSERT_TRUE(Key(Root::kCurrentUser, "Software\\Probe"));
  EXPECT_EQ(w.SelectedKey(), std::make_pair(Root::kCurrentUser, std::string("Software\\Probe")));

  Answer("Greeting");
  w.NewValue(kRegSz);
  EXPECT_EQ(prompts_.asked.back(), "New Value|New Value #1");
  Answer("Hello \xc3\xa9");  // typed as UTF-8, stored as the registry stores text, in UTF-16
  w.ModifyValue();
  EXPECT_EQ(Value(Root::kCurrentUser, "Software\\Probe", "Greeting")->data,
            StringData("Hello \xc3\xa9"));
  Answer("Count");
  w.NewValue(kRegDword);
  // Hexadecimal input is taken by its 0x prefix: 1 * 16 + 15 is 31, which the row below shows as
  // 0x0000001f (31).
  Answer("0x1f");
  w.ModifyValue();
  using Row = std::array<std::string, 3>;
  // The window adds the (Default) row although nothing is stored under the empty name; the
  // ValueNames checks below ask the store and get no such entry.
  EXPECT_EQ(w.ValueRows(), (std::vector<Row>{{"(Default)", "REG_SZ", "(value not set)"},
                                             {"Greeting", "REG_SZ", "Hello \xc3\xa9"},
                                             {"Count", "REG_DWORD", "0x0000001f (31)"}}));

  ASSERT_TRUE(w.SelectValue("Greeting"));
  Answer("Welcome");
  w.RenameValue();
  EXPECT_EQ(ValueNames(Root::kCurrentUser, "Software\\Probe"),
            (std::vector<std::string>{"Count", "Welcome"}));
  // A rename onto a taken name is refused, in the window's words.
  ASSERT_TRUE(w.SelectValue("Welcome"));
  // This differs from the stored Count in case alone, so the refusal shows that value names clash
  // without regard to case. The message repeats the name as it was typed.
  Answer("count");
  w.RenameValue();
  EXPECT_EQ(prompts_.errors,
            std::vector<std::string>{"Cannot rename Welcome: a value named count already exists."});
  EXPECT_EQ(ValueNames(Root::kCurrentUser, "Software\\Probe"),
            (std::vector<std::string>{"Count", "Welcome"}));

  ASSERT_TRUE(w.SelectValue("Count"));
  w.DeleteValue();
  EXPECT_EQ(ValueNames(Root::kCurrentUser, "Software\\Probe"),
            (std::vector<std::string>{"Welcome"}));

  // The same command runs twice with only the confirmation changed, so the key must survive the
  // first call and be gone after the second.
  prompts_.confirm = false;
  w.DeleteKey();
  EXPECT_TRUE(Key(Root::kCurrentUser, "Software\\Probe"));
  prompts_.confirm = true;
  w.DeleteKey();
  EXPECT_FALSE(Key(Root::kCurrentUser, "Software\\Probe"));
  // With its key gone the selection moves up to the parent.
  EXPECT_EQ(w.SelectedKey(), std::make_pair(Root::kCurrentUser, std::string("Software")));
}

TEST_F(RegeditTest, ReadOnlyKeyRefusesEveryChangeWithAMessage) {
  KeyId locked = 0;
  ASSERT_TRUE(store().CreateKey(RootKeyId(Root::kLocalMachine), "Software\\Locked", &locked).ok());
  // The length is given because a string built from a plain literal would stop at the zero byte.
  // The value goes in before the key is locked, so the three value commands have something to act
  // on.
  ASSERT_TRUE(store().SetValue(locked, "Kept", kRegSz, std::string("x\0", 2)).ok());
  ASSERT_TRUE(store().SetReadOnly(locked, true).ok());
  RegeditWindow& w = *window_;
  ASSERT_TRUE(w.SelectKey(Root::kLocalMachine, "Software\\Locked"));
  // Seven commands, each meant to fail once. The value commands select Kept first within the same
  // call, so that they are refused for the lock and not for want of a selection.
  const std::function<void()> commands[] = {
      [&] { w.NewKey(); },
      [&] { w.NewValue(kRegSz); },
      [&] { w.SelectValue("Kept"), w.ModifyValue(); },
      [&] { w.SelectValue("Kept"), w.RenameValue(); },
      [&] { w.SelectValue("Kept"), w.DeleteValue(); },
      [&] { w.RenameKey(); },
      [&] { w.DeleteKey(); },
  };
  for (const auto& command : commands) {
    // An answer is ready in case a command does prompt. Without one, a command that forgot to
    // check the lock would stop at the unanswered prompt and seem to have refused.
    Answer("Changed");
    command();
  }
  ASSERT_EQ(prompts_.errors.size(), 7u);
  for (const std::string& error : prompts_.errors) {
    EXPECT_NE(error.find("HKEY_LOCAL_MACHINE\\Software\\Locked is read-only"), std::string::npos)
        << error;
  }
  // The refusal has to come before the prompt: nobody should type a name only to learn that the
  // key is locked.
  EXPECT_TRUE(prompts_.asked.empty());
  EXPECT_EQ(ValueNames(Root::kLocalMachine, "Software\\Locked"),
            (std::vector<std::string>{"Kept"}));
  EXPECT_EQ(Value(Root::kLocalMachine, "Software\\Locked", "Kept")->data, std::string("x\0", 2));
  std::vector<std::string> subkeys;
  // NewKey would have put its key below the locked one, so an empty list shows it created nothing.
  store().ListSubkeys(locked, &subkeys);
  EXPECT_TRUE(subkeys.empty());
}

TEST_F(RegeditTest, ExportAndImportGoThroughRegFiles) {
  KeyId probe = 0;
  // Creating Sub creates Probe on the way. The value sits one level below the exported key, so the
  // export has to take in subkeys to pass.
  ASSERT_TRUE(
      store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Probe\\Sub", &probe).ok());
  // Eight characters and a zero byte make nine bytes, an odd count that cannot be whole UTF-16
  // text. The import below must still bring them back byte for byte.
  ASSERT_TRUE(store().SetValue(probe, "Path", kRegSz, std::string("C:\\x.exe\0", 9)).ok());
  RegeditWindow& w = *window_;
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software\\Probe"));
  const std::string file = dir_.File("probe.reg");
  prompts_.files.push_back(file);
  w.ExportKey();
  // The text after the assertion is evaluated only when it fails, so errors[0] is read only when
  // there is an error.
  ASSERT_TRUE(prompts_.errors.empty()) << prompts_.errors[0];
  ASSERT_TRUE(std::filesystem::exists(file));

  // The key must be gone before the import, or the value found afterwards could be the one that
  // was never removed.
  w.DeleteKey();
  ASSERT_FALSE(Key(Root::kCurrentUser, "Software\\Probe"));
  prompts_.files.push_back(file);
  w.ImportFile();
  EXPECT_TRUE(prompts_.errors.empty());
  // One note in total for the export and the import together.
  EXPECT_EQ(prompts_.notes.size(), 1u);
  EXPECT_EQ(Value(Root::kCurrentUser, "Software\\Probe\\Sub", "Path")->data,
            std::string("C:\\x.exe\0", 9));

  // A file that is no .reg file is refused with the reason and imports nothing.
  const std::string bad = dir_.File("bad.reg");
  FILE* f = std::fopen(bad.c_str(), "w");
  std::fputs("not a registry file\n", f);
  std::fclose(f);
  prompts_.files.push_back(bad);
  w.ImportFile();
  EXPECT_EQ(prompts_.errors.size(), 1u);
}

TEST_F(RegeditTest, ExportAndImportSayWhatStoppedThem) {
  RegeditWindow& w = *window_;
  KeyId odd = 0;
  ASSERT_TRUE(store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Odd", &odd).ok());
  // A .reg file holds one entry per line, and a value name with a line break in it does not fit
  // that form. The store takes such a name, so the export is where it has to be caught.
  ASSERT_TRUE(store().SetValue(odd, "two\nlines", kRegSz, std::string("x\0", 2)).ok());
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software\\Odd"));
  const std::string file = dir_.File("odd.reg");
  prompts_.files.push_back(file);
  w.ExportKey();
  ASSERT_EQ(prompts_.errors.size(), 1u);
  EXPECT_NE(prompts_.errors[0].find("holds a line break"), std::string::npos) << prompts_.errors[0];
  EXPECT_EQ(prompts_.errors[0].find("ERROR"), std::string::npos) << prompts_.errors[0];
  // A failed export leaves no file behind, not even a partial one.
  EXPECT_FALSE(std::filesystem::exists(file));

  // A line that cannot be read is left out and named; the rest is imported.
  const std::string partly = dir_.File("partly.reg");
  FILE* f = std::fopen(partly.c_str(), "w");
  std::fputs(
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Partly]\n\"Good\"=\"1\"\n\"Bad\"=nonsense\n", f);
  std::fclose(f);
  // Emptied so that the count below covers this import alone.
  prompts_.errors.clear();
  prompts_.files.push_back(partly);
  w.ImportFile();
  // A partial import is told as an error although Good was stored.
  ASSERT_EQ(prompts_.errors.size(), 1u);
  EXPECT_NE(prompts_.errors[0].find("with warnings:\nLine 5: "), std::string::npos)
      << prompts_.errors[0];
  EXPECT_TRUE(Value(Root::kCurrentUser, "Software\\Partly", "Good"));
  EXPECT_FALSE(Value(Root::kCurrentUser, "Software\\Partly", "Bad"));

  prompts_.errors.clear();
  prompts_.files.push_back(dir_.File("missing.reg"));
  w.ImportFile();
  ASSERT_EQ(prompts_.errors.size(), 1u);
  EXPECT_NE(prompts_.errors[0].find("File not found"), std::string::npos) << prompts_.errors[0];
}

TEST_F(RegeditTest, TheDefaultValueIsListedFirst) {
  // The default value has the empty name and is stored between A and B, so neither the order of
  // creation nor luck puts it first. Each data is a single UTF-16 unit without a terminator, and
  // is still shown in full.
  KeyId key = 0;
  ASSERT_TRUE(store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Order", &key).ok());
  ASSERT_TRUE(store().SetValue(key, "A", kRegSz, std::string("a\0", 2)).ok());
  ASSERT_TRUE(store().SetValue(key, "", kRegSz, std::string("d\0", 2)).ok());
  ASSERT_TRUE(store().SetValue(key, "B", kRegSz, std::string("b\0", 2)).ok());
  RegeditWindow& w = *window_;
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software\\Order"));
  using Row = std::array<std::string, 3>;
  EXPECT_EQ(
      w.ValueRows(),
      (std::vector<Row>{{"(Default)", "REG_SZ", "d"}, {"A", "REG_SZ", "a"}, {"B", "REG_SZ", "b"}}));
}

TEST_F(RegeditTest, AnInvalidNumberIsRefusedInTheWindowsOwnWords) {
  RegeditWindow& w = *window_;
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software"));
  Answer("Count");
  w.NewValue(kRegDword);
  // The first answer named the value and this one is its data.
  Answer("twelve");
  w.ModifyValue();
  ASSERT_EQ(prompts_.errors.size(), 1u);
  EXPECT_EQ(prompts_.errors[0],
            "Cannot change the value: REG_DWORD data must be a decimal or 0x hexadecimal number "
            "that fits 32 bits.");
  // NewValue starts a REG_DWORD at four zero bytes, and the refused edit leaves them as they were.
  EXPECT_EQ(Value(Root::kCurrentUser, "Software", "Count")->data, std::string(4, '\0'));
}

TEST_F(RegeditTest, RenameKeyMovesTheWholeTree) {
  KeyId probe = 0;
  ASSERT_TRUE(
      store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Probe\\Sub", &probe).ok());
  // Little-endian bytes for 7, stored in the subkey so that the rename has to carry more than the
  // key it names.
  ASSERT_TRUE(store().SetValue(probe, "Deep", kRegDword, std::string("\x07\0\0\0", 4)).ok());
  // The variable is reused merely to receive an id; Sub is reached by its path from here on.
  ASSERT_TRUE(store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Taken", &probe).ok());
  RegeditWindow& w = *window_;
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software\\Probe"));

  Answer("taken");  // another key's name, in any case
  w.RenameKey();
  ASSERT_EQ(prompts_.errors.size(), 1u);
  EXPECT_NE(prompts_.errors[0].find("already exists"), std::string::npos) << prompts_.errors[0];
  // The refused rename must leave the tree where it was, subkey included.
  EXPECT_TRUE(Key(Root::kCurrentUser, "Software\\Probe\\Sub"));

  Answer("Moved");
  w.RenameKey();
  EXPECT_FALSE(Key(Root::kCurrentUser, "Software\\Probe"));
  EXPECT_EQ(Value(Root::kCurrentUser, "Software\\Moved\\Sub", "Deep")->data,
            std::string("\x07\0\0\0", 4));
  EXPECT_EQ(w.SelectedKey(), std::make_pair(Root::kCurrentUser, std::string("Software\\Moved")));

  // A check for taken names that ignores case would find the key itself here, and must not count
  // it as a clash.
  Answer("MOVED");  // only the case changes
  w.RenameKey();
  std::vector<std::string> names;
  // The list gives names as they are spelled in the store, and std::find compares them exactly, so
  // it can tell MOVED from Moved.
  store().ListSubkeys(*Key(Root::kCurrentUser, "Software"), &names);
  EXPECT_NE(std::find(names.begin(), names.end(), "MOVED"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Moved"), names.end());
  EXPECT_TRUE(Value(Root::kCurrentUser, "Software\\MOVED\\Sub", "Deep"));

  // An empty path selects the root itself.
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, ""));
  w.RenameKey();
  // One error from the taken name and one from the root.
  EXPECT_EQ(prompts_.errors.size(), 2u);  // a root keeps its name
}

TEST_F(RegeditTest, FindGoesThroughKeysValuesAndDataAndF3GoesOn) {
  KeyId a = 0;
  KeyId b = 0;
  ASSERT_TRUE(store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Hunt\\A", &a).ok());
  ASSERT_TRUE(store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Hunt\\B", &b).ok());
  ASSERT_TRUE(store().SetValue(a, "plain", kRegSz, StringData("has NEEDLE inside")).ok());
  ASSERT_TRUE(store().SetValue(b, "needle name", kRegDword, std::string(4, '\0')).ok());
  KeyId c = 0;
  ASSERT_TRUE(store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Hunt\\C", &c).ok());
  ASSERT_TRUE(store().SetValue(c, "\xd0\x94\xd0\xbe\xd0\xbc", kRegSz, StringData("x")).ok());
  // This overwrites b with the id of NeedleKey, so the value meant for B had to be set before it.
  ASSERT_TRUE(store().CreateKey(b, "NeedleKey", &b).ok());
  RegeditWindow& w = *window_;
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software\\Hunt"));
  Answer("needle");
  // The search starts at the chosen key and goes down the tree: A, then B with its values before
  // its subkeys, then NeedleKey. Only Find is given an answer; FindNext has to remember the text.
  w.Find();
  EXPECT_EQ(w.SelectedKey(), std::make_pair(Root::kCurrentUser, std::string("Software\\Hunt\\A")));
  EXPECT_EQ(w.SelectedValue(), "plain");  // by its data
  w.FindNext();
  EXPECT_EQ(w.SelectedKey(), std::make_pair(Root::kCurrentUser, std::string("Software\\Hunt\\B")));
  EXPECT_EQ(w.SelectedValue(), "needle name");
  w.FindNext();
  EXPECT_EQ(w.SelectedKey(),
            std::make_pair(Root::kCurrentUser, std::string("Software\\Hunt\\B\\NeedleKey")));
  EXPECT_TRUE(prompts_.notes.empty());
  // No match is left after NeedleKey. A search that wrapped round would land on A again instead of
  // reporting the end.
  w.FindNext();
  ASSERT_EQ(prompts_.notes.size(), 1u);
  EXPECT_EQ(prompts_.notes[0], "Finished searching through the registry.");
  // Case goes for every script: "ДОМ" finds the value "Дом".
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software\\Hunt"));
  Answer("\xd0\x94\xd0\x9e\xd0\x9c");
  w.Find();
  EXPECT_EQ(w.SelectedKey(), std::make_pair(Root::kCurrentUser, std::string("Software\\Hunt\\C")));
  EXPECT_EQ(w.SelectedValue(), "\xd0\x94\xd0\xbe\xd0\xbc");
  // The F3 key is Find Next.
  bool bound = false;
  // Shortcut and text must belong to the same action, so both are tested together. The & in the
  // text marks the menu's access letter.
  for (QAction* action : w.findChildren<QAction*>()) {
    bound =
        bound || (action->shortcut() == QKeySequence(Qt::Key_F3) && action->text() == "Find Ne&xt");
  }
  EXPECT_TRUE(bound);
}

TEST_F(RegeditTest, TheOpenKeysStayOpenAfterAnImport) {
  KeyId probe = 0;
  ASSERT_TRUE(
      store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Probe\\Sub", &probe).ok());
  RegeditWindow& w = *window_;
  // Choosing Sub opens the keys above it, Software and Probe. Probe must then stay open when the
  // choice moves elsewhere.
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software\\Probe\\Sub"));
  // Open keys that are not on the way to the chosen one: a root, and a key below the choice.
  ASSERT_TRUE(w.SelectKey(Root::kLocalMachine, ""));
  // Choosing a root does not need it open, so it is expanded by hand.
  w.keys()->currentItem()->setExpanded(true);
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software"));
  const std::string file = dir_.File("small.reg");
  FILE* f = std::fopen(file.c_str(), "w");
  std::fputs("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Added]\n", f);
  std::fclose(f);
  prompts_.files.push_back(file);
  w.ImportFile();
  ASSERT_TRUE(prompts_.errors.empty()) << prompts_.errors[0];
  EXPECT_EQ(w.SelectedKey(), std::make_pair(Root::kCurrentUser, std::string("Software")));
  std::vector<std::string> open;
  std::vector<QTreeWidgetItem*> stack;
  for (int i = 0; i < w.keys()->topLevelItemCount(); ++i)
    stack.push_back(w.keys()->topLevelItem(i));
  while (!stack.empty()) {
    QTreeWidgetItem* item = stack.back();
    stack.pop_back();
    // A closed item is dropped together with what lies below it, so the list holds open keys whose
    // parents are open too. Sub has no subkeys and is not expected.
    if (!item->isExpanded()) continue;
    open.push_back(item->text(0).toStdString());
    for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
  }
  // The stack visits siblings last to first, so the names are sorted before they are compared.
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::string>{"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "Probe",
                                            "Software"}));
}

TEST_F(RegeditTest, ChangesOfOtherProcessesShowOnRefresh) {
  RegeditWindow& w = *window_;
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software"));
  // A second Machine on the same directory plays the other process: it shares the stored data but
  // nothing in the window.
  Machine other(dir_.File("machine"));
  KeyId key = 0;
  ASSERT_TRUE(
      other.store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Outside", &key).ok());
  ASSERT_TRUE(other.store().SetValue(key, "Written", kRegDword, std::string("\x05\0\0\0", 4)).ok());
  w.RefreshIfChanged();
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software\\Outside"));
  // The row for the unset default comes first, so the written value is the last.
  EXPECT_EQ(w.ValueRows().back(),
            (std::array<std::string, 3>{"Written", "REG_DWORD", "0x00000005 (5)"}));

  // Deleted outside while chosen: the choice falls back to the key above.
  ASSERT_TRUE(other.store().DeleteKey(key).ok());
  w.Refresh();
  EXPECT_EQ(w.SelectedKey(), std::make_pair(Root::kCurrentUser, std::string("Software")));
}

// Names and data in any script are typed, stored and shown as themselves.
TEST_F(RegeditTest, KeysAndValuesInEveryScriptAreStoredAsTyped) {
  RegeditWindow& w = *window_;
  ASSERT_TRUE(w.SelectKey(Root::kCurrentUser, "Software"));
  const std::string key = "\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87-\xe6\x97\xa5\xe6\x9c\xac";  // Ключ-日本
  Answer(key);
  w.NewKey();
  ASSERT_TRUE(Key(Root::kCurrentUser, "Software\\" + key));
  // The last name is split in two because d is a hexadecimal digit: written together, \xb3d would
  // be read as one escape.
  const std::string names[] = {"\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1",  // Ελλάδα
                               "\xf0\x9f\x98\x80 smile",
                               "\xc5\x81\xc3\xb3"
                               "d\xc5\xba"};  // Łódź
  for (const std::string& name : names) {
    Answer(name);
    w.NewValue(kRegSz);
    // Name and data differ, so a mix-up of the two columns would show.
    Answer(name + " = \xd0\x94\xd0\xbe\xd0\xbc");
    w.ModifyValue();
    const auto value = Value(Root::kCurrentUser, "Software\\" + key, name);
    ASSERT_TRUE(value) << name;
    EXPECT_EQ(DataText(value->data), name + " = \xd0\x94\xd0\xbe\xd0\xbc");
  }
  const auto rows = w.ValueRows();
  // Three values and the row for the unset default, which the loop below steps over with i + 1.
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i + 1][0], names[i]);
    EXPECT_EQ(rows[i + 1][2], names[i] + " = \xd0\x94\xd0\xbe\xd0\xbc");
  }
}

TEST(RegeditDisplayTest, DataAsARegistryEditorShowsIt) {
  // The less obvious rows: the strings of a REG_MULTI_SZ are joined by blanks, a REG_DWORD is read
  // as unsigned, and data of the wrong length for its type, such as one byte for a REG_DWORD,
  // falls back to plain hex bytes, as does an unknown type.
  const struct {
    uint32_t type;
    std::string data;
    std::string shown;
  } cases[] = {
      {kRegSz, StringData("abc"), "abc"},
      {kRegSz, StringData("\xd0\x94\xd0\xbe\xd0\xbc \xf0\x9f\x98\x80"),
       "\xd0\x94\xd0\xbe\xd0\xbc \xf0\x9f\x98\x80"},
      {kRegExpandSz, StringData("%Path%"), "%Path%"},
      {kRegMultiSz, MultiStringData({"a", "b c"}), "a b c"},
      {kRegDword, std::string("\xff\xff\xff\xff", 4), "0xffffffff (4294967295)"},
      {kRegQword, std::string("\x01\0\0\0\0\0\0\0", 8), "0x0000000000000001 (1)"},
      {kRegBinary, std::string("\x01\xab", 2), "01 ab"},
      {kRegBinary, "", "(zero-length binary value)"},
      {kRegDword, std::string("\x01", 1), "01"},
      {99, "z", "7a"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayData(c.type, c.data), c.shown) << c.shown;
}

}  // namespace
}  // namespace vantorel::regedit
