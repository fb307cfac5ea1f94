// The registry key browser: choosing a root, going into keys and up again, and "Add for control"
// writing the entry the control list reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controllist/control_list.h"
#include "gui/ViewReg.h"
#include "gui/form_fixture.h"
#include "support/registry_helpers.h"

namespace vantorel {
namespace {

// Opens the key browser from the options window over a small prepared registry and drives it by
// its controls and handlers. Choosing a root enables the lists, entering a key replaces both the
// subkey list and the value list, and "..." goes one level up. "Add for control" writes the
// selected key to adk.vkl in the program folder, which the tests read back byte for byte or
// through the control list's own reader. A root has to be chosen before a key can be selected, and
// a key has to be selected before it can be added.
class ViewRegTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    RegistryStore& store = machine_->store();
    // Probe carries two values and one subkey, so a test can tell the value list from the subkey
    // list. Locked is marked read-only, which is what makes the browser fail to open it.
    KeyId probe = MakeKey(store, Root::kCurrentUser, "Software\\Probe");
    SetString(store, probe, "first", "1");
    SetString(store, probe, "second", "2");
    MakeKey(store, Root::kCurrentUser, "Software\\Probe\\Inner");
    KeyId locked = MakeKey(store, Root::kCurrentUser, "Software\\Locked");
    EXPECT_TRUE(store.SetReadOnly(locked, true).ok());
    Start();
    form_->options()->view_reg->click();
    browser_ = form_->options()->view_reg_form();
  }

  // Binary mode keeps the CR LF ends visible to the comparison. A file that does not exist reads
  // as an empty string.
  std::string List() const {
    std::ifstream in(program_dir_ + "/adk.vkl", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::string> Texts(QListWidget* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
    return texts;
  }
  // Demands exactly one item with this text, so a missing or doubled key is reported under its
  // name. The assertion leaves just this helper, not the calling test.
  void Select(const char* name) {
    const auto found = browser_->Tree->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name;
    browser_->Tree->setCurrentItem(found[0]);
  }
  // Calls the list's double click handler directly; it acts on the item that Select() has made
  // current.
  void Enter(const char* name) {
    Select(name);
    browser_->TreeC1();
  }
  void ChooseCurrentUser() {
    // Index 2 is the entry "HKEY_CURRENT_USERS". A new browser stands at index -1, so setting 2 is
    // a real change of the selection.
    browser_->ComboBox1->setCurrentIndex(2);
    ASSERT_EQ(browser_->chosen_root(), Root::kCurrentUser);
  }

  // Not owned here: the options window hands it out, and the fixture does not delete it.
  TViewRegForm* browser_ = nullptr;
};

TEST_F(ViewRegTest, InitialStateAndClose) {
  EXPECT_TRUE(browser_->isVisible());
  EXPECT_EQ(browser_->windowTitle().toStdString(), "Select a key");
  EXPECT_EQ(browser_->ComboBox1->currentIndex(), -1);
  EXPECT_EQ(browser_->ComboBox1->itemText(2).toStdString(), "HKEY_CURRENT_USERS");
  EXPECT_FALSE(browser_->Tree->isEnabled());
  EXPECT_EQ(browser_->Tree->count(), 1);  // the hint line
  EXPECT_FALSE(browser_->Button1->isEnabled());
  EXPECT_EQ(browser_->chosen_root(), std::nullopt);
  // Nothing to add before a root is chosen.
  browser_->Tree->setCurrentRow(0);
  browser_->Button2->click();
  EXPECT_FALSE(std::filesystem::exists(program_dir_ + "/adk.vkl"));
  browser_->Button3->click();
  EXPECT_FALSE(browser_->isVisible());
}

// A translated caption longer than the English one shows whole, the lists grow with the window,
// and a long path does not widen it.
TEST_F(ViewRegTest, TheButtonsFitTheirCaptionsAndTheListsGrowWithTheWindow) {
  BrowserTexts texts;
  // The literal is split because a hex escape takes every hex digit that follows it: the "b" after
  // \x9c would otherwise become part of the escape.
  texts.add =
      "Zur \xc3\x9c"
      "berwachung hinzuf\xc3\xbc"
      "gen";
  texts.close =
      "Schlie\xc3\x9f"
      "en";
  browser_->ShowInitial(texts, program_dir_ + "/adk.vkl");
  // Lays the widgets out at once; without it the widths read below could still be those from
  // before the captions changed.
  browser_->layout()->activate();
  for (QPushButton* button : {browser_->Button2, browser_->Button3}) {
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
        << button->text().toStdString();
  }
  const int tree = browser_->Tree->width();
  const int tall = browser_->Tree->height();
  const QSize before = browser_->size();
  browser_->resize(before + QSize(200, 100));
  browser_->layout()->activate();
  // The two lists share the extra width evenly, 200 / 2 = 100 each, while the extra height of 100
  // goes to them whole.
  EXPECT_EQ(browser_->Tree->width(), tree + 100);
  EXPECT_EQ(browser_->Parameters->width(), browser_->Tree->width());
  EXPECT_EQ(browser_->Tree->height(), tall + 100);
  browser_->resize(before);
  // A path of 300 characters must not raise the minimum width, or the window would be forced wider
  // with deep keys.
  browser_->Label1->setText(QString(300, 'k'));
  browser_->layout()->activate();
  EXPECT_LE(browser_->minimumSizeHint().width(), before.width());
}

TEST_F(ViewRegTest, CurrentUsersBrowsesTheCurrentUserAndWritesHkcu) {
  ChooseCurrentUser();
  EXPECT_TRUE(browser_->Tree->isEnabled());
  EXPECT_TRUE(browser_->Button1->isEnabled());
  Select("Software");
  browser_->Button2->click();  // made, at the root level with one leading backslash
  // One entry takes two lines: the short root name, then the key path with its leading backslash,
  // each ended by CR LF.
  EXPECT_EQ(List(), "HKCU\r\n\\Software\r\n");
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
}

TEST_F(ViewRegTest, EveryMoveShowsTheCurrentKeyAndPathsHaveSingleBackslashes) {
  KeyId software = 0;
  ASSERT_TRUE(machine_->store().FindKey(RootKeyId(Root::kCurrentUser), "Software", &software).ok());
  // A value on the parent key itself makes a stale list visible: after "..." the list must show
  // atSoftware, not the values first and second.
  SetString(machine_->store(), software, "atSoftware", "x");
  ChooseCurrentUser();
  EXPECT_TRUE(browser_->Label1->text().isEmpty());  // the root itself
  Enter("Software");
  EXPECT_EQ(browser_->Label1->text().toStdString(), "Software");
  Enter("Probe");
  EXPECT_EQ(browser_->current_path(), (std::vector<std::string>{"Software", "Probe"}));
  EXPECT_EQ(browser_->Label1->text().toStdString(), "Software\\Probe");
  EXPECT_EQ(Texts(browser_->Parameters), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Texts(browser_->Tree), std::vector<std::string>{"Inner"});

  browser_->Button1Click();  // "...": the parent's values, not the child's
  EXPECT_EQ(browser_->Label1->text().toStdString(), "Software");
  EXPECT_EQ(Texts(browser_->Parameters), std::vector<std::string>{"atSoftware"});
  EXPECT_NE(browser_->Tree->findItems("Probe", Qt::MatchExactly).size(), 0);

  Enter("Probe");
  Select("Inner");
  browser_->Addforcontrol1->trigger();  // the popup item
  EXPECT_EQ(List(), "HKCU\r\n\\Software\\Probe\\Inner\r\n");

  // Starts at Software\Probe: the first call leaves Software, the second the root, and the third
  // finds nothing above.
  browser_->Button1Click();
  browser_->Button1Click();
  browser_->Button1Click();  // at the root it stays there
  EXPECT_TRUE(browser_->current_path().empty());
  EXPECT_TRUE(browser_->Label1->text().isEmpty());
  EXPECT_NE(browser_->Tree->findItems("Software", Qt::MatchExactly).size(), 0);
}

// Keys and values in other scripts are shown as themselves, and "Add for control" writes the key
// as it is named: in UTF-8 after the byte order mark, which the control list reads back.
TEST_F(ViewRegTest, KeysOfEveryScriptAreShownAndAddedForControlAsThemselves) {
  const std::string key = "\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87-\xe6\x97\xa5\xe6\x9c\xac";  // Ключ-日本
  KeyId id = MakeKey(machine_->store(), Root::kCurrentUser, "Software\\" + key);
  // The second character of this value name takes four bytes in UTF-8, so it also tests text
  // beyond the 16-bit range.
  SetString(machine_->store(), id, "\xce\xb1\xf0\x9f\x98\x80", "x");
  ChooseCurrentUser();
  Enter("Software");
  Enter(key.c_str());
  EXPECT_EQ(browser_->Label1->text().toStdString(), "Software\\" + key);
  EXPECT_EQ(Texts(browser_->Parameters), std::vector<std::string>{"\xce\xb1\xf0\x9f\x98\x80"});
  // Back to the parent, since the popup item adds the key selected in the list, not the one
  // entered.
  browser_->Button1Click();
  Select(key.c_str());
  browser_->Addforcontrol1->trigger();
  // The byte order mark comes once, at the very start. The lists with plain ASCII names in the
  // tests above are expected without one.
  EXPECT_EQ(List(), "\xef\xbb\xbfHKCU\r\n\\Software\\" + key + "\r\n");
  std::vector<ControlEntry> entries;
  ASSERT_TRUE(ReadControlList(program_dir_ + "/adk.vkl", &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path_text, "\\Software\\" + key);
}

TEST_F(ViewRegTest, KeyThatCannotBeOpenedIsNotEntered) {
  ChooseCurrentUser();
  Enter("Software");
  Enter("Locked");
  // A failed open must leave the path and both its siblings' list as they were, so the user still
  // stands in Software.
  EXPECT_EQ(browser_->current_path(), std::vector<std::string>{"Software"});
  EXPECT_NE(browser_->Tree->findItems("Probe", Qt::MatchExactly).size(), 0);
  // A double click on nothing does nothing.
  browser_->Tree->clearSelection();
  browser_->TreeC1();
  EXPECT_EQ(browser_->current_path(), std::vector<std::string>{"Software"});
}

TEST_F(ViewRegTest, ViewRegistryBringsTheInitialStateBack) {
  ChooseCurrentUser();
  Enter("Software");
  // Closed from inside Software with a root chosen, so the reopened browser has a root, a path and
  // list contents to forget.
  browser_->Button3Click();
  form_->options()->view_reg->click();
  EXPECT_TRUE(browser_->isVisible());
  EXPECT_EQ(browser_->chosen_root(), std::nullopt);
  EXPECT_TRUE(browser_->current_path().empty());
  EXPECT_FALSE(browser_->Tree->isEnabled());
  EXPECT_TRUE(browser_->Parameters->count() == 0);
}

}  // namespace
}  // namespace vantorel
