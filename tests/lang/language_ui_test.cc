// Language files in the windows: start-up applies "main.lng" to the captions and texts, the
// options window lists the language files, and a choice there or through "Other languages"
// becomes "main.lng" and shows at once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "gui/ViewReg.h"
#include "gui/form_fixture.h"
#include "platform/system_log.h"

namespace vantorel {
namespace {

// Each test works on real files in program_dir_. What start-up should apply has to be there before
// Start(), and what the windows then say is read from the fakes. A test that wants a main.lng of
// its own writes it after PutShippedLanguages(), which would overwrite it.
class LanguageTest : public FormTest {
 protected:
  void Write(const std::string& name, const std::string& content) {
    // Binary mode keeps "\r\n" and single Windows-1252 bytes exactly as given. The temporary
    // stream closes at the end of the statement, so the file is complete before the next step
    // reads it. An existing file is replaced.
    std::ofstream(program_dir_ + "/" + name, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(program_dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The shipped language files, as an install puts them into the program folder.
  // From the checkout's data folder: the build folder keeps a main.lng of its own once it has one,
  // which falls behind when the shipped language files grow.
  void PutShippedLanguages() {
    for (const char* name : {"main.lng", "English.lng", "Deutsch.lng", "Francais.lng"}) {
      // Without overwrite_existing, copy_file throws when the target is already there.
      std::filesystem::copy_file(std::string(VANTOREL_DATA_DIR) + "/" + name,
                                 program_dir_ + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  // The caption a control shows: button, label or menu item text, or its tab's text.
  static std::string Caption(QWidget* window, const char* name) {
    // Object names are unique only within one window: "Button1", "Label1" and "TabSheet1" exist in
    // both the main and the options window, so the caller has to say which window is meant.
    QObject* control = window->findChild<QObject*>(name);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return ToUtf8(button->text());
    if (auto* label = qobject_cast<QLabel*>(control)) return ToUtf8(label->text());
    if (auto* item = qobject_cast<QAction*>(control)) return ToUtf8(item->text());
    if (auto* box = qobject_cast<QGroupBox*>(control)) return ToUtf8(box->title());
    // This cast has to come after the others: buttons, labels and group boxes are QWidgets too and
    // would be taken for tab pages here.
    if (auto* page = qobject_cast<QWidget*>(control)) {
      // A page's direct parent is the stack inside the QTabWidget, not the QTabWidget itself, so
      // the search climbs until it meets one. For a widget that lies on a page but is not itself
      // the page, indexOf gives -1 and the caption comes out empty.
      for (QWidget* up = page->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(up))
          return ToUtf8(tabs->tabText(tabs->indexOf(page)));
      }
    }
    // A wrong name gives null, which fails every cast above and ends here, so the failed
    // comparison names the control instead of the test crashing.
    return "<no control " + std::string(name) + ">";
  }
  static std::string ToUtf8(const QString& text) { return text.toStdString(); }
  // A language file's content less its three header lines.
  std::string BodyOf(const std::string& name) {
    std::string content = Read(name);
    // Each pass cuts up to and including the next "\r\n", so "[LangName]\r\nOther\r\n\r\nTray\r\n"
    // leaves "Tray\r\n". The file must hold at least three such line ends.
    for (int i = 0; i < 3; ++i) content.erase(0, content.find("\r\n") + 2);
    return content;
  }
  // The items come in row order, so an index in the result is also the row number that Choose
  // takes.
  std::vector<std::string> LangItems() {
    std::vector<std::string> items;
    for (int i = 0; i < form_->options()->langbox->count(); ++i) {
      items.push_back(form_->options()->langbox->item(i)->text().toStdString());
    }
    return items;
  }
  // Selects the row and then calls the click handler directly, as no mouse event is sent. Rows
  // count from 0; with the shipped files, 0 is Deutsch, 1 English and 2 Francais. The tests run
  // Timer2Timer before they use the list.
  void Choose(int row) {
    form_->options()->langbox->setCurrentRow(row);
    form_->LangBoxClick();
  }
};

// Line n of a complete body: "L<n>", and for a window text the places its English text holds.
std::string TestLine(int n) {
  std::string line = "L" + std::to_string(n);
  const int text = n - 97;
  if (text >= 0 && text < static_cast<int>(WindowText::kCount)) {
    const unsigned places = PlacesOf(WindowTexts::BuiltIn(static_cast<WindowText>(text)));
    for (int p = 1; p <= 9; ++p) {
      // Bit p of the mask stands for the place %p, so bit 0 is unused: a mask of 6 (bits 1 and 2)
      // adds " %1 %2". The places are needed because a line that lacks one its English text holds
      // is passed over for the English text.
      if (places & (1u << p)) line += " %" + std::to_string(p);
    }
  }
  return line;
}

// Each line of the file carries its own number, so a caption taken from the wrong line shows in
// the failure which line it came from.
TEST_F(LanguageTest, CompleteFileReplacesEveryCaptionAndText) {
  std::string body;
  // The file runs one line past kLanguageBodyLines.
  for (int n = 1; n <= static_cast<int>(kLanguageBodyLines) + 1; ++n) {
    body += TestLine(n) + "\r\n";
  }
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
      {options, "EventsGroup", 95},
      {options, "EventFileBox", 96},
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
  // These texts are checked here as the form hands them out, and again below as the opened key
  // browser shows them.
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
  // An ASSERT, because the lines below use the pointer and a null one would crash the whole test
  // program.
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(ToUtf8(viewer->windowTitle()), "L57");
  EXPECT_EQ(ToUtf8(viewer->Button2->text()), "L50");
  EXPECT_EQ(ToUtf8(viewer->Addforcontrol1->text()), "L50");
  EXPECT_EQ(ToUtf8(viewer->Button3->text()), "L51");
  EXPECT_EQ(ToUtf8(viewer->Label2->text()), "L52");
  EXPECT_EQ(ToUtf8(viewer->Label3->text()), "L53");
  // The hint is the only item in the tree. The count is asserted first because item(0) is null in
  // an empty list.
  ASSERT_EQ(viewer->Tree->count(), 1);
  EXPECT_EQ(ToUtf8(viewer->Tree->item(0)->text()), "L54");
  viewer->Button3->click();
  // The entries take the new texts.
  form.Button1->click();
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), "L42");

  // Every window text, and the controls that show one.
  for (size_t id = 0; id < static_cast<size_t>(WindowText::kCount); ++id) {
    // Texts() is expected to hold the lines with their places still unfilled, so " %1" and the
    // like are part of the comparison.
    EXPECT_EQ(form.Texts()[static_cast<WindowText>(id)], TestLine(97 + static_cast<int>(id)))
        << WindowTexts::Name(static_cast<WindowText>(id));
  }
  QTreeWidgetItem* header = form.AutostartList->headerItem();
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(ToUtf8(header->text(column)), "L" + std::to_string(117 + column));
  }
  EXPECT_EQ(ToUtf8(options->SystemLogBox->text()), "L97 " + std::string(kSystemLogTitle));
  EXPECT_EQ(ToUtf8(form.fast_string()->windowTitle()), "L98");
  // The fake dialogs keep the two button captions joined with a bar.
  EXPECT_EQ(fakes_.dialogs.buttons, "L99|L100");
}

// The shipped German file: what the windows ask and say is German, the Autostart page's columns
// and status words too.
TEST_F(LanguageTest, GermanMessageBoxesSayGerman) {
  PutShippedLanguages();
  TForm1& form = Start();
  // Comes before Choose, as in the other tests that pick from the language list.
  form.Timer2Timer();
  Choose(0);  // Deutsch
  const std::string journal = program_dir_ + "/vantlog.log";
  // The folder does not exist, so writing this file must fail.
  const std::string unsaved = dir_.File("no such folder") + "/journal.txt";
  const std::string blocked = program_dir_ + "/blocked.rec";
  // Every question is answered with no, so the Close case can ask without ending the program,
  // which the check of terminated_ after the loop confirms.
  fakes_.dialogs.confirm_answer = false;
  // The cases run in this order on one form and share its state. View LOG and Print LOG need the
  // journal still empty, so they stand before Clear LOG, for which the loop writes a line. Fakes
  // that a case changes, such as own_programs_found or the tray, stay changed for the later ones.
  const struct {
    const char* what;
    std::function<void()> act;
    std::string said;  // "caption|question" for a question
  } cases[] = {
      {"Delete Last", [&] { form.Button7->click(); },
       "Nichts wurde gelöscht: Seit dem letzten Start wurde kein Wert hinzugefügt, der noch zu "
       "löschen wäre."},
      {"Antivirus", [&] { form.Antivirus->click(); },
       "Es ist kein Virenscanner eingestellt: Wählen Sie einen auf der Seite „Sicherheit“ der "
       "Optionen."},
      {"View LOG", [&] { form.Button21->click(); },
       "Das Protokoll " + journal +
           " enthält noch nichts: Es wurde noch keine Meldung hineingeschrieben."},
      {"Print LOG", [&] { form.Button23->click(); },
       "Das Protokoll " + journal + " ist leer: Es gibt nichts zu drucken."},
      {"Clear LOG", [&] { form.Button22->click(); },
       "Protokoll leeren|Möchten Sie alle Zeilen des Protokolls " + journal + " löschen?"},
      {"Close", [&] { form.CloseButton->click(); },
       "Vantorel beenden|Möchten Sie Vantorel beenden?"},
      {"security OK",
       [&] {
         form.options()->AVirEdit->setText("/no/such/scanner");
         form.options()->AVirBut->click();
       },
       "Unter „/no/such/scanner“ gibt es kein Programm: Der Pfad zum Virenscanner wurde nicht "
       "geändert."},
      // What the core refuses reaches the standard error handler, which words it too.
      {"Special Blocking OK", [&] { form.options()->WriteToBlocked->click(); },
       "Geben Sie den Namen der zu sperrenden EXE-Datei ein."},
      {"Keys OK",
       [&] {
         // The typed path begins with a backslash, and the message shows it with the root in
         // front: "HKLM\Software\No such key".
         form.options()->Edit1->setText("\\Software\\No such key");
         form.options()->AddKey->click();
       },
       "Der Schlüssel HKLM\\Software\\No such key existiert nicht; er wurde nicht zur "
       "Überwachung hinzugefügt."},
      // What the services tell is worded by the window too.
      {"Registry Editor missing",
       [&] {
         fakes_.shell.own_programs_found = false;
         form.REdit->click();
       },
       "Vantorels eigenes „regedit.exe“ wurde nicht gefunden (gesucht in tools) und kann daher "
       "nicht gestartet werden; es wird mit dem Programm erstellt und installiert."},
      {"Print LOG refused",
       [&] {
         // The printer is reached only with something in the journal, otherwise the "ist leer"
         // text of the earlier case would come instead. The loop writes a line first for this
         // reason.
         fakes_.printer.answer = {SaidCase::kPrintCommandRefused, {}};
         form.Button23->click();
       },
       "Das Protokoll wurde nicht gedruckt: lp hat es abgelehnt (ist ein Standarddrucker "
       "eingerichtet?)."},
      {"no notification area",
       [&] {
         fakes_.tray.available = false;
         form.Button5->click();
       },
       "Dieser Desktop hat keinen Infobereich, daher wird das Fenster nicht dort abgelegt."},
      // The file system's reasons: the kind of error and the sentence naming the file.
      {"Save LOG into a folder that is not there",
       [&] {
         fakes_.dialogs.save_answers.push_back(unsaved);
         form.Button24->click();
       },
       "Der Bericht wurde nicht in " + unsaved + " gespeichert: Datei nicht gefunden: „" +
           unsaved + "“ kann nicht geschrieben werden"},
      {"Other languages on a file that is gone",
       [&] {
         fakes_.dialogs.open_answers.push_back(dir_.File("missing.lng"));
         form.options()->lang_but->click();
       },
       "Datei nicht gefunden: „" + dir_.File("missing.lng") + "“"},
      {"Special Blocking with a folder for its list",
       [&] {
         // The list file may already exist, and a folder cannot be created under a name in use. If
         // there is no such file, remove just returns false.
         std::filesystem::remove(blocked);
         std::filesystem::create_directory(blocked);
         // A name has to be entered, or the click would end at the request for one, as in the
         // Special Blocking OK case.
         form.options()->EXEFile->setText("evil.exe");
         form.options()->WriteToBlocked->click();
       },
       "Ist ein Ordner: „blocked.rec“ kann nicht gelesen werden"},  // as the program names it
  };
  for (const auto& c : cases) {
    // Both lists are emptied so that the comparison below covers this case alone. It expects
    // exactly one message, so a second one fails the case too.
    fakes_.dialogs.errors.clear();
    fakes_.dialogs.confirms.clear();
    // c.what is a char pointer, so the other side is made a std::string to compare the text and
    // not the addresses.
    if (c.what == std::string("Clear LOG") || c.what == std::string("Print LOG refused")) {
      std::ofstream(journal) << "a\r\n";
    }
    c.act();
    // A bar marks a question: "Vantorel beenden|Möchten Sie Vantorel beenden?" is looked for among
    // the confirms, while a text without one is looked for among the errors. An error text in the
    // table must therefore hold no bar.
    const std::vector<std::string>& said =
        c.said.find('|') != std::string::npos ? fakes_.dialogs.confirms : fakes_.dialogs.errors;
    EXPECT_EQ(said, std::vector<std::string>{c.said}) << c.what;
  }
  EXPECT_EQ(terminated_, 0);
  EXPECT_EQ(fakes_.dialogs.buttons, "OK|Abbrechen");
  QTreeWidgetItem* header = form.AutostartList->headerItem();
  EXPECT_EQ(ToUtf8(header->text(0)), "Ort");
  EXPECT_EQ(ToUtf8(header->text(4)), "Status");
  EXPECT_EQ(ToUtf8(form.fast_string()->windowTitle()), "Vantorel-Überwachungszeile");
  // The file dialogs: what they offer, and the toolkit's own words (Debian's
  // qt6-translations-l10n, which the bootstrap installs).
  form.options()->lang_but->click();
  EXPECT_EQ(fakes_.dialogs.filters.back(), "Sprachdateien (*.lng)|*.lng");
  form.Button24->click();
  EXPECT_EQ(fakes_.dialogs.filters.back(),
            "Text (*.txt)|*.txt|CSV für Tabellenkalkulationen (*.csv)|*.csv|Webseite (*.html)|"
            "*.html;*.htm");
  EXPECT_EQ(ToUtf8(QCoreApplication::translate("QFileDialog", "Save As")), "Speichern unter");
  // A saved web page: its title and column headings.
  fakes_.dialogs.save_answers.push_back(dir_.File("report.html"));
  form.Button24->click();
  {
    std::ifstream in(dir_.File("report.html"), std::ios::binary);
    const std::string page(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(page.find("<h1>Vantorel 1.2 build 18: Protokoll</h1>"), std::string::npos) << page;
    EXPECT_NE(page.find("<tr><th>Zeit</th><th>Art</th><th>Ort</th><th>Name</th><th>Daten</th>"
                        "</tr>"),
              std::string::npos)
        << page;
  }

  // Back to English: every text is English again.
  Choose(1);
  // Drops the earlier questions, as the comparison expects this one alone.
  fakes_.dialogs.confirms.clear();
  form.CloseButton->click();
  EXPECT_EQ(fakes_.dialogs.confirms,
            std::vector<std::string>{"Closing Vantorel|Do you want to quit Vantorel?"});
  EXPECT_EQ(fakes_.dialogs.buttons, "OK|Cancel");
  EXPECT_EQ(ToUtf8(form.AutostartList->headerItem()->text(0)), "Location");
  // translate returns its source text when no installed translator knows it, so this shows that
  // the toolkit's German words are gone again as well.
  EXPECT_EQ(ToUtf8(QCoreApplication::translate("QFileDialog", "Save As")), "Save As");
}

// A translated line that lost its place (the journal's name) would hide which file is meant: the
// English text stands for that line, and every other line of the file still applies.
TEST_F(LanguageTest, ATranslationThatLostAPlaceFallsBackToEnglish) {
  PutShippedLanguages();
  std::string body = BodyOf("Deutsch.lng");
  std::vector<std::string> lines;
  // Cuts the body into lines without their ends. Every line, the last one included, must end in
  // "\r\n", because the next start is reckoned from where that was found.
  for (size_t at = 0; at < body.size();) {
    const size_t end = body.find("\r\n", at);
    lines.push_back(body.substr(at, end - at));
    at = end + 2;
  }
  const size_t question = 97 + static_cast<size_t>(WindowText::kClearQuestion) - 1;
  // Makes sure that the right line was hit and that it does hold the place which the next step
  // takes away.
  ASSERT_NE(lines.at(question).find("%1"), std::string::npos);
  lines[question] =
      "M\xf6"
      "chten Sie das Protokoll leeren?";  // Windows-1252, as the file is
  body.clear();
  for (const std::string& line : lines) body += line + "\r\n";
  Write("main.lng", body);
  // The journal gets a line so that there is something to clear and the question is asked.
  std::ofstream(program_dir_ + "/vantlog.log") << "a\r\n";
  fakes_.dialogs.confirm_answer = false;
  TForm1& form = Start();
  form.Button22->click();
  // The caption before the bar is a line of its own and stays German; only the question that lost
  // its place is English.
  EXPECT_EQ(fakes_.dialogs.confirms,
            std::vector<std::string>{"Protokoll leeren|Do you want to delete every line of the "
                                     "journal " +
                                     program_dir_ + "/vantlog.log?"});
  EXPECT_EQ(Caption(&form, "Button22"), "Protokoll leeren");
}

TEST_F(LanguageTest, ALongCaptionGetsRoomInTheDesignFont) {
  Write("main.lng", std::string(10, '\n') + "A caption far too long for its button\r\nHide\r\n");
  TForm1& form = Start();
  // Layouts are otherwise recalculated only when events are processed, so the width checked below
  // could still be the old one.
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
  // The font is checked again because the caption has now been changed while the window is up,
  // from a long one to a short one.
  EXPECT_EQ(form.Button5->font().pixelSize(), 14);
}

// German and French captions are longer than English ones: the windows give them room, so no
// caption is drawn smaller than the design font and every tab shows whole, without scroll arrows.
TEST_F(LanguageTest, ShippedTranslationsGetRoomInTheDesignFontAndEveryTabWhole) {
  PutShippedLanguages();
  // Each language as it starts after its choice, and as it is chosen while the windows are up.
  for (const char* file : {"Deutsch.lng", "Francais.lng"}) {
    // main.lng holds the body alone, without the three header lines of the listed files.
    Write("main.lng", BodyOf(file));
    // The old form goes first, so that Start builds a new one that reads the main.lng just
    // written. References to the old form are invalid from here on.
    form_.reset();
    TForm1& form = Start();
    form.Timer2Timer();
    // The first pass looks at the windows as start-up left them; the second picks the same
    // language from the list, which applies it to windows already up.
    for (bool chosen : {false, true}) {
      if (chosen) Choose(file == std::string("Deutsch.lng") ? 0 : 2);
      const std::string language = file + std::string(chosen ? " chosen" : " at start-up");
      Toptform& options = *form.options();
      form.show();
      options.show();
      for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&options)}) {
        window->layout()->activate();
        for (auto* tabs : window->findChildren<QTabWidget*>()) {
          QTabBar* bar = tabs->tabBar();
          for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) continue;
            // In a bar that is too narrow, tabs scrolled out to the left get a negative position
            // and those on the other side lie past its width. Both ends are checked, so a tab cut
            // off on either side fails.
            EXPECT_GE(bar->tabRect(i).left(), 0) << language << " " << ToUtf8(bar->tabText(i));
            EXPECT_LE(bar->tabRect(i).right(), bar->width())
                << language << " " << ToUtf8(bar->tabText(i));
          }
          EXPECT_LE(bar->x() + bar->width(), tabs->width()) << language;
          // A corner widget shares the row with the tabs, so fitting into the tab widget is not
          // enough: the bar must also end before the corner widget begins.
          if (QWidget* corner = tabs->cornerWidget()) {
            EXPECT_LE(bar->x() + bar->width(), corner->x()) << language;
          }
        }
      }
      for (QWidget* control : form.findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLabel*>(control)) continue;
        // An exact match, so a caption drawn smaller to make it fit fails here. Only the main
        // window's buttons and labels are checked, not those of the options window.
        EXPECT_EQ(control->font().pixelSize(), 14)
            << language << " " << ToUtf8(control->objectName());
      }
      options.hide();
    }
  }
}

TEST_F(LanguageTest, WithoutMainLngTheDesignCaptionsStand) {
  TForm1& form = Start();
  EXPECT_EQ(Caption(&form, "CheckBox2"), "Block all addings");
  EXPECT_EQ(Caption(&form, "TabSheet1"), "Monitoring");
  EXPECT_EQ(form.CurrentBrowserTexts().caption, "Select a key");
  // The key browser's hint is empty without a language file, unlike its caption, which has an
  // English default.
  EXPECT_EQ(form.CurrentBrowserTexts().hint, "");
}

TEST_F(LanguageTest, ListShowsTheLanguageFilesWithTheirNames) {
  PutShippedLanguages();
  // This header is in lower case, and the file must not appear in the list. Neither does main.lng,
  // which has no header.
  Write("lower.lng", "[langname]\r\nLower\r\n");
  TForm1& form = Start();
  form.Timer2Timer();
  EXPECT_EQ(LangItems(),
            (std::vector<std::string>{"Deutsch.lng -> Deutsch", "English.lng -> English",
                                      "Francais.lng -> Fran\xc3\xa7"
                                      "ais"}));
  // The names stand in the same order as the rows.
  EXPECT_EQ(form.LanguageFileNames,
            (std::vector<std::string>{"Deutsch.lng", "English.lng", "Francais.lng"}));
}

TEST_F(LanguageTest, ChoiceShowsAtOnceAndSurvivesARestart) {
  PutShippedLanguages();
  TForm1& form = Start();
  EXPECT_EQ(Caption(&form, "CheckBox2"), "Block all addings");
  form.Timer2Timer();
  // Row -1 clears the current item.
  form.options()->langbox->setCurrentRow(-1);
  form.LangBoxClick();  // no item chosen: nothing happens
  // The shipped main.lng equals the body of English.lng, so this also shows that the click without
  // an item wrote nothing.
  EXPECT_EQ(Read("main.lng"), BodyOf("English.lng"));

  Choose(0);  // Deutsch
  EXPECT_EQ(Caption(&form, "CheckBox2"), "Neue Eintr\xc3\xa4ge sperren");
  EXPECT_EQ(Caption(form.options(), "LangLabel"), "Sprachen:");
  EXPECT_EQ(Caption(&form, "N11"), "Beenden");
  // The space at the end belongs to the text.
  EXPECT_EQ(form.context().kinds.added, "Hinzugef\xc3\xbcgt ");
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  EXPECT_EQ(Read("main.lng"), BodyOf("Deutsch.lng"));

  // Destroying the form and starting anew stands for a restart: main.lng is what carries the
  // choice over. The name form must not be used after this.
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
  // The file goes after the list was filled, so its row can still be chosen.
  std::filesystem::remove(program_dir_ + "/Deutsch.lng");
  Choose(0);
  EXPECT_EQ(Read("main.lng"), before);
  EXPECT_EQ(Caption(&form, "CheckBox2"), "Block all addings");
  // A listed file that is gone is passed over silently, while one picked through "Other languages"
  // is reported as an error.
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
}

TEST_F(LanguageTest, OtherLanguagesTakesAnyFileLessItsHeader) {
  PutShippedLanguages();
  TForm1& form = Start();
  // The copy lies outside the program folder, so the choice does not depend on the file being in
  // the language list.
  const std::string elsewhere = dir_.File("Francais.lng");
  std::filesystem::copy_file(program_dir_ + "/Francais.lng", elsewhere);
  fakes_.dialogs.open_answers.push_back(elsewhere);
  form.options()->lang_but->click();
  // The filter text is still English because the dialog opened before the French file was applied.
  EXPECT_EQ(fakes_.dialogs.filters.back(), "Language files (*.lng)|*.lng");
  EXPECT_EQ(Caption(&form, "Button4"), "Marche");
  EXPECT_EQ(Caption(form.options(), "LangLabel"), "Langues :");
  EXPECT_EQ(form.context().kinds.rename, "Renomm\xc3\xa9 ");

  // Cancelled: nothing changes.
  const std::string french = Read("main.lng");
  // The one queued answer has been used up, so the fake dialog answers this click as cancelled.
  form.options()->lang_but->click();
  EXPECT_EQ(Read("main.lng"), french);
}

TEST_F(LanguageTest, OtherLanguagesOnTheActiveFileKeepsItWhole) {
  PutShippedLanguages();
  // This active file has no header. If the usual three lines were cut off when it is picked, only
  // "Vier" would be left of it.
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
  // Asserted before errors[0] is read, which needs an entry to be there.
  ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
  EXPECT_EQ(fakes_.dialogs.errors[0], "File not found: " + dir_.File("missing.lng"));
  EXPECT_EQ(Read("main.lng"), before);
}

}  // namespace
}  // namespace vantorel
