// The windows' texts; see message_texts.h.
#include "lang/message_texts.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

// Turns text ids, reported cases and exceptions into finished sentences in the language in use,
// starting from a compile-time table of English texts. A WindowTexts object begins as a copy of
// that table, and Set replaces a text when the new one has the same numbered places (%1 to %9) as
// the English one. Say looks up a text in the object and has Fill put the parts into its places.
// WindowTextError keeps an id and parts beside its English message, so ErrorText can word it again
// when it is shown. Table lookups use the value of WindowText as an index, so the rows must keep
// the enum's order.
struct Builtin {
  // Must equal the row's own position in kBuiltin, because Name reaches a row by index and never
  // searches for the id. InOrder checks this.
  WindowText id;
  // The key that FromName compares, byte for byte and case included. Names must differ from one
  // another, since the search stops at the first match. Name hands this pointer out directly.
  const char* name;
  // Serves both as the default wording and as the pattern for replacements: the set of places in
  // it is what Set demands of a translation. Adding or dropping a place here therefore makes Set
  // refuse translations that still have the old set.
  const char* text;
};

// Every window text with its name and English text, in the order of WindowText.
constexpr Builtin kBuiltin[] = {
    {WindowText::kSystemLogBox, "system_log_box", "Send every report to %1"},
    {WindowText::kMonitorStringTitle, "monitor_string_title", "Vantorel Monitor String"},
    {WindowText::kButtonOk, "button_ok", "OK"},
    {WindowText::kButtonCancel, "button_cancel", "Cancel"},
    {WindowText::kQuitCaption, "quit_caption", "Closing Vantorel"},
    {WindowText::kQuitQuestion, "quit_question", "Do you want to quit Vantorel?"},
    {WindowText::kAdminCaption, "admin_caption", "Administrator rights"},
    {WindowText::kAdminNotice, "admin_notice",
     "Machine keys (HKLM) are watched, but without administrator rights Vantorel cannot protect "
     "them: blocking, the fix of incorrect values and \"Delete Last\" are refused there."},
    {WindowText::kAdminQuestion, "admin_question", "Start Vantorel again as administrator?"},
    {WindowText::kJournalNothingYet, "journal_nothing_yet",
     "The journal %1 holds nothing yet: no report has been written to it."},
    {WindowText::kClearCaption, "clear_caption", "Clear LOG"},
    {WindowText::kClearQuestion, "clear_question",
     "Do you want to delete every line of the journal %1?"},
    {WindowText::kFilterText, "filter_text", "Text"},
    {WindowText::kFilterCsv, "filter_csv", "CSV for spreadsheets"},
    {WindowText::kFilterHtml, "filter_html", "Web page"},
    {WindowText::kSaveFailed, "save_failed", "The report was not saved to %1: %2"},
    {WindowText::kPrintEmpty, "print_empty", "The journal %1 is empty: nothing to print."},
    {WindowText::kAutoDeleteCaption, "auto_delete_caption", "Delete autostart entry"},
    {WindowText::kAutoDeleteValue, "auto_delete_value",
     "Do you want to delete the value \"%1\" (%2) from %3?"},
    {WindowText::kAutoDeleteLine, "auto_delete_line",
     "Do you want to delete the line \"%1\" from %2?"},
    {WindowText::kColumnLocation, "column_location", "Location"},
    {WindowText::kColumnName, "column_name", "Name"},
    {WindowText::kColumnType, "column_type", "Type"},
    {WindowText::kColumnData, "column_data", "Data"},
    {WindowText::kColumnStatus, "column_status", "Status"},
    {WindowText::kStatusExists, "status_exists", "exists"},
    {WindowText::kStatusMissing, "status_missing", "missing"},
    {WindowText::kStatusNoPath, "status_no_path", "no path"},
    {WindowText::kStatusVirus, "status_virus", "virus %1"},
    {WindowText::kStatusBlocked, "status_blocked", "blocked %1"},
    {WindowText::kDefaultValueName, "default_value_name", "(Default)"},
    {WindowText::kIniLineType, "ini_line_type", "INI line"},
    {WindowText::kNothingDeleted, "nothing_deleted",
     "Nothing was deleted: no value added since the last start-up is left to delete."},
    {WindowText::kNoAntivirusSet, "no_antivirus_set",
     "No antivirus program is set: choose one on the \"Security\" page of the options."},
    {WindowText::kKeysLeftOut, "keys_left_out",
     "The control list names %1 more existing keys than can be watched: the first 90 keys of "
     "your own in %2 are watched (the places shipped with Vantorel come on top), the %1 after "
     "them are not. Delete keys you no longer need on the \"Keys\" page of the options."},
    {WindowText::kSubkeysLeftOut, "subkeys_left_out",
     "%1 subkeys of keys watched with their subkeys are not watched themselves: your own keys "
     "and their subkeys end at 90, and at most %2 subkeys are watched in all. A new or deleted "
     "subkey is still reported by its key."},
    {WindowText::kNoProgramAtPath, "no_program_at_path",
     "There is no program at '%1': the antivirus path was not changed."},
    {WindowText::kKeyListCut, "key_list_cut",
     "The key list %1 has %2 lines; at most %3 are read from one file, so only its first %4 "
     "lines (whole keys) were added."},
    {WindowText::kKeyPathEmpty, "key_path_empty",
     "Enter the path of the key to put under control, for example "
     "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run."},
    {WindowText::kKeyMissing, "key_missing",
     "The key %1 does not exist; it was not put under control."},
    {WindowText::kSaidNothingToOpen, "said_nothing_to_open", "Nothing to open: no program is set."},
    {WindowText::kSaidOwnProgramMissing, "said_own_program_missing",
     "Vantorel's own '%1' was not found (looked in %2), so it cannot be started; it is built and "
     "installed with the program."},
    {WindowText::kSaidOwnProgramNotBeside, "said_own_program_not_beside",
     "Vantorel's own '%1' was not found beside the program, so it cannot be started; it is "
     "installed with the program."},
    {WindowText::kSaidNoOpener, "said_no_opener",
     "'%1' cannot be opened: xdg-open, the desktop's opener, is not installed (Debian's package "
     "xdg-utils has it)."},
    {WindowText::kSaidNoSuchFile, "said_no_such_file",
     "'%1' cannot be opened: there is no such program or file."},
    {WindowText::kSaidCannotStart, "said_cannot_start", "'%1' cannot be started: %2"},
    {WindowText::kSaidOutOfMemory, "said_out_of_memory",
     "'%1' cannot be opened: the system is out of memory."},
    {WindowText::kSaidAccessDenied, "said_access_denied",
     "'%1' cannot be opened: access is denied."},
    {WindowText::kSaidNoAssociation, "said_no_association",
     "'%1' cannot be opened: no program is set to open it."},
    {WindowText::kSaidOpenFailed, "said_open_failed", "'%1' cannot be opened (error %2)."},
    {WindowText::kSaidPrintedToPortFile, "said_printed_to_port_file",
     "No print command (lp) is installed (Debian's package cups-client has it): the journal was "
     "written to the machine's printer port file %1."},
    {WindowText::kSaidPortFileUnwritable, "said_port_file_unwritable",
     "The journal was not printed: no print command (lp) is installed, and %1 cannot be written: "
     "%2."},
    {WindowText::kSaidPortFileWriteFailed, "said_port_file_write_failed",
     "The journal was not printed: no print command (lp) is installed, and writing %1 failed: %2."},
    {WindowText::kSaidPrintFailed, "said_print_failed", "The journal was not printed: %1."},
    {WindowText::kSaidPrintCommandNotStarted, "said_print_command_not_started",
     "The journal was not printed: lp cannot be started."},
    {WindowText::kSaidPrintCommandCannotStart, "said_print_command_cannot_start",
     "The journal was not printed: lp cannot be started: %1."},
    {WindowText::kSaidPrintCommandUnfinished, "said_print_command_unfinished",
     "The journal was not printed: lp did not finish."},
    {WindowText::kSaidPrintCommandRefused, "said_print_command_refused",
     "The journal was not printed: lp refused it (is a default printer set up?)."},
    {WindowText::kSaidPrintNoTemporaryFolder, "said_print_no_temporary_folder",
     "The journal was not printed: this user has no temporary folder for its copy."},
    {WindowText::kSaidPrintCopyUnwritable, "said_print_copy_unwritable",
     "The journal was not printed: its copy for the printer cannot be written (%1)."},
    {WindowText::kSaidPrintNoProgram, "said_print_no_program",
     "The journal was not printed: no program on this computer is set to print %1 files. Its "
     "text is in %2, which a text editor can open and print."},
    {WindowText::kSaidPrintCancelled, "said_print_cancelled",
     "The journal was not printed: printing was cancelled."},
    {WindowText::kSaidPrintProgramMissing, "said_print_program_missing",
     "The journal was not printed: the program set to print %1 files cannot be found."},
    {WindowText::kSaidPrintProgramDenied, "said_print_program_denied",
     "The journal was not printed: the program set to print %1 files may not be started by this "
     "user."},
    {WindowText::kSaidPrintOutOfMemory, "said_print_out_of_memory",
     "The journal was not printed: the system is out of memory."},
    {WindowText::kSaidPrintProgramFailed, "said_print_program_failed",
     "The journal was not printed: the program set to print %1 files cannot be started (Windows "
     "error %2)."},
    {WindowText::kMoreReports, "more_reports", "%1 more reports; the latest: %2"},
    {WindowText::kValueKeyGone, "value_key_gone",
     "The value \"%1\" in %2 was not deleted: the key is gone or you may not change it."},
    {WindowText::kValueGone, "value_gone", "The value \"%1\" in %2 is no longer there."},
    {WindowText::kValueNotPermitted, "value_not_permitted",
     "The value \"%1\" in %2 was not deleted: you may not change that key."},
    {WindowText::kValueRefused, "value_refused", "The value \"%1\" in %2 was not deleted: %3"},
    {WindowText::kLineGone, "line_gone",
     "The line \"%1\" is no longer in %2: nothing was deleted."},
    {WindowText::kNoTrayArea, "no_tray_area",
     "This desktop has no notification area, so the window is not hidden in the tray."},
    {WindowText::kBlockedNameEmpty, "blocked_name_empty",
     "Enter the name of the EXE file to block."},
    {WindowText::kBlockedNameTooLong, "blocked_name_too_long",
     "The name takes %1 bytes; a blocked name has room for 255 (255 characters of Windows-1252, "
     "fewer in other scripts). Nothing was added."},
    {WindowText::kControlLineBreak, "control_line_break",
     "A key whose name holds a line break cannot be put under control: '%1'. The control list "
     "was not changed."},
    {WindowText::kControlListChanged, "control_list_changed",
     "The control list '%1' has changed since it was loaded; nothing was deleted. Add Key from "
     "file or a restart loads it again."},
    {WindowText::kIconInvalid, "icon_invalid", "Icon image is not valid: %1"},
    {WindowText::kUnknownError, "unknown_error", "Unknown error"},
    {WindowText::kLanguageCode, "language_code", "en"},
    {WindowText::kFilterExe, "filter_exe", "EXE files"},
    {WindowText::kFilterKeyLists, "filter_key_lists", "Key Lists"},
    {WindowText::kFilterLanguages, "filter_languages", "Language files"},
    {WindowText::kReportJournal, "report_journal", "journal"},
    {WindowText::kReportChanges, "report_changes", "changes"},
    {WindowText::kReportStamp, "report_stamp", "Time"},
    {WindowText::kReportKind, "report_kind", "Kind"},
    {WindowText::kFileNotFound, "file_not_found", "File not found"},
    {WindowText::kFileAccessDenied, "file_access_denied", "File access denied"},
    {WindowText::kFileTooManyOpen, "file_too_many_open", "Too many open files"},
    {WindowText::kFileDiskFull, "file_disk_full", "Disk full"},
    {WindowText::kFileInvalidName, "file_invalid_name", "Invalid filename"},
    {WindowText::kFileBeingChanged, "file_being_changed",
     "The file is being changed by another program"},
    {WindowText::kFileIsFolder, "file_is_folder", "Is a directory"},
    {WindowText::kFileNotFolder, "file_not_folder", "Not a directory"},
    {WindowText::kFileReadOnly, "file_read_only", "Read-only file system"},
    {WindowText::kFileDeviceError, "file_device_error", "Input/output error"},
    {WindowText::kFileErrorNumber, "file_error_number", "I/O error %1"},
    {WindowText::kFileFailed, "file_failed", "%2: %1"},
    {WindowText::kFileCannotRead, "file_cannot_read", "%2: cannot read '%1'"},
    {WindowText::kFileCannotWrite, "file_cannot_write", "%2: cannot write '%1'"},
    {WindowText::kFileCannotCreate, "file_cannot_create", "%2: cannot create '%1'"},
    {WindowText::kEditorTitle, "editor_title", "Registry Editor"},
    {WindowText::kEditorMenuFile, "editor_menu_file", "&File"},
    {WindowText::kEditorImport, "editor_import", "&Import..."},
    {WindowText::kEditorExport, "editor_export", "&Export..."},
    {WindowText::kEditorExit, "editor_exit", "E&xit"},
    {WindowText::kEditorMenuEdit, "editor_menu_edit", "&Edit"},
    {WindowText::kEditorMenuNew, "editor_menu_new", "&New"},
    {WindowText::kEditorNewKeyItem, "editor_new_key_item", "&Key"},
    {WindowText::kEditorNewString, "editor_new_string", "&String Value"},
    {WindowText::kEditorNewBinary, "editor_new_binary", "&Binary Value"},
    {WindowText::kEditorNewDword, "editor_new_dword", "&DWORD (32-bit) Value"},
    {WindowText::kEditorNewQword, "editor_new_qword", "&QWORD (64-bit) Value"},
    {WindowText::kEditorNewMultiString, "editor_new_multi_string", "&Multi-String Value"},
    {WindowText::kEditorNewExpandString, "editor_new_expand_string", "&Expandable String Value"},
    {WindowText::kEditorModify, "editor_modify", "&Modify..."},
    {WindowText::kEditorRenameValueItem, "editor_rename_value_item", "&Rename Value"},
    {WindowText::kEditorDeleteValueItem, "editor_delete_value_item", "&Delete Value"},
    {WindowText::kEditorRenameKeyItem, "editor_rename_key_item", "Rena&me Key"},
    {WindowText::kEditorDeleteKeyItem, "editor_delete_key_item", "Delete &Key"},
    {WindowText::kEditorFindItem, "editor_find_item", "&Find..."},
    {WindowText::kEditorFindNextItem, "editor_find_next_item", "Find Ne&xt"},
    {WindowText::kEditorMenuView, "editor_menu_view", "&View"},
    {WindowText::kEditorRefresh, "editor_refresh", "&Refresh"},
    {WindowText::kEditorValueNotSet, "editor_value_not_set", "(value not set)"},
    {WindowText::kEditorEmptyBinary, "editor_empty_binary", "(zero-length binary value)"},
    {WindowText::kEditorYes, "editor_yes", "Yes"},
    {WindowText::kEditorNo, "editor_no", "No"},
    {WindowText::kEditorFilterReg, "editor_filter_reg", "Registration Files"},
    {WindowText::kEditorFilterAll, "editor_filter_all", "All Files"},
    {WindowText::kEditorStoreFailed, "editor_store_failed", "The registry store failed."},
    {WindowText::kEditorRefused, "editor_refused", "%1: %2"},
    {WindowText::kEditorKeyGone, "editor_key_gone", "%1: the key %2 no longer exists."},
    {WindowText::kEditorKeyReadOnly, "editor_key_read_only",
     "%1: the key %2 is read-only. Nothing was changed."},
    {WindowText::kEditorCannotCreateKey, "editor_cannot_create_key", "Cannot create a key"},
    {WindowText::kEditorCannotRenameKey, "editor_cannot_rename_key", "Cannot rename the key"},
    {WindowText::kEditorCannotDeleteKey, "editor_cannot_delete_key", "Cannot delete the key"},
    {WindowText::kEditorCannotCreateValue, "editor_cannot_create_value", "Cannot create a value"},
    {WindowText::kEditorCannotChangeValue, "editor_cannot_change_value", "Cannot change the value"},
    {WindowText::kEditorCannotRenameValue, "editor_cannot_rename_value", "Cannot rename the value"},
    {WindowText::kEditorCannotDeleteValue, "editor_cannot_delete_value", "Cannot delete the value"},
    {WindowText::kEditorNewKey, "editor_new_key", "New Key"},
    {WindowText::kEditorNewKeyLabel, "editor_new_key_label", "Name of the new key:"},
    {WindowText::kEditorKeyNameInvalid, "editor_key_name_invalid",
     "Cannot create the key: a key name cannot be empty or hold a backslash."},
    {WindowText::kEditorKeyExists, "editor_key_exists",
     "Cannot create the key %1: a key of that name already exists."},
    {WindowText::kEditorCannotCreateNamedKey, "editor_cannot_create_named_key",
     "Cannot create the key %1"},
    {WindowText::kEditorRootNotRenamed, "editor_root_not_renamed", "A root key cannot be renamed."},
    {WindowText::kEditorRenameKey, "editor_rename_key", "Rename Key"},
    {WindowText::kEditorNewName, "editor_new_name", "New name:"},
    {WindowText::kEditorRenameKeyInvalid, "editor_rename_key_invalid",
     "Cannot rename the key: a key name cannot be empty or hold a backslash."},
    {WindowText::kEditorRenameKeyTaken, "editor_rename_key_taken",
     "Cannot rename the key %1: a key named %2 already exists."},
    {WindowText::kEditorCannotRenameNamedKey, "editor_cannot_rename_named_key",
     "Cannot rename the key %1"},
    {WindowText::kEditorRootNotDeleted, "editor_root_not_deleted", "A root key cannot be deleted."},
    {WindowText::kEditorConfirmKeyDelete, "editor_confirm_key_delete", "Confirm Key Delete"},
    {WindowText::kEditorKeyDeleteQuestion, "editor_key_delete_question",
     "Are you sure you want to permanently delete %1 and all of its subkeys?"},
    {WindowText::kEditorNewValue, "editor_new_value", "New Value"},
    {WindowText::kEditorNewValueLabel, "editor_new_value_label", "Name of the new value:"},
    {WindowText::kEditorValueExists, "editor_value_exists",
     "Cannot create the value %1: a value of that name already exists."},
    {WindowText::kEditorCannotCreateNamedValue, "editor_cannot_create_named_value",
     "Cannot create the value %1"},
    {WindowText::kEditorEditTitle, "editor_edit_title", "Edit %1"},
    {WindowText::kEditorValueDataLabel, "editor_value_data_label", "Value data of %1:"},
    {WindowText::kEditorDataNul, "editor_data_nul", "A string cannot hold a NUL character."},
    {WindowText::kEditorDataEmptyItem, "editor_data_empty_item",
     "A REG_MULTI_SZ item cannot be empty."},
    {WindowText::kEditorDataDword, "editor_data_dword",
     "REG_DWORD data must be a decimal or 0x hexadecimal number that fits 32 bits."},
    {WindowText::kEditorDataQword, "editor_data_qword",
     "REG_QWORD data must be a decimal or 0x hexadecimal number that fits 64 bits."},
    {WindowText::kEditorDataHex, "editor_data_hex",
     "%1 data must be hexadecimal digits (fe340ead)."},
    {WindowText::kEditorDefaultNotRenamed, "editor_default_not_renamed",
     "The default value cannot be renamed."},
    {WindowText::kEditorRenameValue, "editor_rename_value", "Rename Value"},
    {WindowText::kEditorRenameEmpty, "editor_rename_empty",
     "Cannot rename %1: the new name is empty."},
    {WindowText::kEditorCannotRenameNamed, "editor_cannot_rename_named", "Cannot rename %1"},
    {WindowText::kEditorConfirmValueDelete, "editor_confirm_value_delete", "Confirm Value Delete"},
    {WindowText::kEditorValueDeleteQuestion, "editor_value_delete_question",
     "Deleting certain registry values could cause system instability. Are you sure you want to "
     "permanently delete this value?"},
    {WindowText::kEditorExportTitle, "editor_export_title", "Export Registry File"},
    {WindowText::kEditorKeyNameBreak, "editor_key_name_break",
     "The name of the key %1 holds a line break, which a .reg file cannot hold. Nothing was "
     "written."},
    {WindowText::kEditorValueNameBreak, "editor_value_name_break",
     "The name of the value \"%1\" of %2 holds a line break, which a .reg file cannot hold. "
     "Nothing was written."},
    {WindowText::kEditorCannotExport, "editor_cannot_export", "Cannot export %1:"},
    {WindowText::kEditorImportTitle, "editor_import_title", "Import Registry File"},
    {WindowText::kEditorCannotOpen, "editor_cannot_open", "Unable to open the file: %1."},
    {WindowText::kEditorInvalidFile, "editor_invalid_file",
     "Invalid registry file, line %1: %2. Nothing was imported."},
    {WindowText::kEditorLineSkipped, "editor_line_skipped", "Line %1: %2. The line was skipped."},
    {WindowText::kEditorImportStopped, "editor_import_stopped",
     "The import stopped at line %1; nothing was imported."},
    {WindowText::kEditorCannotImport, "editor_cannot_import", "Cannot import %1:"},
    {WindowText::kEditorImportWarnings, "editor_import_warnings", "Imported %1, with warnings:"},
    {WindowText::kEditorImported, "editor_imported",
     "The keys and values in %1 have been added to the registry."},
    {WindowText::kEditorFind, "editor_find", "Find"},
    {WindowText::kEditorFindLabel, "editor_find_label", "Find what:"},
    {WindowText::kEditorFindDone, "editor_find_done", "Finished searching through the registry."},
    {WindowText::kEditorRegHeader, "editor_reg_header", "the first line must be \"%1\" or \"%2\""},
    {WindowText::kEditorRegHeaderUtf16, "editor_reg_header_utf16",
     "the first line must be \"%1\" or \"%2\"; this looks like UTF-16 without its byte order mark"},
    {WindowText::kEditorRegHeaderShown, "editor_reg_header_shown",
     "the first line must be \"%1\" or \"%2\", not \"%3\""},
    {WindowText::kEditorRegCutUtf16, "editor_reg_cut_utf16",
     "the file ends in the middle of a UTF-16 character"},
    {WindowText::kEditorRegNeitherKeyNorValue, "editor_reg_neither_key_nor_value",
     "this is neither a [key] line nor a value line"},
    {WindowText::kEditorRegBadBackslash, "editor_reg_bad_backslash",
     "a backslash in a quoted string must be doubled (\\\\) or escape a quote (\\\")"},
    {WindowText::kEditorRegNoClosingQuote, "editor_reg_no_closing_quote",
     "the closing quote is missing"},
    {WindowText::kEditorRegNotAHexByte, "editor_reg_not_a_hex_byte", "'%1' is not a byte in hex"},
    {WindowText::kEditorRegNoClosingBracket, "editor_reg_no_closing_bracket",
     "the closing ] of the key name is missing"},
    {WindowText::kEditorRegKeyNameBlank, "editor_reg_key_name_blank",
     "the key name starts with a blank"},
    {WindowText::kEditorRegInvalidKeyName, "editor_reg_invalid_key_name", "invalid key name '%1'"},
    {WindowText::kEditorRegUnknownRoot, "editor_reg_unknown_root", "unknown root key '%1'"},
    {WindowText::kEditorRegRootDeleted, "editor_reg_root_deleted", "a root key cannot be deleted"},
    {WindowText::kEditorRegNoEquals, "editor_reg_no_equals", "'=' must follow the value name"},
    {WindowText::kEditorRegValueBeforeKey, "editor_reg_value_before_key",
     "a value comes before any [key] line"},
    {WindowText::kEditorRegValueUnderDeletedKey, "editor_reg_value_under_deleted_key",
     "a value stands under a key that the file deletes"},
    {WindowText::kEditorRegKeyLineUnread, "editor_reg_key_line_unread",
     "the value's key line %1 could not be read"},
    {WindowText::kEditorRegValueNameTooLong, "editor_reg_value_name_too_long",
     "the value name is longer than %1 characters"},
    {WindowText::kEditorRegTextAfterQuote, "editor_reg_text_after_quote",
     "unexpected text after the closing quote"},
    {WindowText::kEditorRegBadDword, "editor_reg_bad_dword",
     "dword: must be followed by one to 8 hex digits"},
    {WindowText::kEditorRegBadData, "editor_reg_bad_data",
     "the data must be a quoted string, dword:, hex: or hex(type):, or - to delete"},
    {WindowText::kEditorRegNoColonAfterHex, "editor_reg_no_colon_after_hex",
     "':' must follow hex or hex(type)"},
    {WindowText::kEditorRegBadHexType, "editor_reg_bad_hex_type",
     "hex( must hold a type number of up to 8 hex digits and a closing )"},
    {WindowText::kEditorRegBackslashNotAfterComma, "editor_reg_backslash_not_after_comma",
     "a continuation backslash must follow a comma"},
    {WindowText::kEditorRegHexCutByEntry, "editor_reg_hex_cut_by_entry",
     "the hex data goes on with a backslash, but line %1 starts a new entry"},
    {WindowText::kEditorRenameValueTaken, "editor_rename_value_taken",
     "Cannot rename %1: a value named %2 already exists."},
    {WindowText::kAdminDeclined, "admin_declined",
     "Vantorel was not started again as administrator: it goes on watching the machine keys "
     "without protecting them."},
    {WindowText::kAdminNotStarted, "admin_not_started",
     "Vantorel could not be started again as administrator (%1): it goes on watching the machine "
     "keys without protecting them."},
};
// Stops the build when a WindowText value is added without a row, or a row without a value.
// kLanguageBodyLines is computed from kCount too, so a new text also adds one line to a complete
// language file.
static_assert(std::size(kBuiltin) == static_cast<size_t>(WindowText::kCount));

// Walks the table at compile time and compares the id in row i with i. Together with the size
// check above, this proves that every id below kCount finds its own row, so swapping two rows
// breaks the build instead of showing one message in place of another.
constexpr bool InOrder() {
  for (size_t i = 0; i < std::size(kBuiltin); ++i) {
    if (static_cast<size_t>(kBuiltin[i].id) != i) return false;
  }
  return true;
}
static_assert(InOrder(), "kBuiltin lists the texts in the order of WindowText");

// True where a place starts: a percent sign with a digit from 1 to 9 right after it. Just one
// digit is read, so "%10" is place 1 followed by a plain 0, while "%0" and a percent sign at the
// very end are ordinary text. `at` must be below the text's size.
bool IsPlace(std::string_view text, size_t at) {
  // The size test has to come before text[at + 1] is read, since a string_view need not have a
  // terminator behind its last character.
  return text[at] == '%' && at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9';
}

}  // namespace

// Returns the places of a text as a bit mask, with bit n standing for %n, so neither order nor
// repetition matters. A text with %1 and %2 gives 2 + 4 = 6, whichever comes first and however
// often each one appears; a text without places, the empty one included, gives 0. Set compares two
// such masks.
unsigned PlacesOf(std::string_view text) {
  unsigned places = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Subtracting '0' makes the digit itself the bit number, so bits 1 to 9 are used and bit 0
    // stays clear.
    if (IsPlace(text, i)) places |= 1u << (text[i + 1] - '0');
  }
  return places;
}

namespace {
// Copies the text in one pass and puts parts[n - 1] where %n stands. Inserted parts are not
// scanned again, so a file name or registry value that happens to contain "%2" appears as it is
// and cannot pull in another part. A part may be used several times or not at all, and with a
// count of 0 `parts` is never read.
std::string Fill(std::string_view text, const std::string_view* parts, size_t count) {
  std::string out;
  // The text's length is just a starting size; the string grows when the parts are longer than the
  // places they fill.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsPlace(text, i)) {
      // Parts count from 0 while places count from 1: %1 gives '1' - '1' = 0 and %9 gives 8.
      // IsPlace has already limited the digit, so the subtraction cannot go below zero.
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      // A place without a part stays in the output as written: "%1: %2" filled with the single
      // part "a" becomes "a: %2".
      if (n < count) {
        out += parts[n];
        // Moves onto the digit, and the loop's own increment then moves past it. Without this step
        // the digit would be printed right after the part.
        ++i;
        continue;
      }
    }
    // Takes ordinary characters and also the percent sign of an unfilled place, whose digit is
    // copied in the next round.
    out += text[i];
  }
  return out;
}
}  // namespace

// Entry for callers that have the parts at hand in a braced list. The views are read during the
// call and copied into the result, so temporaries in the list are fine.
std::string FillPlaces(std::string_view text, std::initializer_list<std::string_view> parts) {
  return Fill(text, parts.begin(), parts.size());
}

namespace {
// Variant for parts kept as owned strings, as in WindowTextError and Said. Unlike FillPlaces, it
// takes the text by id from the given language.
std::string Filled(const WindowTexts& texts, WindowText id, const std::vector<std::string>& parts) {
  // These views point into `parts`, which outlives them here; Fill returns a string of its own, so
  // nothing refers to them after the return.
  std::vector<std::string_view> views(parts.begin(), parts.end());
  return Fill(texts[id], views.data(), views.size());
}
}  // namespace

// Words the message in English for what() and keeps the id and parts for Text. The base class is
// initialised before the members, so Filled reads `parts` while it is still whole, and the move
// into parts_ empties it afterwards.
WindowTextError::WindowTextError(WindowText id, std::vector<std::string> parts)
    : std::runtime_error(Filled(WindowTexts::English(), id, parts)),
      id_(id),
      parts_(std::move(parts)) {}

// Fills the same parts into the wording of `texts`, so an error thrown where no language is known
// can still be shown in the user's own. what() stays English.
std::string WindowTextError::Text(const WindowTexts& texts) const {
  return Filled(texts, id_, parts_);
}

// One shared, unchangeable set, built at the first call and kept until the program ends, so the
// reference can be held. The language makes this first construction safe when several threads
// arrive at once.
const WindowTexts& WindowTexts::English() {
  static const WindowTexts english;
  return english;
}

// Fills every slot from the table, which the asserts above prove complete. A text that no language
// file replaces is therefore still there in English, and Set can work on single texts in whatever
// order they come.
WindowTexts::WindowTexts() {
  for (const Builtin& b : kBuiltin) texts_[Index(b.id)] = b.text;
}

// Fills the text this object holds at present, translated or built in. Parts beyond the text's
// places are ignored, and places beyond the parts stay visible.
std::string WindowTexts::Say(WindowText id, std::initializer_list<std::string_view> parts) const {
  return FillPlaces((*this)[id], parts);
}

// The services' cases follow one another as the window texts that word them do.
static_assert(static_cast<int>(SaidCase::kNothingToOpen) == 1);
// Say(const Said&) turns a case into a text by its distance from kNothingToOpen, so both enums
// must run in step. This compares the distance between the first and the last case in each; a case
// added to one enum needs its text at the same position in the other.
static_assert(static_cast<int>(WindowText::kSaidPrintProgramFailed) -
                  static_cast<int>(WindowText::kSaidNothingToOpen) ==
              static_cast<int>(SaidCase::kPrintProgramFailed) -
                  static_cast<int>(SaidCase::kNothingToOpen));

// Words what a service reported. The parts go in as they came unless the report carries a system
// error number; then the last part, which holds the reason, is put into the window's language
// where that language has words for it.
std::string WindowTexts::Say(const Said& said) const {
  // An empty report gives an empty string, and this has to be settled before the case is used as
  // an offset.
  if (said.empty()) return "";
  // Cases count from 1, hence the minus 1: case 1 is kSaidNothingToOpen itself, and case 3 is two
  // texts further on, kSaidOwnProgramNotBeside.
  const WindowText id = static_cast<WindowText>(static_cast<int>(WindowText::kSaidNothingToOpen) +
                                                static_cast<int>(said.what) - 1);
  // Without an error number there is no reason to translate. The test for empty parts also
  // protects parts.back() below, which must not be called on an empty vector.
  if (said.reason_error == 0 || said.parts.empty()) return Filled(*this, id, said.parts);
  // Works on a copy because the last part may be replaced, while the caller's report must stay as
  // it is and may be worded again in another language.
  std::vector<std::string> parts = said.parts;
  // Rebuilds the file error from its number, so the overload for EInOutError can look up the
  // reason in the same way as for a thrown one.
  const EInOutError error = EInOutError::FromErrno(said.reason_error);
  // Only a language that words the error replaces the system's own text, which English keeps.
  if (std::string worded = Say(error); worded != error.what()) parts.back() = std::move(worded);
  return Filled(*this, id, parts);
}

// Builds the sentence in two steps: the first switch words what went wrong, the second puts that
// reason and the file's name into a sentence about what was being done. "Disk full" while writing
// a.txt becomes, in English, "Disk full: cannot write 'a.txt'".
std::string WindowTexts::Say(const EInOutError& error) const {
  std::string kind;
  // There is no default branch: a kind without a case here would leave `kind` empty, and the
  // sentence below would come out without its reason.
  switch (error.kind()) {
    case FileErrorKind::kUnknown:
      // With no known kind there is nothing to look up, so the exception's own message is returned
      // whole and the second switch is skipped.
      return error.what();
    case FileErrorKind::kNotFound:
      kind = (*this)[WindowText::kFileNotFound];
      break;
    case FileErrorKind::kAccessDenied:
      kind = (*this)[WindowText::kFileAccessDenied];
      break;
    case FileErrorKind::kTooManyFiles:
      kind = (*this)[WindowText::kFileTooManyOpen];
      break;
    case FileErrorKind::kDiskFull:
      kind = (*this)[WindowText::kFileDiskFull];
      break;
    case FileErrorKind::kInvalidName:
      kind = (*this)[WindowText::kFileInvalidName];
      break;
    case FileErrorKind::kBeingChanged:
      kind = (*this)[WindowText::kFileBeingChanged];
      break;
    case FileErrorKind::kIsFolder:
      kind = (*this)[WindowText::kFileIsFolder];
      break;
    case FileErrorKind::kNotFolder:
      kind = (*this)[WindowText::kFileNotFolder];
      break;
    case FileErrorKind::kReadOnly:
      kind = (*this)[WindowText::kFileReadOnly];
      break;
    case FileErrorKind::kDeviceError:
      kind = (*this)[WindowText::kFileDeviceError];
      break;
    case FileErrorKind::kSystemText:
      kind = error.detail();  // the system's own words, which no language file names
      break;
    case FileErrorKind::kNumber:
      // The detail fills the place in the text, so a detail of "29" reads "I/O error 29" in
      // English.
      kind = Say(WindowText::kFileErrorNumber, {error.detail()});
      break;
  }
  // In the four sentences used here %1 is the subject and %2 the reason. The English texts put %2
  // first, and a translation may turn the order round, because the number and not the position
  // picks the part.
  switch (error.doing()) {
    case FileDoing::kNone:
      // No action or file is named, so the reason stands alone.
      return kind;
    case FileDoing::kReading:
      return Say(WindowText::kFileCannotRead, {error.subject(), kind});
    case FileDoing::kWriting:
      return Say(WindowText::kFileCannotWrite, {error.subject(), kind});
    case FileDoing::kCreating:
      return Say(WindowText::kFileCannotCreate, {error.subject(), kind});
    case FileDoing::kOther:
      // Joined directly rather than through kFileFailed, so a language file changes the reason
      // here but not the shape of the line.
      return kind + ": " + error.subject();  // the caller's own words
    case FileDoing::kNamed:
      // Leaves the switch for the general sentence after it, which in English gives, for example,
      // "File not found: a.txt".
      break;
  }
  return Say(WindowText::kFileFailed, {error.subject(), kind});
}

// Picks the wording by the exception's real type, so one handler for std::exception can show any
// error. The casts are made on pointers because a failed one then gives null and the next type is
// tried, whereas a failed cast to a reference would throw.
std::string ErrorText(const WindowTexts& texts, const std::exception& error) {
  if (const auto* said = dynamic_cast<const WindowTextError*>(&error)) return said->Text(texts);
  if (const auto* file = dynamic_cast<const EInOutError*>(&error)) return texts.Say(*file);
  // Other exceptions carry no id or kind to look up, so their message is shown in whatever
  // language it was made.
  return error.what();
}

// Stores a translation if it fits the built-in text's places, and returns whether it did. The
// places are compared as sets: for kValueGone, which has %1 and %2 (mask 6), a text with %2 before
// %1 is accepted, while one with just %1 (mask 2) is refused. An empty text has mask 0, so it can
// blank a text without places, such as kButtonOk, but not one with places.
bool WindowTexts::Set(WindowText id, const std::string& text) {
  // FromName gives kCount for an unknown name, so its result can be passed straight in. The test
  // must come first, because kCount lies one past the end of the arrays indexed below.
  if (id == WindowText::kCount) return false;
  // Without this check a translation could silently drop a file name or an error, or show a bare
  // "%3" for which the caller supplies no part.
  if (PlacesOf(text) != PlacesOf(BuiltIn(id))) {
    // Goes back to English even if an earlier call had stored a fitting translation, so after a
    // refusal the text does not depend on what was set before.
    texts_[Index(id)] = BuiltIn(id);
    return false;
  }
  texts_[Index(id)] = text;
  return true;
}

// Gives null for kCount, which has no row; callers must check for that before using the result as
// a string. Other names point into the constant table and stay valid for the whole run.
const char* WindowTexts::Name(WindowText id) {
  return id == WindowText::kCount ? nullptr : kBuiltin[Index(id)].name;
}

// Searches the table from the top for an exact match. A name that is not there gives kCount, which
// Set answers with false and Name with null, so callers can tell a window text's name from any
// other.
WindowText WindowTexts::FromName(std::string_view name) {
  for (const Builtin& b : kBuiltin) {
    if (name == b.name) return b.id;
  }
  return WindowText::kCount;
}

// The English text as a string, whatever Set has done to any WindowTexts object. Set measures new
// texts against it and falls back to it. `id` must be below kCount, since the index is not checked
// here.
const std::string& WindowTexts::BuiltIn(WindowText id) {
  // Built once, at the first call, from the character pointers of the table. That lets the
  // function return a reference that stays valid and saves making a new string at every call.
  static const std::array<std::string, static_cast<size_t>(WindowText::kCount)> texts = [] {
    std::array<std::string, static_cast<size_t>(WindowText::kCount)> all;
    for (const Builtin& b : kBuiltin) all[Index(b.id)] = b.text;
    return all;
  }();
  return texts[Index(id)];
}

// Builds one entry of a file dialog's filter, with a bar between the description and the patterns:
// "EXE files" with "*.exe" for both arguments gives "EXE files (*.exe)|*.exe". `shown` is what the
// user reads and `patterns` stands after the bar; both are inserted unchanged, so `shown` must not
// contain a bar.
std::string FilterEntry(const WindowTexts& texts, WindowText id, const std::string& shown,
                        const std::string& patterns) {
  std::string description = texts[id];
  // The description can come from a language file, and a bar in it would be taken for the
  // separator, so that the rest of the description would be read as patterns. "A|B" is therefore
  // shown as "A/B". The change is made on a copy, so the stored text keeps its bar.
  std::replace(description.begin(), description.end(), '|', '/');
  return description + " (" + shown + ")|" + patterns;
}

}  // namespace vantorel
