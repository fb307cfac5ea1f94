// The language file format: which line reaches which caption or text, the chains of filler lines,
// the listing of language files and the writing of "main.lng".
#include "lang/language_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/text_lines.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

// The lines of a complete body.
constexpr int kComplete = static_cast<int>(kLanguageBodyLines);

// "L1" to "L<count>", with the lines named in `empty` left empty.
std::vector<std::string> Body(int count, std::initializer_list<int> empty = {}) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back("L" + std::to_string(n));
  for (int n : empty) lines[n - 1].clear();
  return lines;
}

// Every place a complete body reaches, with the line it takes there.
const std::map<std::string, int>& CompleteLines() {
  // Built once, on the first call. The numbers left out (16, 24, 29 to 33, 35, 36, 41, 48 and 58
  // to 63) are lines that reach no place of their own; from 64 to 312 there is no gap. A new text
  // needs a row here and a higher line count, or the test of the complete body fails.
  static const std::map<std::string, int> lines = {
      {"O.CheckBox20", 1},
      {"M.CheckBox2", 2},
      {"M.CheckBox1", 3},
      {"M.NoChan", 4},
      {"O.VCK", 5},
      {"O.RNC", 6},
      {"O.Label3", 7},
      {"M.Label1", 8},
      {"M.Button1", 9},
      {"M.Button4", 10},
      {"M.Button5", 11},
      {"M.SHide", 12},
      {"M.Button21", 13},
      {"M.Button22", 14},
      {"M.Button23", 15},
      {"O.Button9", 17},
      {"M.Button7", 18},
      {"M.TabSheet1", 19},
      {"M.TabSheet2", 20},
      {"O.TabSheet4", 21},
      {"O.DelKeyButton", 22},
      {"O.AddKey", 23},
      {"O.TabSheet3", 25},
      {"O.LangLabel", 26},
      {"O.Label7", 27},
      {"M.Antivirus", 28},
      {"M.fmonSwitch", 34},
      {"T.added", 37},
      {"T.deleted", 38},
      {"T.rename", 39},
      {"T.value_changed", 40},
      {"T.monitoring_disabled", 42},
      {"T.monitoring_enabled", 43},
      {"M.N11", 44},
      {"M.N21", 45},
      {"M.Clearlist1", 46},
      {"M.Deleteall1", 47},
      {"O.Label11", 49},
      {"T.browser_add", 50},
      {"T.browser_close", 51},
      {"T.browser_key_names", 52},
      {"T.browser_parameters", 53},
      {"T.browser_hint", 54},
      {"O.lang_but", 55},
      {"O.view_reg", 56},
      {"T.browser_caption", 57},
      {"O.CheckBox3", 64},
      {"T.incorrect_value", 65},
      {"M.Button2", 66},
      {"M.CloseButton", 67},
      {"M.REdit", 68},
      {"M.Faststring1", 69},
      {"M.Antiviruscheck1", 70},
      {"M.Options1", 71},
      {"O.optform", 72},
      {"O.TabSheet1", 73},
      {"O.TabSheet2", 74},
      {"O.TabSheet9", 75},
      {"O.TabSheet10", 76},
      {"O.TabSheet5", 77},
      {"O.Button1", 78},
      {"O.Button3", 79},
      {"O.Button4", 80},
      {"O.Button5", 81},
      {"O.Button6", 82},
      {"O.Button7", 83},
      {"O.Label1", 84},
      {"O.Label2", 85},
      {"O.RegEditButton", 86},
      {"O.AntivirusButton", 87},
      {"M.Button24", 88},
      {"M.Savelist1", 89},
      {"O.NotifyBox", 90},
      {"M.TabSheet3", 91},
      {"M.AutoDelete", 92},
      {"M.AutoEdit", 93},
      {"M.AutoCopy", 94},
      {"O.EventsGroup", 95},
      {"O.EventFileBox", 96},
      // What the windows say.
      {"T.system_log_box", 97},
      {"T.monitor_string_title", 98},
      {"T.button_ok", 99},
      {"T.button_cancel", 100},
      {"T.quit_caption", 101},
      {"T.quit_question", 102},
      {"T.admin_caption", 103},
      {"T.admin_notice", 104},
      {"T.admin_question", 105},
      {"T.journal_nothing_yet", 106},
      {"T.clear_caption", 107},
      {"T.clear_question", 108},
      {"T.filter_text", 109},
      {"T.filter_csv", 110},
      {"T.filter_html", 111},
      {"T.save_failed", 112},
      {"T.print_empty", 113},
      {"T.auto_delete_caption", 114},
      {"T.auto_delete_value", 115},
      {"T.auto_delete_line", 116},
      {"T.column_location", 117},
      {"T.column_name", 118},
      {"T.column_type", 119},
      {"T.column_data", 120},
      {"T.column_status", 121},
      {"T.status_exists", 122},
      {"T.status_missing", 123},
      {"T.status_no_path", 124},
      {"T.status_virus", 125},
      {"T.status_blocked", 126},
      {"T.default_value_name", 127},
      {"T.ini_line_type", 128},
      {"T.nothing_deleted", 129},
      {"T.no_antivirus_set", 130},
      {"T.keys_left_out", 131},
      {"T.subkeys_left_out", 132},
      {"T.no_program_at_path", 133},
      {"T.key_list_cut", 134},
      {"T.key_path_empty", 135},
      {"T.key_missing", 136},
      {"T.said_nothing_to_open", 137},
      {"T.said_own_program_missing", 138},
      {"T.said_own_program_not_beside", 139},
      {"T.said_no_opener", 140},
      {"T.said_no_such_file", 141},
      {"T.said_cannot_start", 142},
      {"T.said_out_of_memory", 143},
      {"T.said_access_denied", 144},
      {"T.said_no_association", 145},
      {"T.said_open_failed", 146},
      {"T.said_printed_to_port_file", 147},
      {"T.said_port_file_unwritable", 148},
      {"T.said_port_file_write_failed", 149},
      {"T.said_print_failed", 150},
      {"T.said_print_command_not_started", 151},
      {"T.said_print_command_cannot_start", 152},
      {"T.said_print_command_unfinished", 153},
      {"T.said_print_command_refused", 154},
      {"T.said_print_no_temporary_folder", 155},
      {"T.said_print_copy_unwritable", 156},
      {"T.said_print_no_program", 157},
      {"T.said_print_cancelled", 158},
      {"T.said_print_program_missing", 159},
      {"T.said_print_program_denied", 160},
      {"T.said_print_out_of_memory", 161},
      {"T.said_print_program_failed", 162},
      {"T.more_reports", 163},
      {"T.value_key_gone", 164},
      {"T.value_gone", 165},
      {"T.value_not_permitted", 166},
      {"T.value_refused", 167},
      {"T.line_gone", 168},
      {"T.no_tray_area", 169},
      {"T.blocked_name_empty", 170},
      {"T.blocked_name_too_long", 171},
      {"T.control_line_break", 172},
      {"T.control_list_changed", 173},
      {"T.icon_invalid", 174},
      {"T.unknown_error", 175},
      {"T.language_code", 176},
      {"T.filter_exe", 177},
      {"T.filter_key_lists", 178},
      {"T.filter_languages", 179},
      {"T.report_journal", 180},
      {"T.report_changes", 181},
      {"T.report_stamp", 182},
      {"T.report_kind", 183},
      {"T.file_not_found", 184},
      {"T.file_access_denied", 185},
      {"T.file_too_many_open", 186},
      {"T.file_disk_full", 187},
      {"T.file_invalid_name", 188},
      {"T.file_being_changed", 189},
      {"T.file_is_folder", 190},
      {"T.file_not_folder", 191},
      {"T.file_read_only", 192},
      {"T.file_device_error", 193},
      {"T.file_error_number", 194},
      {"T.file_failed", 195},
      {"T.file_cannot_read", 196},
      {"T.file_cannot_write", 197},
      {"T.file_cannot_create", 198},
      // The registry editor's window.
      {"T.editor_title", 199},
      {"T.editor_menu_file", 200},
      {"T.editor_import", 201},
      {"T.editor_export", 202},
      {"T.editor_exit", 203},
      {"T.editor_menu_edit", 204},
      {"T.editor_menu_new", 205},
      {"T.editor_new_key_item", 206},
      {"T.editor_new_string", 207},
      {"T.editor_new_binary", 208},
      {"T.editor_new_dword", 209},
      {"T.editor_new_qword", 210},
      {"T.editor_new_multi_string", 211},
      {"T.editor_new_expand_string", 212},
      {"T.editor_modify", 213},
      {"T.editor_rename_value_item", 214},
      {"T.editor_delete_value_item", 215},
      {"T.editor_rename_key_item", 216},
      {"T.editor_delete_key_item", 217},
      {"T.editor_find_item", 218},
      {"T.editor_find_next_item", 219},
      {"T.editor_menu_view", 220},
      {"T.editor_refresh", 221},
      {"T.editor_value_not_set", 222},
      {"T.editor_empty_binary", 223},
      {"T.editor_yes", 224},
      {"T.editor_no", 225},
      {"T.editor_filter_reg", 226},
      {"T.editor_filter_all", 227},
      {"T.editor_store_failed", 228},
      {"T.editor_refused", 229},
      {"T.editor_key_gone", 230},
      {"T.editor_key_read_only", 231},
      {"T.editor_cannot_create_key", 232},
      {"T.editor_cannot_rename_key", 233},
      {"T.editor_cannot_delete_key", 234},
      {"T.editor_cannot_create_value", 235},
      {"T.editor_cannot_change_value", 236},
      {"T.editor_cannot_rename_value", 237},
      {"T.editor_cannot_delete_value", 238},
      {"T.editor_new_key", 239},
      {"T.editor_new_key_label", 240},
      {"T.editor_key_name_invalid", 241},
      {"T.editor_key_exists", 242},
      {"T.editor_cannot_create_named_key", 243},
      {"T.editor_root_not_renamed", 244},
      {"T.editor_rename_key", 245},
      {"T.editor_new_name", 246},
      {"T.editor_rename_key_invalid", 247},
      {"T.editor_rename_key_taken", 248},
      {"T.editor_cannot_rename_named_key", 249},
      {"T.editor_root_not_deleted", 250},
      {"T.editor_confirm_key_delete", 251},
      {"T.editor_key_delete_question", 252},
      {"T.editor_new_value", 253},
      {"T.editor_new_value_label", 254},
      {"T.editor_value_exists", 255},
      {"T.editor_cannot_create_named_value", 256},
      {"T.editor_edit_title", 257},
      {"T.editor_value_data_label", 258},
      {"T.editor_data_nul", 259},
      {"T.editor_data_empty_item", 260},
      {"T.editor_data_dword", 261},
      {"T.editor_data_qword", 262},
      {"T.editor_data_hex", 263},
      {"T.editor_default_not_renamed", 264},
      {"T.editor_rename_value", 265},
      {"T.editor_rename_empty", 266},
      {"T.editor_cannot_rename_named", 267},
      {"T.editor_confirm_value_delete", 268},
      {"T.editor_value_delete_question", 269},
      {"T.editor_export_title", 270},
      {"T.editor_key_name_break", 271},
      {"T.editor_value_name_break", 272},
      {"T.editor_cannot_export", 273},
      {"T.editor_import_title", 274},
      {"T.editor_cannot_open", 275},
      {"T.editor_invalid_file", 276},
      {"T.editor_line_skipped", 277},
      {"T.editor_import_stopped", 278},
      {"T.editor_cannot_import", 279},
      {"T.editor_import_warnings", 280},
      {"T.editor_imported", 281},
      {"T.editor_find", 282},
      {"T.editor_find_label", 283},
      {"T.editor_find_done", 284},
      {"T.editor_reg_header", 285},
      {"T.editor_reg_header_utf16", 286},
      {"T.editor_reg_header_shown", 287},
      {"T.editor_reg_cut_utf16", 288},
      {"T.editor_reg_neither_key_nor_value", 289},
      {"T.editor_reg_bad_backslash", 290},
      {"T.editor_reg_no_closing_quote", 291},
      {"T.editor_reg_not_a_hex_byte", 292},
      {"T.editor_reg_no_closing_bracket", 293},
      {"T.editor_reg_key_name_blank", 294},
      {"T.editor_reg_invalid_key_name", 295},
      {"T.editor_reg_unknown_root", 296},
      {"T.editor_reg_root_deleted", 297},
      {"T.editor_reg_no_equals", 298},
      {"T.editor_reg_value_before_key", 299},
      {"T.editor_reg_value_under_deleted_key", 300},
      {"T.editor_reg_key_line_unread", 301},
      {"T.editor_reg_value_name_too_long", 302},
      {"T.editor_reg_text_after_quote", 303},
      {"T.editor_reg_bad_dword", 304},
      {"T.editor_reg_bad_data", 305},
      {"T.editor_reg_no_colon_after_hex", 306},
      {"T.editor_reg_bad_hex_type", 307},
      {"T.editor_reg_backslash_not_after_comma", 308},
      {"T.editor_reg_hex_cut_by_entry", 309},
      {"T.editor_rename_value_taken", 310},
      {"T.admin_declined", 311},
      {"T.admin_not_started", 312},
  };
  return lines;
}

// The assignments as "M.name" -> text (M main window, O options, T message texts).
std::map<std::string, std::string> Applied(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> applied;
  for (const LangAssignment& a : LanguageAssignments(lines)) {
    const char* window = a.target == LangTarget::kMainWindow      ? "M."
                         : a.target == LangTarget::kOptionsWindow ? "O."
                                                                  : "T.";
    // emplace() refuses a key it already holds, so a place that is assigned twice in one body
    // fails here instead of hiding behind the later text.
    EXPECT_TRUE(applied.emplace(window + a.name, a.text).second) << a.name << " twice";
  }
  return applied;
}

// What a complete body applies, every line `shift` positions earlier from line `from` on, less
// the places in `absent`.
std::map<std::string, std::string> Expected(int from, int shift,
                                            std::initializer_list<std::string> absent) {
  std::map<std::string, std::string> expected;
  for (const auto& [place, line] : CompleteLines()) {
    const int taken = line >= from ? line - shift : line;
    expected[place] = "L" + std::to_string(taken);
  }
  // Taken out last, after the shift, because an absent place still has a row in the table but
  // receives no assignment at all.
  for (const std::string& place : absent) expected.erase(place);
  return expected;
}

// Older files of 65, 94, 198 lines (the last before the registry editor's texts) or 310 (the last
// before the administrator start's outcomes) keep working: what comes after their last line keeps
// its text.
TEST(LanguageAssignmentsTest, CompleteBodyReachesEveryPlaceAndLinesAfterItNoMore) {
  // The number is written out on purpose beside the constant: a body that grows has to be noticed
  // here, and the older length added to the list below.
  EXPECT_EQ(kComplete, 312);
  EXPECT_EQ(Applied(Body(kComplete)), Expected(1, 0, {}));
  // Eight lines too many change nothing, neither the assignments nor their order, so a longer file
  // can still be read.
  EXPECT_EQ(LanguageAssignments(Body(kComplete + 8)), LanguageAssignments(Body(kComplete)));
  for (int older_lines : {65, 94, 198, 310}) {
    std::map<std::string, std::string> older = Expected(1, 0, {});
    // Drops the places whose line lies past the end of the older file. They must get no
    // assignment, not an empty one, since an empty one would wipe the built-in text.
    std::erase_if(older,
                  [&](const auto& place) { return CompleteLines().at(place.first) > older_lines; });
    EXPECT_EQ(Applied(Body(older_lines)), older) << older_lines;
  }
}

TEST(LanguageAssignmentsTest, EmptyLines) {
  const struct {
    const char* what;
    std::vector<std::string> body;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"an empty caption line keeps that caption", Body(kComplete, {2}),
       Expected(1, 0, {"M.CheckBox2"})},
      {"an empty text line empties the text", Body(kComplete, {44}),
       [] {
         auto e = Expected(1, 0, {});
         e["M.N11"] = "";
         return e;
       }()},
      // The chain 16-17 stops at once: Button9 keeps its caption, every later row one line
      // earlier.
      {"empty line 16", Body(kComplete, {16}), Expected(18, 1, {"O.Button9"})},
      {"empty line 24", Body(kComplete, {24}), Expected(26, 1, {"O.TabSheet3"})},
      {"empty line 31", Body(kComplete, {31}), Expected(35, 3, {"M.fmonSwitch"})},
      // The added text keeps its own, and line 36 becomes the deleted text.
      {"empty line 35", Body(kComplete, {35}), Expected(38, 2, {"T.added"})},
      {"empty line 36", Body(kComplete, {36}), Expected(38, 1, {"T.added"})},
      // A chain read to its end applies its last line, empty or not.
      {"empty line 37", Body(kComplete, {37}),
       [] {
         auto e = Expected(1, 0, {});
         e["T.added"] = "";
         return e;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(Applied(c.body), c.expected) << c.what;
}

TEST(LanguageAssignmentsTest, TenLinesEmptyEveryTextButTheAddedOne) {
  std::map<std::string, std::string> expected;
  for (const auto& [place, line] : CompleteLines()) {
    if (line <= 10) {
      expected[place] = "L" + std::to_string(line);
    } else if ((place[0] == 'T' && line <= 65) || place == "M.N11" || place == "M.N21" ||
               place == "M.Clearlist1" || place == "M.Deleteall1" || place == "O.Label11" ||
               place == "O.lang_but" || place == "O.view_reg") {
      expected[place] = "";
    }
  }
  expected.erase("T.added");
  EXPECT_EQ(Applied(Body(10)), expected);
}

TEST(LanguageAssignmentsTest, MessageTextsByName) {
  KindTexts kinds;
  BrowserTexts browser;
  WindowTexts windows;
  // The name alone decides which of the three structures is written. The trailing blank belongs to
  // the text, as in the built-in "Deleted " below.
  EXPECT_TRUE(SetMessageText("added", "Neu ", &kinds, &browser, &windows));
  // An empty caption is accepted and stored; this kind of text has no check that would turn it
  // back to English.
  EXPECT_TRUE(SetMessageText("browser_caption", "", &kinds, &browser, &windows));
  EXPECT_TRUE(SetMessageText("browser_hint", "Wurzel", &kinds, &browser, &windows));
  EXPECT_TRUE(SetMessageText("quit_question", "Beenden?", &kinds, &browser, &windows));
  // N11 is a menu item of the main window, not a message text, so the call returns false and the
  // caller has to look for it elsewhere.
  EXPECT_FALSE(SetMessageText("N11", "x", &kinds, &browser, &windows));
  EXPECT_EQ(kinds.added, "Neu ");
  EXPECT_EQ(kinds.deleted, "Deleted ");
  EXPECT_EQ(browser.caption, "");
  EXPECT_EQ(browser.hint, "Wurzel");
  EXPECT_EQ(windows[WindowText::kQuitQuestion], "Beenden?");
}

// A translation must keep the places of the English text: one that lost a file name or a count,
// or names a part that is not there, leaves the English text.
TEST(WindowTextsTest, ATranslationWithOtherPlacesKeepsTheEnglishText) {
  const std::string english = WindowTexts::BuiltIn(WindowText::kKeyListCut);
  // The set of places decides, not their order or number: the second text names %1 twice and
  // starts with %4, yet uses the same four places as the English one. The empty text loses all
  // four and is refused.
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {"Die Liste %1: %2 Zeilen, bis %3, %4 aufgenommen.", true},
      {"%4 von %2 Zeilen aus %1 aufgenommen (bis %3); %1 ist zu lang.", true},
      {"Die Liste %1 hat %2 Zeilen; %4 aufgenommen.", false},  // %3 lost
      {"Die Liste %1 hat %2 Zeilen, %3, %4 und %5.", false},   // %5 is no part
      {"Die Liste hat zu viele Zeilen.", false},
      {"", false},
  };
  for (const auto& c : cases) {
    WindowTexts texts;
    EXPECT_EQ(texts.Set(WindowText::kKeyListCut, c.text), c.taken) << c.text;
    // A refused text must also leave English in force, so the return value and the stored text are
    // checked together.
    EXPECT_EQ(texts[WindowText::kKeyListCut], c.taken ? c.text : english) << c.text;
  }
  // A text that was taken goes back to English when a later file breaks it.
  WindowTexts texts;
  ASSERT_TRUE(texts.Set(WindowText::kQuitQuestion, "Beenden?"));
  EXPECT_FALSE(texts.Set(WindowText::kQuitQuestion, "Beenden %1?"));
  EXPECT_EQ(texts[WindowText::kQuitQuestion], "Do you want to quit Vantorel?");
  // Through the file: the broken line keeps English, the line after it is still read.
  std::vector<std::string> body = Body(kComplete);
  body[97 + static_cast<int>(WindowText::kClearQuestion) - 1] = "Protokoll leeren?";
  body[97 + static_cast<int>(WindowText::kFilterText) - 1] = "Textdatei";
  const WindowTexts windows = WindowTextsOf(body);
  // The German line names no place although the English text has one, so it is refused, while the
  // next line is taken all the same.
  EXPECT_EQ(windows[WindowText::kClearQuestion], WindowTexts::BuiltIn(WindowText::kClearQuestion));
  EXPECT_EQ(windows[WindowText::kFilterText], "Textdatei");
}

TEST(WindowTextsTest, SayFillsEachPlaceOnceWithThePartAsItStands) {
  // Filling is a single pass over the text. Places can repeat or change order, and a part that
  // itself contains "%2" is copied as it stands. The percent sign has no escape: in "%%1" the
  // first sign stays and "%1" is filled, which gives "%a".
  const struct {
    const char* text;
    std::initializer_list<std::string_view> parts;
    const char* said;
  } cases[] = {
      {"%1 and %2", {"a", "b"}, "a and b"},
      {"%2 before %1, %1 again", {"a", "b"}, "b before a, a again"},
      {"file %1", {"C:\\100%2 %1.txt"}, "file C:\\100%2 %1.txt"},  // a part is not read again
      {"%1 of %3", {"a"}, "a of %3"},                              // no part: stays as written
      {"100% sure, %", {}, "100% sure, %"},
      {"%0 and %%1", {"a"}, "%0 and %a"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillPlaces(c.text, c.parts), c.said) << c.text;
  // Bit n stands for place %n, so "%1 %3 %1" gives 2 + 8 = 10 and the second %1 adds nothing.
  EXPECT_EQ(PlacesOf("%1 %3 %1"), (1u << 1) | (1u << 3));
  EXPECT_EQ(WindowTexts().Say(WindowText::kSaveFailed, {"/tmp/r.csv", "Disk full"}),
            "The report was not saved to /tmp/r.csv: Disk full");
}

// A file error in the window: English says what the error says, whatever its kind and whatever it
// names; another language words the kind and the sentence, the path and the caller's own text kept
// as they are, the system's own words for a kind no language names as the system gives them.
TEST(WindowTextsTest, FileErrorsInTheWindowsWords) {
  // Just some texts are set, so the rows below show both a translated kind and the way back to
  // English for one that is not.
  WindowTexts german;
  german.Set(WindowText::kFileNotFound, "Datei nicht gefunden");
  german.Set(WindowText::kFileDiskFull, "Datenträger voll");
  german.Set(WindowText::kFileErrorNumber, "E/A-Fehler %1");
  // In these sentences %1 is the path and %2 the kind of error, the reverse of the order in which
  // they appear here.
  german.Set(WindowText::kFileFailed, "%2: „%1“");
  german.Set(WindowText::kFileCannotWrite, "%2: „%1“ kann nicht geschrieben werden");
  // The path holds a "%2" and an apostrophe, so a path that was filled a second time, or cut at a
  // quote, would show in the result.
  const std::string path = "/tmp/100%2 a'b.txt";
  // The rows go through the parts an error can have. With a kind alone, the kind's words are the
  // whole message; with a path, the sentence for what was being done goes round them; with the
  // caller's own text, the German kind is put in front of it. EXDEV has no text in any language
  // file, so strerror() supplies the words, and an error made from a plain message is passed on
  // unchanged.
  const struct {
    EInOutError error;
    std::string in_german;
  } cases[] = {
      {EInOutError::FromErrno(ENOENT), "Datei nicht gefunden"},
      {EInOutError::FromErrno(ENOSPC, FileDoing::kWriting, path),
       "Datenträger voll: „/tmp/100%2 a'b.txt“ kann nicht geschrieben werden"},
      {EInOutError::FromErrno(ENOENT, FileDoing::kNamed, path),
       "Datei nicht gefunden: „/tmp/100%2 a'b.txt“"},
      {EInOutError::FromErrno(ENOENT, "cannot link drive C: at '/m/c'"),
       "Datei nicht gefunden: cannot link drive C: at '/m/c'"},
      {EInOutError::FromErrno(EACCES, FileDoing::kReading, path),
       "File access denied: cannot read '/tmp/100%2 a'b.txt'"},  // not translated: English
      {EInOutError::FromErrno(EXDEV, FileDoing::kCreating, path),
       std::string(std::strerror(EXDEV)) + ": cannot create '/tmp/100%2 a'b.txt'"},
      {EInOutError::FromNumber(1117, FileDoing::kNamed, path),
       "E/A-Fehler 1117: „/tmp/100%2 a'b.txt“"},
      {EInOutError("The registry store is damaged"), "The registry store is damaged"},
  };
  for (const auto& c : cases) {
    // English is held to what() itself, so the wording in the window and the wording of the
    // exception cannot drift apart.
    EXPECT_EQ(WindowTexts::English().Say(c.error), c.error.what());
    EXPECT_EQ(german.Say(c.error), c.in_german) << c.error.what();
  }
  // Every kind an errno names reads in English as the error itself does.
  for (int err : {ENOENT, EACCES, EPERM, EMFILE, ENOSPC, EINVAL, EAGAIN, EISDIR, ENOTDIR, EROFS,
                  EIO, EEXIST, 9999}) {
    // Every error number is paired with each way of naming the file, since the kind and the
    // sentence round it are put together from separate texts. 9999 stands for a number that has no
    // kind of its own.
    for (FileDoing doing : {FileDoing::kNone, FileDoing::kNamed, FileDoing::kReading,
                            FileDoing::kWriting, FileDoing::kCreating, FileDoing::kOther}) {
      const EInOutError error = EInOutError::FromErrno(err, doing, path);
      EXPECT_EQ(WindowTexts::English().Say(error), error.what()) << err;
    }
  }
  // A service's reason that is a file error: the language's words, or the system's own in English.
  const Said unwritable{
      SaidCase::kPortFileUnwritable, {"/m/port.txt", "Disk quota exceeded"}, ENOSPC};
  german.Set(WindowText::kSaidPortFileUnwritable, "%1 nicht beschreibbar: %2.");
  // The reason is worded from the stored ENOSPC, not from the text that came with it: German says
  // "Datenträger voll" although the second part reads "Disk quota exceeded". English below keeps
  // the given text.
  EXPECT_EQ(german.Say(unwritable), "/m/port.txt nicht beschreibbar: Datenträger voll.");
  EXPECT_EQ(WindowTexts::English().Say(unwritable),
            "The journal was not printed: no print command (lp) is installed, and /m/port.txt "
            "cannot be written: Disk quota exceeded.");
  // The standard error handler's wording: each kind of error by its own means.
  EXPECT_EQ(ErrorText(german, EInOutError::FromErrno(ENOSPC)), "Datenträger voll");
  // An error that is not a file error has no number or kind to translate, so its own message is
  // shown.
  EXPECT_EQ(ErrorText(german, std::runtime_error("plain")), "plain");
}

// Every text the windows say has its line in each shipped language file, with its places kept;
// a line that is not there would leave that text in English.
TEST(WindowTextsTest, ShippedFilesTranslateEveryWindowText) {
  for (const char* name : {"English.lng", "Deutsch.lng", "Francais.lng"}) {
    std::string content;
    ASSERT_TRUE(ReadWholeFile(std::string(VANTOREL_DATA_DIR) + "/" + name, &content)) << name;
    std::vector<std::string> lines = SplitDataFileLines(content);
    // Three head lines and 312 body lines, 315 in all. This has to be fatal: with another count,
    // the checks below would compare texts against the wrong lines.
    ASSERT_EQ(lines.size(), 3u + kComplete) << name;
    // LanguageAssignments() counts from the first line of the body, so the head has to go before
    // the lines are handed over.
    lines.erase(lines.begin(), lines.begin() + 3);
    std::map<std::string, std::string> applied = Applied(lines);
    // Runs over the enum itself, so a text added there without a line in all three files fails
    // under its own name.
    for (size_t id = 0; id < static_cast<size_t>(WindowText::kCount); ++id) {
      const WindowText text = static_cast<WindowText>(id);
      const std::string place = std::string("T.") + WindowTexts::Name(text);
      // Fatal because applied[place] below would otherwise insert an empty text and report a
      // misleading second failure.
      ASSERT_TRUE(applied.count(place)) << name << " " << place;
      WindowTexts texts;
      // Set() refuses a text whose places differ from the English ones, so this catches a
      // translation that lost a "%1", which a check for being present would let through.
      EXPECT_TRUE(texts.Set(text, applied[place]))
          << name << " " << place << ": " << applied[place];
      if (std::string(name) == "English.lng") {
        // The English file and the built-in texts are two copies of the same wording and must stay
        // equal, or the program would change its words when English is chosen.
        EXPECT_EQ(applied[place], WindowTexts::BuiltIn(text)) << place;
      }
    }
    // Every other place too, but the rename kind word, which English leaves empty.
    for (const auto& [place, line] : CompleteLines()) {
      if (std::string(name) == "English.lng" && place == "T.rename") continue;
      // The count comes first: operator[] on a place that is not there would add it to the map.
      EXPECT_TRUE(applied.count(place) && !applied[place].empty()) << name << " " << place;
    }
  }
}

// A translation shows no English: each text the shipped German and French files apply differs
// from the English one, but for words the languages share (a name, "OK", "Internet") and German's
// "%1: %2".
TEST(WindowTextsTest, ShippedTranslationsLeaveNoTextInEnglish) {
  auto applied = [](const char* name) {
    std::string content;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
    // returns a map.
    EXPECT_TRUE(ReadWholeFile(std::string(VANTOREL_DATA_DIR) + "/" + name, &content)) << name;
    std::vector<std::string> lines = SplitDataFileLines(content);
    // The test goes on after a failed read, so the number of lines to drop is limited to those
    // there are; erasing past the end would be undefined.
    lines.erase(lines.begin(), lines.begin() + std::min<size_t>(3, lines.size()));
    return Applied(lines);
  };
  const std::map<std::string, std::string> english = applied("English.lng");
  const struct {
    const char* file;
    std::set<std::string> shared;  // the places whose text is the same word in English
  } languages[] = {
      {"Deutsch.lng",
       {"O.TabSheet4", "O.AddKey", "O.Button5", "M.TabSheet3", "T.button_ok", "T.filter_text",
        "T.column_name", "T.column_status", "T.editor_refused"}},
      {"Francais.lng",
       {"M.TabSheet2", "O.TabSheet4", "O.AddKey", "O.TabSheet3", "M.Antivirus", "M.Button2",
        "M.Options1", "O.optform", "O.Button5", "O.AntivirusButton", "T.button_ok", "T.column_type",
        "T.status_virus", "T.report_journal"}},
  };
  for (const auto& language : languages) {
    const std::map<std::string, std::string> translated = applied(language.file);
    // Together with the search for each English place below, equal sizes mean that both files
    // reach the same set of places, with no extra one in the translation.
    EXPECT_EQ(translated.size(), english.size()) << language.file;
    for (const auto& [place, text] : english) {
      const auto found = translated.find(place);
      ASSERT_NE(found, translated.end()) << language.file << " " << place;
      if (place == "T.rename") continue;  // empty in English: the kind word is built in
      // Works in both directions. A text equal to the English one has to be listed as shared, and
      // a listed one has to be equal still, so the lists cannot keep entries that no longer apply.
      EXPECT_EQ(found->second == text, language.shared.count(place) == 1)
          << language.file << " " << place << ": " << found->second;
    }
  }
}

// Gives each test an empty folder of its own. Files are written and read in binary mode, so line
// ends and 8-bit letters are compared exactly.
class LanguageFolderTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_.File(name), std::ios::binary) << content;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_.File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TempDir dir_;
};

TEST_F(LanguageFolderTest, ListsFilesWithTheExactHeaderByName) {
  Write("Deutsch.lng", "[LangName]\r\nDeutsch\r\n\r\nL1\r\n");
  // The extension may be in capitals and the lines may end in LF alone. The literal is split after
  // \xe7, since the "a" that follows is a hex digit and would be taken into the escape.
  Write("Francais.LNG",
        "[LangName]\nFran\xe7"
        "ais\n");
  Write("lower.lng", "[langname]\r\nLower\r\n");
  Write("blank.lng", " [LangName]\r\nBlank\r\n");
  // Left out of the listing in spite of its correct header: it is the active copy, not a language
  // to choose.
  Write("main.lng", "[LangName]\r\nActive\r\n");
  Write("notes.txt", "[LangName]\r\nNotes\r\n");
  Write("empty.lng", "");
  // The name ends in .lng, but a folder has no header to read and must be passed over without an
  // error.
  std::filesystem::create_directory(dir_.File("folder.lng"));
  const std::vector<LanguageFile> files = ListLanguageFiles(dir_.path());
  // Two of the eight entries remain. A header in small letters or with a blank before it does not
  // count as the header.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].file_name, "Deutsch.lng");
  EXPECT_EQ(files[0].language, "Deutsch");
  EXPECT_EQ(files[1].file_name, "Francais.LNG");
  EXPECT_EQ(files[1].language,
            "Fran\xc3\xa7"
            "ais");  // read in Windows-1252
  // A folder that does not exist gives an empty list and does not throw.
  EXPECT_TRUE(ListLanguageFiles(dir_.File("missing")).empty());
}

TEST_F(LanguageFolderTest, ListsTheFirst2001FilesByName) {
  for (int i = 0; i < 2003; ++i) {
    char name[32];
    // Padded to four digits so that the order by name is also the order by number: without it
    // "lang10" would come before "lang2", and the last name expected below would be another.
    std::snprintf(name, sizeof name, "lang%04d.lng", i);
    Write(name, "[LangName]\r\nL\r\n");
  }
  const std::vector<LanguageFile> files = ListLanguageFiles(dir_.path());
  ASSERT_EQ(files.size(), kMaxLanguageFiles);
  EXPECT_EQ(files.front().file_name, "lang0000.lng");
  // lang0000 to lang2000 are 2001 files; the two with the highest names, lang2001 and lang2002,
  // are cut off.
  EXPECT_EQ(files.back().file_name, "lang2000.lng");
}

TEST_F(LanguageFolderTest, BodyReplacesMainLngInOneStep) {
  Write("main.lng", "old\r\n");
  Write("Deutsch.lng", "[LangName]\nDeutsch\nfree\nEins\n\nDrei");
  CopyLanguageBody(dir_.File("Deutsch.lng"), dir_.File("main.lng"));
  // The head of three lines is dropped and every line is written with CR LF, also the last one,
  // which had no end. The empty line has to survive, because a line's number decides which text it
  // becomes.
  EXPECT_EQ(Read("main.lng"), "Eins\r\n\r\nDrei\r\n");
  // The new content is written beside the target under this name first; once it has taken the
  // place of main.lng, nothing of it may be left.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("main.lng.new")));
  // Two spellings of one path have to be recognized as the same file, so comparing the path
  // strings would not be enough.
  EXPECT_TRUE(IsSameFile(dir_.File("main.lng"), dir_.File("./main.lng")));
  EXPECT_FALSE(IsSameFile(dir_.File("main.lng"), dir_.File("Deutsch.lng")));
}

TEST_F(LanguageFolderTest, FailureNamesTheFileAndKeepsMainLng) {
  Write("main.lng", "old\r\n");
  try {
    CopyLanguageBody(dir_.File("gone.lng"), dir_.File("main.lng"));
    // Reached when the copy did not throw, which would otherwise pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "File not found: " + dir_.File("gone.lng"));
  }
  Write("Deutsch.lng", "[LangName]\nDeutsch\nfree\nEins\n");
  // Here the source is fine and the target cannot be made, since Deutsch.lng is a file and not a
  // folder.
  EXPECT_THROW(CopyLanguageBody(dir_.File("Deutsch.lng"), dir_.File("Deutsch.lng/main.lng")),
               EInOutError);
  // Checked after both failures: neither a missing source nor an impossible target may have
  // touched the active file.
  EXPECT_EQ(Read("main.lng"), "old\r\n");
}

TEST_F(LanguageFolderTest, ActiveFileIsTheUsersOwnWhereTheProgramFolderIsNotTheirs) {
  const std::string shipped = dir_.File("share/main.lng");
  const std::string users = dir_.File("state/vantorel/main.lng");
  // In a writable program folder the shipped file serves for reading and writing, even beside a
  // user's copy. Otherwise writing goes to the user's folder, and reading follows it there as soon
  // as a copy exists; until then the shipped file is read.
  const struct {
    bool writable;
    bool user_copy;
    std::string read;
    std::string write;
  } cases[] = {
      {true, false, shipped, shipped},
      {true, true, shipped, shipped},
      {false, false, shipped, users},
      {false, true, users, users},
  };
  for (const auto& c : cases) {
    // Clears what the row before left, so that whether a user's copy exists depends on this row
    // alone.
    std::filesystem::remove_all(dir_.File("state"));
    if (c.user_copy) {
      std::filesystem::create_directories(dir_.File("state/vantorel"));
      Write("state/vantorel/main.lng", "L1\r\n");
    }
    const ActiveLanguageFiles active = LocateActiveLanguage(shipped, users, c.writable);
    EXPECT_EQ(active.read, c.read) << c.writable << c.user_copy;
    EXPECT_EQ(active.write, c.write) << c.writable << c.user_copy;
  }
  // The user's copy is written into a folder made for it.
  std::filesystem::remove_all(dir_.File("state"));
  Write("Deutsch.lng", "[LangName]\nDeutsch\nfree\nEins\n");
  // Neither "state" nor "vantorel" exists at this point, so the copy has to make both levels of
  // the folder before it can write.
  CopyLanguageBody(dir_.File("Deutsch.lng"), users);
  EXPECT_EQ(Read("state/vantorel/main.lng"), "Eins\r\n");
  EXPECT_TRUE(FolderOfFileWritable(users));
  // A folder that is not there counts as not writable, although CopyLanguageBody() could make one.
  EXPECT_FALSE(FolderOfFileWritable(dir_.File("missing/main.lng")));
}

}  // namespace
}  // namespace vantorel
