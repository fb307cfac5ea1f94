// The message texts: the words entries use for the kind of a change, the key browser's texts and
// what the windows say to the user (their questions, their errors, the Autostart page's words).
// The built-in texts stand here; a language file may replace each one (SetMessageText).
#pragma once

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/services.h"

namespace vantorel {

// Global texts that name the kind of an entry.
struct KindTexts {
  std::string added = "Added ";
  std::string deleted = "Deleted ";
  std::string value_changed = "Value Changed";
  std::string rename;  // no built-in text
  std::string incorrect_value = "Incorrect value found - FIXED!";
  std::string monitoring_enabled = "Registry control enabled";
  std::string monitoring_disabled = "Registry control disabled";
};

// The key browser's texts. The browser takes them each time one of its windows is made; the
// caption replaces the window's own only when it is not empty.
struct BrowserTexts {
  std::string caption = "Select a key";
  std::string add;         // "Add for control" button and menu item
  std::string close;       // "Close" button
  std::string key_names;   // "Key names:" label
  std::string parameters;  // "Parameters:" label
  std::string hint;        // first line of the key list before a root is chosen
};

// What the windows say to the user, one name each. A text may hold numbered places "%1" to "%9"
// that Say fills in (a file name, a count, the system's reason).
enum class WindowText {
  kSystemLogBox,        // options "SystemLogBox": %1 where the reports go
  kMonitorStringTitle,  // the monitor string window's caption
  kButtonOk,            // the buttons of a question
  kButtonCancel,
  kQuitCaption,
  kQuitQuestion,
  kAdminCaption,
  kAdminNotice,
  kAdminQuestion,
  kJournalNothingYet,  // %1 the journal file
  kClearCaption,
  kClearQuestion,  // %1 the journal file
  kFilterText,     // the descriptions of the report formats in the save dialog
  kFilterCsv,
  kFilterHtml,
  kSaveFailed,  // %1 the file, %2 the system's reason
  kPrintEmpty,  // %1 the journal file
  kAutoDeleteCaption,
  kAutoDeleteValue,  // %1 the value's name, %2 its data, %3 its key
  kAutoDeleteLine,   // %1 the line, %2 its file and section
  kColumnLocation,   // the Autostart page's columns
  kColumnName,
  kColumnType,
  kColumnData,
  kColumnStatus,
  kStatusExists,  // the file an entry starts is there
  kStatusMissing,
  kStatusNoPath,
  kStatusVirus,    // %1 the virus base's name
  kStatusBlocked,  // %1 the blocked program's name
  kDefaultValueName,
  kIniLineType,
  kNothingDeleted,  // "Delete Last" with nothing to delete
  kNoAntivirusSet,
  kKeysLeftOut,      // %1 how many, %2 the control list file
  kSubkeysLeftOut,   // %1 how many, %2 the limit
  kNoProgramAtPath,  // %1 the path typed
  kKeyListCut,       // %1 the file, %2 its lines, %3 the most read, %4 the lines added
  kKeyPathEmpty,
  kKeyMissing,  // %1 the key
  // What the services tell (Said), in the order of SaidCase; the places are the parts it lists.
  kSaidNothingToOpen,
  kSaidOwnProgramMissing,
  kSaidOwnProgramNotBeside,
  kSaidNoOpener,
  kSaidNoSuchFile,
  kSaidCannotStart,
  kSaidOutOfMemory,
  kSaidAccessDenied,
  kSaidNoAssociation,
  kSaidOpenFailed,
  kSaidPrintedToPortFile,
  kSaidPortFileUnwritable,
  kSaidPortFileWriteFailed,
  kSaidPrintFailed,
  kSaidPrintCommandNotStarted,
  kSaidPrintCommandCannotStart,
  kSaidPrintCommandUnfinished,
  kSaidPrintCommandRefused,
  kSaidPrintNoTemporaryFolder,
  kSaidPrintCopyUnwritable,
  kSaidPrintNoProgram,
  kSaidPrintCancelled,
  kSaidPrintProgramMissing,
  kSaidPrintProgramDenied,
  kSaidPrintOutOfMemory,
  kSaidPrintProgramFailed,
  kMoreReports,  // a burst's notification: %1 how many more, %2 the latest report
  // Why an autostart entry was not deleted: %1 the value's name, %2 its key, %3 the store's reason.
  kValueKeyGone,
  kValueGone,
  kValueNotPermitted,
  kValueRefused,
  kLineGone,  // %1 the line, %2 its file and section
  kNoTrayArea,
  // Refusals of the core, raised as WindowTextError.
  kBlockedNameEmpty,
  kBlockedNameTooLong,  // %1 the name's bytes
  kControlLineBreak,    // %1 the key's name
  kControlListChanged,  // %1 the control list file
  kIconInvalid,         // %1 the tray picture's file
  kUnknownError,
  // The language's code ("de"): the toolkit's own dialogs (the file dialogs) take its words.
  kLanguageCode,
  kFilterExe,  // the open dialogs' descriptions of the files they offer
  kFilterKeyLists,
  kFilterLanguages,
  kReportJournal,  // a saved report's title: what it holds
  kReportChanges,
  kReportStamp,  // a saved web page's column headings beside the Autostart page's ones
  kReportKind,
  // A file error (EInOutError) in the window: the system's kind of error, then the sentence that
  // names the file, %1 the file and %2 the kind.
  kFileNotFound,
  kFileAccessDenied,
  kFileTooManyOpen,
  kFileDiskFull,
  kFileInvalidName,
  kFileBeingChanged,
  kFileIsFolder,
  kFileNotFolder,
  kFileReadOnly,
  kFileDeviceError,
  kFileErrorNumber,  // %1 the system's error number
  kFileFailed,       // the file named alone
  kFileCannotRead,
  kFileCannotWrite,
  kFileCannotCreate,
  // The registry editor's window (tools/regedit): its caption, menus, prompts and messages.
  kEditorTitle,     // the registry editor's window and message boxes
  kEditorMenuFile,  // its menus ("&" marks the letter that opens an item with Alt)
  kEditorImport,
  kEditorExport,
  kEditorExit,
  kEditorMenuEdit,
  kEditorMenuNew,
  kEditorNewKeyItem,
  kEditorNewString,
  kEditorNewBinary,
  kEditorNewDword,
  kEditorNewQword,
  kEditorNewMultiString,
  kEditorNewExpandString,
  kEditorModify,
  kEditorRenameValueItem,
  kEditorDeleteValueItem,
  kEditorRenameKeyItem,
  kEditorDeleteKeyItem,
  kEditorFindItem,
  kEditorFindNextItem,
  kEditorMenuView,
  kEditorRefresh,
  // The value list's words for a default value never set and for no bytes.
  kEditorValueNotSet,
  kEditorEmptyBinary,
  kEditorYes,  // the buttons of its questions
  kEditorNo,
  kEditorFilterReg,  // the file dialogs' descriptions
  kEditorFilterAll,
  kEditorStoreFailed,  // a store's failure without words of its own
  kEditorRefused,      // %1 what was refused (one of the texts below), %2 why
  kEditorKeyGone,      // %1 what was refused, %2 the key
  kEditorKeyReadOnly,
  kEditorCannotCreateKey,
  kEditorCannotRenameKey,
  kEditorCannotDeleteKey,
  kEditorCannotCreateValue,
  kEditorCannotChangeValue,
  kEditorCannotRenameValue,
  kEditorCannotDeleteValue,
  // The prompt's caption, and the name a new key gets before its number ("New Key #1").
  kEditorNewKey,
  kEditorNewKeyLabel,
  kEditorKeyNameInvalid,
  kEditorKeyExists,  // %1 the name typed
  kEditorCannotCreateNamedKey,
  kEditorRootNotRenamed,
  kEditorRenameKey,
  kEditorNewName,
  kEditorRenameKeyInvalid,
  kEditorRenameKeyTaken,  // %1 the old name, %2 the new one
  kEditorCannotRenameNamedKey,
  kEditorRootNotDeleted,
  kEditorConfirmKeyDelete,
  kEditorKeyDeleteQuestion,  // %1 the key
  // The prompt's caption, and the name a new value gets before its number.
  kEditorNewValue,
  kEditorNewValueLabel,
  kEditorValueExists,  // %1 the name typed
  kEditorCannotCreateNamedValue,
  kEditorEditTitle,       // %1 the value's type (REG_SZ)
  kEditorValueDataLabel,  // %1 the value's name
  kEditorDataNul,         // what is wrong with the data typed
  kEditorDataEmptyItem,
  kEditorDataDword,
  kEditorDataQword,
  kEditorDataHex,  // %1 the value's type
  kEditorDefaultNotRenamed,
  kEditorRenameValue,
  kEditorRenameEmpty,  // %1 the value
  kEditorCannotRenameNamed,
  kEditorConfirmValueDelete,
  kEditorValueDeleteQuestion,
  kEditorExportTitle,
  kEditorKeyNameBreak,    // %1 the key
  kEditorValueNameBreak,  // %1 the value, %2 its key
  kEditorCannotExport,    // %1 the key; the reason follows on the next line
  kEditorImportTitle,
  kEditorCannotOpen,   // %1 the file error
  kEditorInvalidFile,  // %1 the line, %2 what is wrong there
  kEditorLineSkipped,
  kEditorImportStopped,
  kEditorCannotImport,  // %1 the file; the reasons follow on the next lines
  kEditorImportWarnings,
  kEditorImported,
  kEditorFind,
  kEditorFindLabel,
  kEditorFindDone,
  // What is wrong on a line of a .reg file, in the order of regfile::RegFileFault; the places
  // are the fault's parts.
  kEditorRegHeader,
  kEditorRegHeaderUtf16,
  kEditorRegHeaderShown,
  kEditorRegCutUtf16,
  kEditorRegNeitherKeyNorValue,
  kEditorRegBadBackslash,
  kEditorRegNoClosingQuote,
  kEditorRegNotAHexByte,
  kEditorRegNoClosingBracket,
  kEditorRegKeyNameBlank,
  kEditorRegInvalidKeyName,
  kEditorRegUnknownRoot,
  kEditorRegRootDeleted,
  kEditorRegNoEquals,
  kEditorRegValueBeforeKey,
  kEditorRegValueUnderDeletedKey,
  kEditorRegKeyLineUnread,
  kEditorRegValueNameTooLong,
  kEditorRegTextAfterQuote,
  kEditorRegBadDword,
  kEditorRegBadData,
  kEditorRegNoColonAfterHex,
  kEditorRegBadHexType,
  kEditorRegBackslashNotAfterComma,
  kEditorRegHexCutByEntry,
  kEditorRenameValueTaken,  // %1 the old name, %2 the new one
  // The main window again, after the editor's texts.
  kAdminDeclined,
  kAdminNotStarted,  // %1 the system's reason
  kCount,
};

// The windows' texts as the language stands: the built-in English ones until a language file
// replaces them.
class WindowTexts {
 public:
  WindowTexts();
  const std::string& operator[](WindowText id) const { return texts_[Index(id)]; }
  // The text with its places filled in: "%1" by the first part and so on. A part is put in as it
  // stands, never read for places itself; a place without a part stays as written.
  std::string Say(WindowText id, std::initializer_list<std::string_view> parts = {}) const;
  // What a service told, in these words; empty for SaidCase::kDone.
  std::string Say(const Said& said) const;
  // A file error in these words: its kind, and the file it names. What the caller wrote itself
  // (FileDoing::kOther) stays as written, and an error of a text of its own is shown as it is.
  std::string Say(const EInOutError& error) const;
  // Takes `text` for `id` when it holds the same places as the built-in text (each at least once,
  // no other); otherwise the built-in text stands and the answer is false. A translation that lost
  // a file name or a count would tell the user less than the English one.
  bool Set(WindowText id, const std::string& text);

  // The name a language file's row gives the text ("quit_question"); nullptr for kCount.
  static const char* Name(WindowText id);
  // The text of that name; kCount for none.
  static WindowText FromName(std::string_view name);
  static const std::string& BuiltIn(WindowText id);
  // The built-in texts, for callers that show no language.
  static const WindowTexts& English();

 private:
  static size_t Index(WindowText id) { return static_cast<size_t>(id); }
  std::array<std::string, static_cast<size_t>(WindowText::kCount)> texts_;
};

// An error whose sentence is a window text: raised where the core refuses what the user asked. The
// standard error handler words it in the user's language; what() is the English sentence.
// A file dialog's filter entry: the text of `id` as its description (a bar, which parts a filter,
// becomes a slash), then " (" + `shown` + ")|" + `patterns`, e.g. "Text (*.txt)|*.txt".
std::string FilterEntry(const WindowTexts& texts, WindowText id, const std::string& shown,
                        const std::string& patterns);

class WindowTextError : public std::runtime_error {
 public:
  WindowTextError(WindowText id, std::vector<std::string> parts);
  WindowText id() const { return id_; }
  // The sentence in the words of `texts`.
  std::string Text(const WindowTexts& texts) const;

 private:
  WindowText id_;
  std::vector<std::string> parts_;
};

// What an error says in the words of `texts`: a WindowTextError's sentence, a file error worded by
// its parts, anything else as it stands.
std::string ErrorText(const WindowTexts& texts, const std::exception& error);

// The places "%1" to "%9" `text` holds, as a set of bits (bit n for "%n").
unsigned PlacesOf(std::string_view text);
// `text` with "%1" to "%9" replaced by the parts, in one pass.
std::string FillPlaces(std::string_view text, std::initializer_list<std::string_view> parts);

}  // namespace vantorel
