// The registry editor speaks the main program's language: it reads the active language file the
// main program reads (its program folder's "main.lng", found through the stored "Path" or the
// folder the program starts in), shows its menus, columns, prompts, questions and errors in those
// words, and keeps English for every text a file written before the editor's lines lacks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gui/form_fixture.h"
#include "lang/language_file.h"
#include "platform/text_lines.h"
#include "regedit/editor_language.h"
#include "regedit/regedit_window.h"

namespace vantorel::regedit {
namespace {

// Answers from queues and keeps what was asked and said, each as "caption|text".
class RecordingPrompts : public Prompts {
 public:
  std::optional<std::string> AskText(const std::string& title, const std::string& label,
                                     const std::string& initial) override {
    asked.push_back(title + "|" + label + "|" + initial);
    if (texts.empty()) return std::nullopt;
    std::string answer = texts.front();
    texts.pop_front();
    return answer;
  }
  std::optional<std::string> AskSaveFile(const std::string& title) override {
    asked.push_back(title);
    return file;
  }
  std::optional<std::string> AskOpenFile(const std::string& title) override {
    asked.push_back(title);
    return file;
  }
  bool Confirm(const std::string& title, const std::string& text) override {
    asked.push_back(title + "|" + text);
    return false;
  }
  void Tell(const std::string& title, const std::string& text, bool error) override {
    (error ? errors : notes).push_back(title + "|" + text);
  }

  std::deque<std::string> texts;
  std::optional<std::string> file;
  std::vector<std::string> asked;
  std::vector<std::string> errors;
  std::vector<std::string> notes;
};

// The menu bar's items as shown, each menu's after its own title: "&Datei: &Importieren..., ...".
std::vector<std::string> MenuTexts(const QMenu* menu, const std::string& title) {
  std::string line = title + ":";
  std::vector<std::string> lines;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    line += " " + action->text().toStdString() + ",";
    if (action->menu() != nullptr) {
      for (std::string& sub : MenuTexts(action->menu(), action->text().toStdString())) {
        lines.push_back(std::move(sub));
      }
    }
  }
  line.pop_back();
  lines.insert(lines.begin(), line);
  return lines;
}
std::vector<std::string> MenuTexts(RegeditWindow& window) {
  std::vector<std::string> lines;
  for (QAction* action : window.menuBar()->actions()) {
    for (std::string& line : MenuTexts(action->menu(), action->text().toStdString())) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

class RegeditLanguageTest : public FormTest {
 protected:
  // The body of a shipped language file, less its header; the first `lines` lines when given.
  static std::string ShippedBody(const char* name, size_t lines = 0) {
    std::string content;
    EXPECT_TRUE(ReadWholeFile(std::string(VANTOREL_DATA_DIR) + "/" + name, &content)) << name;
    std::vector<std::string> body = SplitDataFileLines(content);
    body.erase(body.begin(), body.begin() + 3);
    if (lines > 0) body.resize(lines);
    return JoinDataFileLines(body);
  }
  static void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  WindowTexts Texts(const std::string& installed = "", bool package_folder = false) {
    return EditorTexts(machine_->store(), installed, package_folder);
  }
  KeyId Key(const std::string& path) {
    KeyId id = 0;
    EXPECT_TRUE(machine_->store().CreateKey(RootKeyId(Root::kCurrentUser), path, &id).ok());
    return id;
  }

  RecordingPrompts prompts_;
};

// The main program's choice in the options is the editor's: the same "main.lng", found where the
// main program finds it.
TEST_F(RegeditLanguageTest, TheEditorReadsTheLanguageTheMainProgramChose) {
  for (const char* name : {"English.lng", "Deutsch.lng"}) {
    std::filesystem::copy_file(std::string(VANTOREL_DATA_DIR) + "/" + name,
                               program_dir_ + "/" + name);
  }
  TForm1& form = Start();
  form.Timer2Timer();
  form.options()->langbox->setCurrentRow(0);  // Deutsch
  form.LangBoxClick();
  ASSERT_EQ(form.Texts()[WindowText::kButtonCancel], "Abbrechen");
  // Started from the main program, in its folder, before it stored "Path".
  EXPECT_EQ(Texts()[WindowText::kEditorTitle], "Registrierungs-Editor");

  // Started from elsewhere: the stored "Path" names the folder.
  std::filesystem::current_path(dir_.File(""));
  EXPECT_EQ(Texts()[WindowText::kEditorTitle], "Registry Editor");
  Store(kSetPath, program_dir_ + "/");
  EXPECT_EQ(Texts()[WindowText::kEditorTitle], "Registrierungs-Editor");
  EXPECT_EQ(MainProgramFolder(machine_->store(), "/no/such/folder", true), program_dir_ + "/");

  // Without "Path": the folder the installed program starts in. The installed data folder where
  // it is the user's; where it is a package's, the user's own program folder once the program
  // made it (the data folder's shipped file before).
  Store(kSetPath, "");
  const std::string installed = dir_.File("share/vantorel");
  WriteFile(installed + "/main.lng", ShippedBody("Francais.lng"));
  EXPECT_EQ(MainProgramFolder(machine_->store(), installed, false), installed + "/");
  EXPECT_EQ(Texts(installed, false)[WindowText::kEditorTitle],
            "\xc3\x89"
            "diteur du registre");
  const char* data_home = getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved_data_home =
      data_home != nullptr ? std::optional<std::string>(data_home) : std::nullopt;
  setenv("XDG_DATA_HOME", dir_.File("data").c_str(), 1);
  EXPECT_EQ(Texts(installed, true)[WindowText::kEditorTitle],
            "\xc3\x89"
            "diteur du registre");
  WriteFile(dir_.File("data/vantorel/program/main.lng"), ShippedBody("Deutsch.lng"));
  EXPECT_EQ(MainProgramFolder(machine_->store(), installed, true),
            dir_.File("data/vantorel/program/"));
  EXPECT_EQ(Texts(installed, true)[WindowText::kEditorTitle], "Registrierungs-Editor");
  if (saved_data_home) {
    setenv("XDG_DATA_HOME", saved_data_home->c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

// In German: the caption, the menus with a letter of their own for each item, the value list, a
// prompt, a question and the errors of refused changes, a bad number and a file that is not there.
TEST_F(RegeditLanguageTest, TheWindowMenusPromptsAndErrorsSpeakGerman) {
  WriteFile(program_dir_ + "/main.lng", ShippedBody("Deutsch.lng"));
  Key("Software\\Probe");
  KeyId locked = Key("Software\\Locked");
  ASSERT_TRUE(machine_->store().SetReadOnly(locked, true).ok());
  RegeditWindow window(*machine_, &prompts_, Texts());

  EXPECT_EQ(window.windowTitle().toStdString(), "Registrierungs-Editor");
  EXPECT_EQ(MenuTexts(window),
            (std::vector<std::string>{
                "&Datei: &Importieren..., &Exportieren..., &Beenden",
                "&Bearbeiten: &Neu, Ände&rn..., Wert &umbenennen, Wert &löschen, "
                "Schlüssel u&mbenennen, Schlüssel lösch&en, &Suchen..., &Weitersuchen",
                "&Neu: &Schlüssel, &Zeichenfolge, &Binärwert, &DWORD-Wert (32 Bit), "
                "&QWORD-Wert (64 Bit), &Mehrteilige Zeichenfolge, &Erweiterbare Zeichenfolge",
                "&Ansicht: &Aktualisieren"}));
  const QTreeWidgetItem* header = window.values()->headerItem();
  EXPECT_EQ(header->text(0).toStdString() + "|" + header->text(1).toStdString() + "|" +
                header->text(2).toStdString(),
            "Name|Typ|Daten");

  ASSERT_TRUE(window.SelectKey(Root::kCurrentUser, "Software\\Probe"));
  using Row = std::array<std::string, 3>;
  EXPECT_EQ(window.ValueRows(),
            (std::vector<Row>{{"(Standard)", "REG_SZ", "(Wert nicht festgelegt)"}}));
  prompts_.texts = {"", "Zahl", "zwölf"};
  window.NewKey();
  window.NewValue(kRegDword);
  window.ModifyValue();
  window.SelectValue("Zahl");
  window.DeleteValue();
  EXPECT_EQ(prompts_.asked,
            (std::vector<std::string>{
                "Neuer Schlüssel|Name des neuen Schlüssels:|Neuer Schlüssel #1",
                "Neuer Wert|Name des neuen Werts:|Neuer Wert #1",
                "REG_DWORD bearbeiten|Daten des Werts Zahl:|0x0",
                "Löschen des Werts bestätigen|Das Löschen bestimmter Registrierungswerte kann das "
                "System instabil machen. Möchten Sie diesen Wert wirklich endgültig löschen?"}));

  const std::string missing = dir_.File("fehlt.reg");
  prompts_.file = missing;
  window.ImportFile();
  // A file that is no .reg file, and one with a line that is left out: the reader's reasons.
  const std::string other = dir_.File("brief.txt");
  WriteFile(other, "Sehr geehrte Damen\r\n");
  prompts_.file = other;
  window.ImportFile();
  const std::string partly = dir_.File("teils.reg");
  WriteFile(partly,
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Probe]\r\n\"Gut\"=\"1\"\r\n"
            "\"Schlecht\"=Unsinn\r\n");
  prompts_.file = partly;
  window.ImportFile();
  ASSERT_TRUE(window.SelectKey(Root::kCurrentUser, "Software\\Locked"));
  window.NewKey();
  ASSERT_TRUE(window.SelectKey(Root::kCurrentUser, ""));
  window.DeleteKey();
  EXPECT_EQ(
      prompts_.errors,
      (std::vector<std::string>{
          "Registrierungs-Editor|Der Schlüssel kann nicht erstellt werden: Ein Schlüsselname "
          "darf weder leer sein noch einen umgekehrten Schrägstrich enthalten.",
          "Registrierungs-Editor|Der Wert kann nicht geändert werden: REG_DWORD-Daten müssen "
          "eine Dezimalzahl oder eine Hexadezimalzahl mit 0x sein, die in 32 Bit passt.",
          "Registrierungs-Editor|" + missing +
              " kann nicht importiert werden:\nDie Datei kann nicht geöffnet werden: Datei nicht "
              "gefunden.",
          "Registrierungs-Editor|" + other +
              " kann nicht importiert werden:\nUngültige Registrierungsdatei, Zeile 1: die erste "
              "Zeile muss „Windows Registry Editor Version 5.00“ oder „REGEDIT4“ lauten, nicht "
              "„Sehr geehrte Damen“. Es wurde nichts importiert.",
          "Registrierungs-Editor|" + partly +
              " wurde importiert, mit Warnungen:\nZeile 5: die Daten müssen eine Zeichenfolge in "
              "Anführungszeichen, dword:, hex: oder hex(Typ): sein, oder - zum Löschen. Die Zeile "
              "wurde übersprungen.\n",
          "Registrierungs-Editor|Es kann kein Schlüssel erstellt werden: Der Schlüssel "
          "HKEY_CURRENT_USER\\Software\\Locked ist schreibgeschützt. Es wurde nichts geändert.",
          "Registrierungs-Editor|Ein Stammschlüssel kann nicht gelöscht werden."}));
  EXPECT_TRUE(prompts_.notes.empty());
}

// The English reasons of the editor are the .reg reader's own, fault by fault.
TEST(RegeditReasonTest, TheEnglishReasonsAreTheReadersOwn) {
  for (int fault = static_cast<int>(regfile::RegFileFault::kHeader);
       fault <= static_cast<int>(regfile::RegFileFault::kHexCutByEntry); ++fault) {
    regfile::RegFileError error;
    error.fault = static_cast<regfile::RegFileFault>(fault);
    EXPECT_EQ(RegFileReason(WindowTexts::English(), error), regfile::RegFileFaultText(error.fault))
        << fault;
  }
}

// The Qt dialogs themselves: the prompt's and the question's buttons, and the message's.
TEST_F(RegeditLanguageTest, TheDialogsButtonsSpeakGerman) {
  WriteFile(program_dir_ + "/main.lng", ShippedBody("Deutsch.lng"));
  const WindowTexts texts = Texts();
  QWidget parent;
  QtPrompts prompts(&parent, &texts);
  std::vector<std::string> seen;
  // What the dialog shows once it is up; then it is closed as Escape closes it.
  auto look = [&] {
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      std::string buttons = dialog->windowTitle().toStdString() + ":";
      for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        buttons += " " + button->text().toStdString();
      }
      seen.push_back(buttons);
      static_cast<QDialog*>(dialog)->reject();
    });
  };
  look();
  EXPECT_FALSE(prompts.AskText("Neuer Schlüssel", "Name des neuen Schlüssels:", "x"));
  look();
  EXPECT_FALSE(prompts.Confirm("Löschen des Werts bestätigen", "Wirklich?"));
  look();
  prompts.Tell(texts[WindowText::kEditorTitle], "Fehler", true);
  EXPECT_EQ(seen, (std::vector<std::string>{"Neuer Schlüssel: OK Abbrechen",
                                            "Löschen des Werts bestätigen: Ja Nein",
                                            "Registrierungs-Editor: OK"}));
}

// A language file written before the editor's lines (198 lines) still loads: the main window
// takes all of it without a word, and the editor keeps English for its own texts while the ones
// it shares with the main program (the buttons, the value list's columns) are the file's.
TEST_F(RegeditLanguageTest, AFileWithoutTheEditorsLinesLeavesTheEditorInEnglish) {
  ASSERT_LT(198u, kLanguageBodyLines);
  WriteFile(program_dir_ + "/main.lng", ShippedBody("Deutsch.lng", 198));
  TForm1& form = Start();
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  EXPECT_EQ(form.Texts()[WindowText::kButtonCancel], "Abbrechen");
  const WindowTexts texts = Texts();
  for (size_t id = static_cast<size_t>(WindowText::kEditorTitle);
       id < static_cast<size_t>(WindowText::kCount); ++id) {
    EXPECT_EQ(texts[static_cast<WindowText>(id)], WindowTexts::BuiltIn(static_cast<WindowText>(id)))
        << WindowTexts::Name(static_cast<WindowText>(id));
  }
  RegeditWindow window(*machine_, &prompts_, texts);
  EXPECT_EQ(window.windowTitle().toStdString(), "Registry Editor");
  EXPECT_EQ(MenuTexts(window).front(), "&File: &Import..., &Export..., E&xit");
  EXPECT_EQ(window.values()->headerItem()->text(1).toStdString(), "Typ");
  Key("Software\\Probe");
  ASSERT_TRUE(window.SelectKey(Root::kCurrentUser, "Software\\Probe"));
  prompts_.texts = {"Count", "twelve"};
  window.NewValue(kRegDword);
  window.ModifyValue();
  EXPECT_EQ(prompts_.errors,
            std::vector<std::string>{"Registry Editor|Cannot change the value: REG_DWORD data must "
                                     "be a decimal or 0x hexadecimal number that fits 32 bits."});
}

}  // namespace
}  // namespace vantorel::regedit
