// Language files in the windows: start-up applies "main.lng" to the captions and texts, the
// options window lists the language files, and a choice there or through "Other languages"
// becomes "main.lng" and shows at once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gui/ViewReg.h"
#include "gui/form_fixture.h"

namespace vantorel {
namespace {

class LanguageTest : public FormTest {
 protected:
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(program_dir_ + "/" + name, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(program_dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The shipped language files, as an install puts them into the program folder.
  // From the checkout's data folder: the build folder keeps a main.lng of its own once it has one,
  // which falls behind when the shipped language files grow.
  void PutShippedLanguages() {
    for (const char* name : {"main.lng", "English.lng", "Deutsch.lng", "Francais.lng"}) {
      std::filesystem::copy_file(std::string(VANTOREL_DATA_DIR) + "/" + name,
                                 program_dir_ + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  // The caption a control shows: button, label or menu item text, or its tab's text.
  static std::string Caption(QWidget* window, const char* name) {
    QObject* control = window->findChild<QObject*>(name);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return ToUtf8(button->text());
    if (auto* label = qobject_cast<QLabel*>(control)) return ToUtf8(label->text());
    if (auto* item = qobject_cast<QAction*>(control)) return ToUtf8(item->text());
    if (auto* page = qobject_cast<QWidget*>(control)) {
      for (QWidget* up = page->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(up))
          return ToUtf8(tabs->tabText(tabs->indexOf(page)));
      }
    }
    return "<no control " + std::string(name) + ">";
  }
  static std::string ToUtf8(const QString& text) { return text.toStdString(); }
  // A language file's content less its three header lines.
  std::string BodyOf(const std::string& name) {
    std::string content = Read(name);
    for (int i = 0; i < 3; ++i) content.erase(0, content.find("\r\n") + 2);
    return content;
  }
  std::vector<std::string> LangItems() {
    std::vector<std::string> items;
    for (int i = 0; i < form_->options()->langbox->count(); ++i) {
      items.push_back(form_->options()->langbox->item(i)->text().toStdString());
    }
    return items;
  }
  void Choose(int row) {
    form_->options()->langbox->setCurrentRow(row);
    form_->LangBoxClick();
  }
};

TEST_F(LanguageTest, CompleteFileReplacesEveryCaptionAndText) {
  std::string body;
  for (int n = 1; n <= 95; ++n) body += "L" + std::to_string(n) + "\r\n";
  Write("main.lng", body);
  TForm1& form = Start();
  Toptform* options = form.options();
  const struct {
    QWidget* window;
    const char* name;
    int line;
  } captions[] = {
      {options, "CheckBox20", 1},
      {&form, "CheckBox2", 2},
      {&form, "CheckBox1", 3},
      {&form, "NoChan", 4},
      {options, "VCK", 5},
      {options, "RNC", 6},
      {options, "Label3", 7},
      {&form, "Label1", 8},
      {&form, "Button1", 9},
      {&form, "Button4", 10},
      {&form, "Button5", 11},
      {&form, "SHide", 12},
      {&form, "Button21", 13},
      {&form, "Button22", 14},
      {&form, "Button23", 15},
      {options, "Button9", 17},
      {&form, "Button7", 18},
      {&form, "TabSheet1", 19},
      {&form, "TabSheet2", 20},
      {options, "TabSheet4", 21},
      {options, "DelKeyButton", 22},
      {options, "AddKey", 23},
      {options, "TabSheet3", 25},
      {options, "LangLabel", 26},
      {options, "Label7", 27},
      {&form, "Antivirus", 28},
      {&form, "fmonSwitch", 34},
      {&form, "N11", 44},
      {&form, "N21", 45},
      {&form, "Clearlist1", 46},
      {&form, "Deleteall1", 47},
      {options, "Label11", 49},
      {options, "lang_but", 55},
      {options, "view_reg", 56},
      {options, "CheckBox3", 64},
      {&form, "Button2", 66},
      {&form, "CloseButton", 67},
      {&form, "REdit", 68},
      {&form, "Faststring1", 69},
      {&form, "Antiviruscheck1", 70},
      {&form, "Options1", 71},
      {options, "TabSheet1", 73},
      {options, "TabSheet2", 74},
      {options, "TabSheet9", 75},
      {options, "TabSheet10", 76},
      {options, "TabSheet5", 77},
      {options, "Button1", 78},
      {options, "Button3", 79},
      {options, "Button4", 80},
      {options, "Button5", 81},
      {options, "Button6", 82},
      {options, "Button7", 83},
      {options, "Label1", 84},
      {options, "Label2", 85},
      {options, "RegEditButton", 86},
      {options, "AntivirusButton", 87},
      {&form, "Button24", 88},
      {&form, "Savelist1", 89},
      {options, "NotifyBox", 90},
      {&form, "TabSheet3", 91},
      {&form, "AutoDelete", 92},
      {&form, "AutoEdit", 93},
      {&form, "AutoCopy", 94},
  };
  for (const auto& c : captions) {
    EXPECT_EQ(Caption(c.window, c.name), "L" + std::to_string(c.line)) << c.name;
  }
  EXPECT_EQ(ToUtf8(options->windowTitle()), "L72");
  const KindTexts& kinds = form.context().kinds;
  EXPECT_EQ(kinds.added, "L37");
  EXPECT_EQ(kinds.deleted, "L38");
  EXPECT_EQ(kinds.rename, "L39");
  EXPECT_EQ(kinds.value_changed, "L40");
  EXPECT_EQ(kinds.monitoring_disabled, "L42");
  EXPECT_EQ(kinds.monitoring_enabled, "L43");
  EXPECT_EQ(kinds.incorrect_value, "L65");
  const BrowserTexts browser = form.CurrentBrowserTexts();
  EXPECT_EQ(browser.add, "L50");
  EXPECT_EQ(browser.close, "L51");
  EXPECT_EQ(browser.key_names, "L52");
  EXPECT_EQ(browser.parameters, "L53");
  EXPECT_EQ(browser.hint, "L54");
  EXPECT_EQ(browser.caption, "L57");
  // The key browser shows them: its caption, every control's caption and the popup item.
  options->view_reg->click();
  TViewRegForm* viewer = options->view_reg_form();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(ToUtf8(viewer->windowTitle()), "L57");
  EXPECT_EQ(ToUtf8(viewer->Button2->text()), "L50");
  EXPECT_EQ(ToUtf8(viewer->Addforcontrol1->text()), "L50");
  EXPECT_EQ(ToUtf8(viewer->Button3->text()), "L51");
  EXPECT_EQ(ToUtf8(viewer->Label2->text()), "L52");
  EXPECT_EQ(ToUtf8(viewer->Label3->text()), "L53");
  ASSERT_EQ(viewer->Tree->count(), 1);
  EXPECT_EQ(ToUtf8(viewer->Tree->item(0)->text()), "L54");
  viewer->Button3->click();
  // The entries take the new texts.
  form.Button1->click();
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), "L42");
}

TEST_F(LanguageTest, ALongCaptionGetsRoomInTheDesignFont) {
  Write("main.lng", std::string(10, '\n') + "A caption far too long for its button\r\nHide\r\n");
  TForm1& form = Start();
  form.layout()->activate();
  EXPECT_EQ(form.Button5->font().pixelSize(), 14);
  EXPECT_GE(form.Button5->width(),
            form.Button5->fontMetrics().horizontalAdvance(form.Button5->text()));
  EXPECT_EQ(Caption(&form, "SHide"), "Hide");
  EXPECT_EQ(form.SHide->font().pixelSize(), 14);

  Write("other.lng", "[LangName]\r\nOther\r\n\r\n" + std::string(10, '\n') + "Tray\r\n");
  fakes_.dialogs.open_answers.push_back(program_dir_ + "/other.lng");
  form.options()->lang_but->click();
  EXPECT_EQ(Caption(&form, "Button5"), "Tray");
  EXPECT_EQ(form.Button5->font().pixelSize(), 14);
}

TEST_F(LanguageTest, WithoutMainLngTheDesignCaptionsStand) {
  TForm1& form = Start();
  EXPECT_EQ(Caption(&form, "CheckBox2"), "Block all addings");
  EXPECT_EQ(Caption(&form, "TabSheet1"), "Monitoring");
  EXPECT_EQ(form.CurrentBrowserTexts().caption, "Select a key");
  EXPECT_EQ(form.CurrentBrowserTexts().hint, "");
}

TEST_F(LanguageTest, ListShowsTheLanguageFilesWithTheirNames) {
  PutShippedLanguages();
  Write("lower.lng", "[langname]\r\nLower\r\n");
  TForm1& form = Start();
  form.Timer2Timer();
  EXPECT_EQ(LangItems(),
            (std::vector<std::string>{"Deutsch.lng -> Deutsch", "English.lng -> English",
                                      "Francais.lng -> Fran\xc3\xa7"
                                      "ais"}));
  EXPECT_EQ(form.LanguageFileNames,
            (std::vector<std::string>{"Deutsch.lng", "English.lng", "Francais.lng"}));
}

TEST_F(LanguageTest, ChoiceShowsAtOnceAndSurvivesARestart) {
  PutShippedLanguages();
  TForm1& form = Start();
  EXPECT_EQ(Caption(&form, "CheckBox2"), "Block all addings");
  form.Timer2Timer();
  form.options()->langbox->setCurrentRow(-1);
  form.LangBoxClick();  // no item chosen: nothing happens
  EXPECT_EQ(Read("main.lng"), BodyOf("English.lng"));

  Choose(0);  // Deutsch
  EXPECT_EQ(Caption(&form, "CheckBox2"), "Neue Eintr\xc3\xa4ge sperren");
  EXPECT_EQ(Caption(form.options(), "LangLabel"), "Sprachen:");
  EXPECT_EQ(Caption(&form, "N11"), "Beenden");
  EXPECT_EQ(form.context().kinds.added, "Hinzugef\xc3\xbcgt ");
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  EXPECT_EQ(Read("main.lng"), BodyOf("Deutsch.lng"));

  form_.reset();
  TForm1& again = Start();
  EXPECT_EQ(Caption(&again, "CheckBox2"), "Neue Eintr\xc3\xa4ge sperren");
  EXPECT_EQ(Caption(again.options(), "CheckBox3"), "Prozessorzeit sparen");
}

TEST_F(LanguageTest, ChosenFileThatIsGoneChangesNothing) {
  PutShippedLanguages();
  TForm1& form = Start();
  form.Timer2Timer();
  const std::string before = Read("main.lng");
  std::filesystem::remove(program_dir_ + "/Deutsch.lng");
  Choose(0);
  EXPECT_EQ(Read("main.lng"), before);
  EXPECT_EQ(Caption(&form, "CheckBox2"), "Block all addings");
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
}

TEST_F(LanguageTest, OtherLanguagesTakesAnyFileLessItsHeader) {
  PutShippedLanguages();
  TForm1& form = Start();
  const std::string elsewhere = dir_.File("Francais.lng");
  std::filesystem::copy_file(program_dir_ + "/Francais.lng", elsewhere);
  fakes_.dialogs.open_answers.push_back(elsewhere);
  form.options()->lang_but->click();
  EXPECT_EQ(fakes_.dialogs.filters.back(), "Language files (*.lng)|*.lng");
  EXPECT_EQ(Caption(&form, "Button4"), "Marche");
  EXPECT_EQ(Caption(form.options(), "LangLabel"), "Langues :");
  EXPECT_EQ(form.context().kinds.rename, "Renomm\xc3\xa9 ");

  // Cancelled: nothing changes.
  const std::string french = Read("main.lng");
  form.options()->lang_but->click();
  EXPECT_EQ(Read("main.lng"), french);
}

TEST_F(LanguageTest, OtherLanguagesOnTheActiveFileKeepsItWhole) {
  PutShippedLanguages();
  Write("main.lng", "Eins\r\nZwei\r\nDrei\r\nVier\r\n");
  TForm1& form = Start();
  ASSERT_EQ(Caption(form.options(), "CheckBox20"), "Eins");
  fakes_.dialogs.open_answers.push_back(program_dir_ + "/main.lng");
  form.options()->lang_but->click();
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  EXPECT_EQ(Read("main.lng"), "Eins\r\nZwei\r\nDrei\r\nVier\r\n");
  EXPECT_EQ(Caption(&form, "CheckBox2"), "Zwei");
}

TEST_F(LanguageTest, OtherLanguagesReportsAFileErrorAndKeepsMainLng) {
  PutShippedLanguages();
  TForm1& form = Start();
  const std::string before = Read("main.lng");
  fakes_.dialogs.open_answers.push_back(dir_.File("missing.lng"));
  form.options()->lang_but->click();
  ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
  EXPECT_EQ(fakes_.dialogs.errors[0], "File not found: " + dir_.File("missing.lng"));
  EXPECT_EQ(Read("main.lng"), before);
}

}  // namespace
}  // namespace vantorel
