// The options window Toptform: starting with Windows, processor time economy, value change and
// rename control, the scan interval, the antivirus path, the links, the keys under control and the
// language. It exists once per run, created hidden by the main window; its handlers act at once on
// the main window's timers (through OptionsHost) and write the settings store.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "engine/addition_scan.h"
#include "engine/key_table.h"
#include "engine/monitor.h"
#include "gui/ViewReg.h"
#include "lang/language_file.h"
#include "platform/registry_store.h"
#include "platform/services.h"

namespace vantorel {

// What the options window needs of the main window.
class OptionsHost {
 public:
  virtual ~OptionsHost() = default;
  // Starts or stops a timer; a timer already destroyed by the quit command is left alone.
  virtual void SetScanTimerEnabled(ScanTimer timer, bool enabled) = 0;
  // Sets a timer's interval without starting or stopping it.
  virtual void SetScanTimerInterval(ScanTimer timer, int milliseconds) = 0;
  // The main window's "Hide in tray".
  virtual void HideIntoTray() = 0;
  // The program folder text (ends with the separator, or is empty).
  virtual std::string ProgramFolder() const = 0;
  // Makes `path` the program that "Antivirus" starts.
  virtual void SetAntivirusPath(const std::string& path) = 0;
  // Applies the active language file ("main.lng" in the program folder).
  virtual void LoadLanguageFile() = 0;
  // Where the active language file is read and written.
  virtual ActiveLanguageFiles ActiveLanguage() const = 0;
  // The main window's "Antivirus" and "Registry Editor".
  virtual void AntivirusClick() = 0;
  virtual void REditClick() = 0;
  // The file system path of a data file in the program folder.
  virtual std::string DataFile(const std::string& name) const = 0;
  // The start-up initialisation's second run: everything but the creation of the windows, the
  // key table rebuilt from scratch and the "Keys" list filled again.
  virtual void RunStartupAgain() = 0;
  // Loads the blocked program list again from its file.
  virtual void ReloadBlockedList() = 0;
  // The key browser's texts as the message texts stand now.
  virtual BrowserTexts CurrentBrowserTexts() const = 0;
  // What the windows say, as the language stands now.
  virtual const WindowTexts& Texts() const = 0;
  // The event outputs' settings were changed: the watch takes them now.
  virtual void ReloadEventSettings() = 0;
  // Appends an entry to the control list and watches its key at once (Monitor::PutUnderControl);
  // raises what the control list's change raised.
  virtual void PutUnderControl(const std::string& root_text, const std::string& path_text) = 0;
};

// Where the "Internet" page's buttons lead: the maker's updates page, home page, forum, mail
// address and FAQ text. The one place these addresses are kept.
struct InternetAddresses {
  static constexpr char kUpdates[] = "https://vantorel.example.org/updates.html";
  static constexpr char kHome[] = "https://vantorel.example.org/";
  static constexpr char kForum[] = "https://vantorel.example.org/forum/";
  static constexpr char kMail[] = "mailto:support@vantorel.example.org";
  static constexpr char kFaq[] = "https://vantorel.example.org/faq.txt";
};

class Toptform : public QWidget {
  Q_OBJECT

 public:
  // Builds the window hidden, with VCK and RNC checked and the slider at 1. The arguments outlive
  // the window.
  Toptform(OptionsHost& host, RegistryStore& store, const Services& services);

  // "Run on Windows startup": checked writes the autostart value, grey and unchecked delete it.
  void CheckBox20Click();
  // "Processor time economy": checked stores PTE "1", moves the slider to 15, locks it and hides
  // the main window into the tray; unchecked stores "0" and unlocks the slider. The settings key is
  // opened without creating it, so a missing key raises "Failed to set data for 'PTE'".
  void CheckBox3Click();
  // "Value change control" / "Rename control": Timer5 / Timer4 runs exactly when checked; the
  // switch is stored right after.
  void VCKClick();
  void RNCClick();
  // The slider: position 1 gives 1 ms scans, FileMon 20 ms, Timer3 10 ms; position p from 2 on
  // gives 100p ms, FileMon 100p ms, Timer3 1000p ms.
  void TrackBar1Change();
  // "..." chooses the antivirus program into AVirEdit; "OK" stores it and makes it the path.
  void AvbutClick();
  void AVirButClick();
  // The links of the "Internet" page.
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button7Click();
  // The "Applications" page's buttons: the main window's "Registry Editor" and "Antivirus".
  void RegEditButtonClick() { host_.REditClick(); }
  void AntivirusButtonClick() { host_.AntivirusClick(); }
  // "Close": hides the window; nothing is saved.
  void Button1Click() { hide(); }
  // "View Registry": brings the key browser up in its initial state.
  void view_regClick();
  // "Add Key from file": appends the lines of a chosen key-list file to the control list (creating
  // it when missing) and runs the start-up initialisation again. A file of more than 1001 lines
  // gives its first 1000 and a message says so. A file that cannot be read, or a control list
  // that cannot be written, raises a file error; nothing is appended or reloaded then.
  void Button9Click();
  // "Delete key": removes the selected user row's entry from the control list, rewritten so that a
  // failure leaves it whole, and then the row; the rows after it keep their entries. No selection
  // or a built-in row changes nothing; an error leaves the list and the rows as they were. The
  // key stays watched until the next start-up initialisation.
  void DelKeyButtonClick();
  // "OK" of the "Keys" page: puts the key typed in Edit1 under ComboBox1's root under control as
  // "Add for control" does (a leading backslash added when missing). A key that does not exist,
  // or an empty field, is refused with a message and nothing is written.
  void AddKeyClick();
  // "Other languages": a language file chosen anywhere becomes "main.lng" less its first three
  // lines and is applied. Choosing the active "main.lng" itself only applies it again, and the
  // shipped one (while the user has a copy of their own) is copied whole. A file
  // error is raised with "main.lng" unchanged.
  void lang_butClick();
  // Fills the "Keys" list, each user row tied to its control list entry.
  void SetKeyRows(const std::vector<KeyRow>& rows);
  // The control list entry of a row, -1 for a built-in row.
  int RowEntry(int row) const;

  // "Special Blocking": the page shows the names of the blocked program list; "OK" appends the
  // name in EXEFile as a new record (creating the file with its header) and loads the list again.
  // An empty name or one longer than 255 characters is refused with a message.
  void TabSheet5Show();
  void WriteToBlockedClick();

  // The key browser, created with the window.
  TViewRegForm* view_reg_form() const { return view_reg_form_.get(); }

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QWidget* TabSheet4 = nullptr;
  QWidget* TabSheet9 = nullptr;
  QWidget* TabSheet10 = nullptr;
  QWidget* TabSheet5 = nullptr;
  QPushButton* Button1 = nullptr;

  // "Common".
  QCheckBox* CheckBox20 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QCheckBox* VCK = nullptr;
  QCheckBox* RNC = nullptr;
  // Reports as desktop notifications while the main window is in the tray; stored as Notify.
  QCheckBox* NotifyBox = nullptr;
  QLabel* Label3 = nullptr;
  QSlider* TrackBar1 = nullptr;

  // "Security".
  QLabel* Label7 = nullptr;
  QLineEdit* AVirEdit = nullptr;
  QPushButton* Avbut = nullptr;
  QPushButton* AVirBut = nullptr;
  // The group "Reports for collectors": every report as an event to the system's log (syslog,
  // the Windows event log) and to the events file beside the journal.
  QGroupBox* EventsGroup = nullptr;
  QCheckBox* SystemLogBox = nullptr;
  QCheckBox* EventFileBox = nullptr;
  // Stores the box's switch under `setting` and has the watch take it.
  void EventOutputClick(QCheckBox* box, const char* setting);
  void NotifyBoxClick();

  // "Applications" (never shown).
  QPushButton* RegEditButton = nullptr;
  QPushButton* AntivirusButton = nullptr;

  // "Internet".
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button6 = nullptr;
  QPushButton* Button7 = nullptr;

  // "Keys".
  QLabel* Label11 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* AddKey = nullptr;
  QPushButton* view_reg = nullptr;
  QPushButton* Button9 = nullptr;
  QListWidget* KeyList = nullptr;
  QPushButton* DelKeyButton = nullptr;

  // "Language".
  QLabel* LangLabel = nullptr;
  QListWidget* langbox = nullptr;
  QPushButton* lang_but = nullptr;

  // "Special Blocking".
  QLabel* Label1 = nullptr;
  QListWidget* AppsList = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* EXEFile = nullptr;
  QPushButton* WriteToBlocked = nullptr;

 private:
  // Puts the controls into layouts, once all of them are built.
  void LayOut();
  void BuildCommonPage();
  void BuildSecurityPage();
  void BuildApplicationsPage();
  void BuildInternetPage();
  void BuildKeysPage();
  void BuildLanguagePage();
  void BuildSpecialBlockingPage();
  void Connect();
  void OpenLink(const char* address);
  void SwitchScan(QCheckBox* box, ScanTimer timer, const char* setting);

  OptionsHost& host_;
  RegistryStore& store_;
  Services services_;
  std::unique_ptr<TViewRegForm> view_reg_form_;
  int shown_page_ = 0;  // the page shown before the current one
};

}  // namespace vantorel
