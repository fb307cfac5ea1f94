// Language files; see language_file.h.
#include "lang/language_file.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/text_lines.h"

namespace vantorel {
namespace {

// Turns the lines of a language file into texts for named controls and messages, and also lists
// such files, picks the path of the active one and copies one into place. A fixed table of rows is
// walked beside the lines, and the position of a line alone decides what it sets, so the order of
// the table is the file format. The walk changes nothing itself: it yields a list of assignments.
// Those aimed at message text are then sorted by name into three sets of texts, while those for
// the windows stay with the caller. The table, built once on first use, is the only state the
// functions share.
enum class RowKind {
  kCaption,  // applied when the line is not empty
  kAlways,   // applied even when empty
  kFiller,   // a chain's filler: read, and the chain goes on only when it is not empty
  kIgnored,  // read, never applied
};

// What one line of the body sets. The row holds no line number: its index in Rows() is its place,
// and `name` is only pointed to, so it must outlive the table.
struct Row {
  RowKind kind;
  LangTarget target;
  const char* name;
};

constexpr LangTarget kMain = LangTarget::kMainWindow;
constexpr LangTarget kOptions = LangTarget::kOptionsWindow;
constexpr LangTarget kText = LangTarget::kMessageText;
// Target and name of this row and the next only fill the fields: LanguageAssignments() reads them
// for kCaption and kAlways rows alone.
constexpr Row kFill = {RowKind::kFiller, kText, ""};
constexpr Row kSkip = {RowKind::kIgnored, kText, ""};

Row Caption(LangTarget target, const char* name) { return {RowKind::kCaption, target, name}; }
// Differs from Caption() for an empty line: there the text in use stays, here it is replaced by
// the empty one.
Row Always(LangTarget target, const char* name) { return {RowKind::kAlways, target, name}; }

// The rows in the order of the body's lines, up to the window texts that came before the registry
// editor's. The row after a run of fillers ends their chain.
std::vector<Row> ListedRows() {
  // The numbers count body lines from 1, so row 1 reads lines[0]. They hold as long as no filler
  // line was empty; after one, the later rows read lines further up. Taking out or inserting a row
  // moves every later line of existing files to another text, those from 199 on included. Each run
  // of kFill must be followed by a row of another kind, which is where the skip in
  // LanguageAssignments() stops.
  return {
      Caption(kOptions, "CheckBox20"),       // 1
      Caption(kMain, "CheckBox2"),           // 2
      Caption(kMain, "CheckBox1"),           // 3
      Caption(kMain, "NoChan"),              // 4
      Caption(kOptions, "VCK"),              // 5
      Caption(kOptions, "RNC"),              // 6
      Caption(kOptions, "Label3"),           // 7
      Caption(kMain, "Label1"),              // 8
      Caption(kMain, "Button1"),             // 9
      Caption(kMain, "Button4"),             // 10
      Caption(kMain, "Button5"),             // 11
      Caption(kMain, "SHide"),               // 12
      Caption(kMain, "Button21"),            // 13
      Caption(kMain, "Button22"),            // 14
      Caption(kMain, "Button23"),            // 15
      kFill,                                 // 16
      Caption(kOptions, "Button9"),          // 17
      Caption(kMain, "Button7"),             // 18
      Caption(kMain, "TabSheet1"),           // 19
      Caption(kMain, "TabSheet2"),           // 20
      Caption(kOptions, "TabSheet4"),        // 21
      Caption(kOptions, "DelKeyButton"),     // 22
      Caption(kOptions, "AddKey"),           // 23
      kFill,                                 // 24
      Caption(kOptions, "TabSheet3"),        // 25
      Caption(kOptions, "LangLabel"),        // 26
      Caption(kOptions, "Label7"),           // 27
      Caption(kMain, "Antivirus"),           // 28
      kFill,                                 // 29
      kFill,                                 // 30
      kFill,                                 // 31
      kFill,                                 // 32
      kFill,                                 // 33
      Caption(kMain, "fmonSwitch"),          // 34
      kFill,                                 // 35
      kFill,                                 // 36
      Always(kText, "added"),                // 37
      Always(kText, "deleted"),              // 38
      Always(kText, "rename"),               // 39
      Always(kText, "value_changed"),        // 40
      kSkip,                                 // 41
      Always(kText, "monitoring_disabled"),  // 42
      Always(kText, "monitoring_enabled"),   // 43
      Always(kMain, "N11"),                  // 44
      Always(kMain, "N21"),                  // 45
      Always(kMain, "Clearlist1"),           // 46
      Always(kMain, "Deleteall1"),           // 47
      kSkip,                                 // 48
      Always(kOptions, "Label11"),           // 49
      Always(kText, "browser_add"),          // 50
      Always(kText, "browser_close"),        // 51
      Always(kText, "browser_key_names"),    // 52
      Always(kText, "browser_parameters"),   // 53
      Always(kText, "browser_hint"),         // 54
      Always(kOptions, "lang_but"),          // 55
      Always(kOptions, "view_reg"),          // 56
      Always(kText, "browser_caption"),      // 57
      kSkip,                                 // 58
      kSkip,                                 // 59
      kSkip,                                 // 60
      kSkip,                                 // 61
      kSkip,                                 // 62
      kSkip,                                 // 63
      Caption(kOptions, "CheckBox3"),        // 64
      Always(kText, "incorrect_value"),      // 65
      // The controls that came later. A file of 65 lines leaves their captions as they are.
      Caption(kMain, "Button2"),             // 66
      Caption(kMain, "CloseButton"),         // 67
      Caption(kMain, "REdit"),               // 68
      Caption(kMain, "Faststring1"),         // 69
      Caption(kMain, "Antiviruscheck1"),     // 70
      Caption(kMain, "Options1"),            // 71
      Caption(kOptions, "optform"),          // 72
      Caption(kOptions, "TabSheet1"),        // 73
      Caption(kOptions, "TabSheet2"),        // 74
      Caption(kOptions, "TabSheet9"),        // 75
      Caption(kOptions, "TabSheet10"),       // 76
      Caption(kOptions, "TabSheet5"),        // 77
      Caption(kOptions, "Button1"),          // 78
      Caption(kOptions, "Button3"),          // 79
      Caption(kOptions, "Button4"),          // 80
      Caption(kOptions, "Button5"),          // 81
      Caption(kOptions, "Button6"),          // 82
      Caption(kOptions, "Button7"),          // 83
      Caption(kOptions, "Label1"),           // 84
      Caption(kOptions, "Label2"),           // 85
      Caption(kOptions, "RegEditButton"),    // 86
      Caption(kOptions, "AntivirusButton"),  // 87
      Caption(kMain, "Button24"),            // 88
      Caption(kMain, "Savelist1"),           // 89
      Caption(kOptions, "NotifyBox"),        // 90
      Caption(kMain, "TabSheet3"),           // 91
      Caption(kMain, "AutoDelete"),          // 92
      Caption(kMain, "AutoEdit"),            // 93
      Caption(kMain, "AutoCopy"),            // 94
      Caption(kOptions, "EventsGroup"),      // 95
      Caption(kOptions, "EventFileBox"),     // 96
      // What the windows say (WindowTexts::Name). An empty or missing line leaves the built-in
      // text, and so does a line whose places differ from it. New texts go at the end, so that
      // every line keeps its place.
      Caption(kText, "system_log_box"),                   // 97
      Caption(kText, "monitor_string_title"),             // 98
      Caption(kText, "button_ok"),                        // 99
      Caption(kText, "button_cancel"),                    // 100
      Caption(kText, "quit_caption"),                     // 101
      Caption(kText, "quit_question"),                    // 102
      Caption(kText, "admin_caption"),                    // 103
      Caption(kText, "admin_notice"),                     // 104
      Caption(kText, "admin_question"),                   // 105
      Caption(kText, "journal_nothing_yet"),              // 106
      Caption(kText, "clear_caption"),                    // 107
      Caption(kText, "clear_question"),                   // 108
      Caption(kText, "filter_text"),                      // 109
      Caption(kText, "filter_csv"),                       // 110
      Caption(kText, "filter_html"),                      // 111
      Caption(kText, "save_failed"),                      // 112
      Caption(kText, "print_empty"),                      // 113
      Caption(kText, "auto_delete_caption"),              // 114
      Caption(kText, "auto_delete_value"),                // 115
      Caption(kText, "auto_delete_line"),                 // 116
      Caption(kText, "column_location"),                  // 117
      Caption(kText, "column_name"),                      // 118
      Caption(kText, "column_type"),                      // 119
      Caption(kText, "column_data"),                      // 120
      Caption(kText, "column_status"),                    // 121
      Caption(kText, "status_exists"),                    // 122
      Caption(kText, "status_missing"),                   // 123
      Caption(kText, "status_no_path"),                   // 124
      Caption(kText, "status_virus"),                     // 125
      Caption(kText, "status_blocked"),                   // 126
      Caption(kText, "default_value_name"),               // 127
      Caption(kText, "ini_line_type"),                    // 128
      Caption(kText, "nothing_deleted"),                  // 129
      Caption(kText, "no_antivirus_set"),                 // 130
      Caption(kText, "keys_left_out"),                    // 131
      Caption(kText, "subkeys_left_out"),                 // 132
      Caption(kText, "no_program_at_path"),               // 133
      Caption(kText, "key_list_cut"),                     // 134
      Caption(kText, "key_path_empty"),                   // 135
      Caption(kText, "key_missing"),                      // 136
      Caption(kText, "said_nothing_to_open"),             // 137
      Caption(kText, "said_own_program_missing"),         // 138
      Caption(kText, "said_own_program_not_beside"),      // 139
      Caption(kText, "said_no_opener"),                   // 140
      Caption(kText, "said_no_such_file"),                // 141
      Caption(kText, "said_cannot_start"),                // 142
      Caption(kText, "said_out_of_memory"),               // 143
      Caption(kText, "said_access_denied"),               // 144
      Caption(kText, "said_no_association"),              // 145
      Caption(kText, "said_open_failed"),                 // 146
      Caption(kText, "said_printed_to_port_file"),        // 147
      Caption(kText, "said_port_file_unwritable"),        // 148
      Caption(kText, "said_port_file_write_failed"),      // 149
      Caption(kText, "said_print_failed"),                // 150
      Caption(kText, "said_print_command_not_started"),   // 151
      Caption(kText, "said_print_command_cannot_start"),  // 152
      Caption(kText, "said_print_command_unfinished"),    // 153
      Caption(kText, "said_print_command_refused"),       // 154
      Caption(kText, "said_print_no_temporary_folder"),   // 155
      Caption(kText, "said_print_copy_unwritable"),       // 156
      Caption(kText, "said_print_no_program"),            // 157
      Caption(kText, "said_print_cancelled"),             // 158
      Caption(kText, "said_print_program_missing"),       // 159
      Caption(kText, "said_print_program_denied"),        // 160
      Caption(kText, "said_print_out_of_memory"),         // 161
      Caption(kText, "said_print_program_failed"),        // 162
      Caption(kText, "more_reports"),                     // 163
      Caption(kText, "value_key_gone"),                   // 164
      Caption(kText, "value_gone"),                       // 165
      Caption(kText, "value_not_permitted"),              // 166
      Caption(kText, "value_refused"),                    // 167
      Caption(kText, "line_gone"),                        // 168
      Caption(kText, "no_tray_area"),                     // 169
      Caption(kText, "blocked_name_empty"),               // 170
      Caption(kText, "blocked_name_too_long"),            // 171
      Caption(kText, "control_line_break"),               // 172
      Caption(kText, "control_list_changed"),             // 173
      Caption(kText, "icon_invalid"),                     // 174
      Caption(kText, "unknown_error"),                    // 175
      Caption(kText, "language_code"),                    // 176
      Caption(kText, "filter_exe"),                       // 177
      Caption(kText, "filter_key_lists"),                 // 178
      Caption(kText, "filter_languages"),                 // 179
      Caption(kText, "report_journal"),                   // 180
      Caption(kText, "report_changes"),                   // 181
      Caption(kText, "report_stamp"),                     // 182
      Caption(kText, "report_kind"),                      // 183
      Caption(kText, "file_not_found"),                   // 184
      Caption(kText, "file_access_denied"),               // 185
      Caption(kText, "file_too_many_open"),               // 186
      Caption(kText, "file_disk_full"),                   // 187
      Caption(kText, "file_invalid_name"),                // 188
      Caption(kText, "file_being_changed"),               // 189
      Caption(kText, "file_is_folder"),                   // 190
      Caption(kText, "file_not_folder"),                  // 191
      Caption(kText, "file_read_only"),                   // 192
      Caption(kText, "file_device_error"),                // 193
      Caption(kText, "file_error_number"),                // 194
      Caption(kText, "file_failed"),                      // 195
      Caption(kText, "file_cannot_read"),                 // 196
      Caption(kText, "file_cannot_write"),                // 197
      Caption(kText, "file_cannot_create"),               // 198
  };
}

// Every row: the listed ones, then (lines 199 on) the texts of WindowText from the registry
// editor's first in their order (the editor's, then the main window's that came after them).
const std::vector<Row>& Rows() {
  // Built on the first call and kept for the rest of the run; the language makes this
  // initialisation happen once even when threads call together.
  static const std::vector<Row> rows = [] {
    std::vector<Row> all = ListedRows();
    for (auto id = static_cast<size_t>(WindowText::kEditorTitle);
         id < static_cast<size_t>(WindowText::kCount); ++id) {
      // The row keeps the pointer, not the characters, so Name() has to give text that lasts as
      // long as the static table.
      all.push_back(Caption(kText, WindowTexts::Name(static_cast<WindowText>(id))));
    }
    return all;
  }();
  return rows;
}

// Compares only the last four characters and folds only A to Z, so "German.LNG" matches whatever
// the locale. The bare name ".lng" matches too.
bool EndsWithLng(std::string_view name) {
  constexpr std::string_view kExt = ".lng";
  // Without this the subtraction below would wrap for a name such as "a", and substr() would throw
  // for a start beyond the end. It also gives the tail exactly the length of kExt, which the
  // three-iterator std::equal relies on.
  if (name.size() < kExt.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExt.size());
  return std::equal(tail.begin(), tail.end(), kExt.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

}  // namespace

// Walks rows and lines with two separate counters, because a stopped filler chain passes over rows
// without using up lines. `lines` must start at the body: lines[0] goes to the first row, so a
// header still in front would shift every text. The assignments come out in table order, and lines
// beyond the last row are not looked at.
std::vector<LangAssignment> LanguageAssignments(const std::vector<std::string>& lines) {
  std::vector<LangAssignment> out;
  const std::vector<Row>& rows = Rows();
  size_t next_line = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // Each row visited uses up one line, whatever its kind. In a short file the count runs on past
    // the last line, so this depends on LineAt() taking an index beyond the end.
    const std::string& line = LineAt(lines, next_line++);
    switch (row.kind) {
      case RowKind::kFiller:
        if (line.empty()) {
          // The chain stops: its last row is not applied, and its unread lines go to the rows
          // after it.
          while (rows[r].kind == RowKind::kFiller) ++r;
        }
        break;
      case RowKind::kCaption:
        // Leaving the assignment out, rather than passing an empty text, is what lets the receiver
        // keep its present caption.
        if (!line.empty()) out.push_back({row.target, row.name, line});
        break;
      case RowKind::kAlways:
        out.push_back({row.target, row.name, line});
        break;
      case RowKind::kIgnored:
        break;
    }
  }
  return out;
}

// Finds the place for `name` in one of the three sets and stores `text` there. False means that no
// set knows the name, and nothing was changed. True says only that the name is known, not whether
// Set() took the text. The pointers are not checked for null. A kMessageText row added to the
// table needs a name that is known here, or its line has no effect.
bool SetMessageText(const std::string& name, const std::string& text, KindTexts* kinds,
                    BrowserTexts* browser, WindowTexts* windows) {
  // FromName() answers kCount for a name that is not a window text. The window texts are asked
  // first, so a name they shared with a field below would never reach that field.
  if (const WindowText id = WindowTexts::FromName(name); id != WindowText::kCount) {
    windows->Set(id, text);
    return true;
  }
  // The names below differ from one another, so at most one comparison sets the pointer, and their
  // order does not matter.
  std::string* field = nullptr;
  if (name == "added") field = &kinds->added;
  if (name == "deleted") field = &kinds->deleted;
  if (name == "rename") field = &kinds->rename;
  if (name == "value_changed") field = &kinds->value_changed;
  if (name == "monitoring_disabled") field = &kinds->monitoring_disabled;
  if (name == "monitoring_enabled") field = &kinds->monitoring_enabled;
  if (name == "incorrect_value") field = &kinds->incorrect_value;
  if (name == "browser_caption") field = &browser->caption;
  if (name == "browser_add") field = &browser->add;
  if (name == "browser_close") field = &browser->close;
  if (name == "browser_key_names") field = &browser->key_names;
  if (name == "browser_parameters") field = &browser->parameters;
  if (name == "browser_hint") field = &browser->hint;
  if (field == nullptr) return false;
  *field = text;
  return true;
}

// Starts from the built-in texts and lays the file's over them, so a text without a usable line
// keeps its built-in wording. Like LanguageAssignments(), it expects the body without the header.
WindowTexts WindowTextsOf(const std::vector<std::string>& lines) {
  WindowTexts texts;
  // These two only catch the message texts that are not window texts, since SetMessageText() needs
  // somewhere to put them; they are dropped on return.
  KindTexts kinds;
  BrowserTexts browser;
  for (const LangAssignment& a : LanguageAssignments(lines)) {
    if (a.target == LangTarget::kMessageText)
      SetMessageText(a.name, a.text, &kinds, &browser, &texts);
  }
  return texts;
}

// Lists the files of `folder` that carry the language header, in name order and at most
// kMaxLanguageFiles of them. A file that cannot be read or lacks the header is passed over without
// a report, so an empty result does not tell why.
std::vector<LanguageFile> ListLanguageFiles(const std::string& folder) {
  // An empty folder means the current one. It also makes sure that dir.back() below has a
  // character to look at.
  const std::string dir = folder.empty() ? "." : folder;
  std::vector<std::string> names;
  for (std::string& name : FolderEntries(dir)) {
    // The active file's name is compared exactly, while the ending is matched in either case.
    if (name != kActiveLanguageFile && EndsWithLng(name)) names.push_back(std::move(name));
  }
  // Sorting comes before the limit, so the limit keeps the first names in order and not whichever
  // the folder happened to give first. The order is by character code: "Z.lng" comes before
  // "a.lng".
  std::sort(names.begin(), names.end());
  std::vector<LanguageFile> files;
  // Keeps the root folder, or one given with a trailing slash, from getting a second slash.
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  for (const std::string& name : names) {
    // Counts the files accepted so far, not the names tried: unreadable files and those without
    // the header do not use up places.
    if (files.size() == kMaxLanguageFiles) break;
    std::string content;
    if (!ReadWholeFile(prefix + name, &content)) continue;
    const std::vector<std::string> lines = SplitDataFileLines(content);
    // The first line has to equal the header exactly, with no trimming or case folding here.
    if (LineAt(lines, 0) != kLanguageHeader) continue;
    // The second line goes in as it stands; a file is listed even when that line is empty.
    files.push_back({name, LineAt(lines, 1)});
  }
  return files;
}

// Gives two paths. In a writable program folder both are the file there, and a user's file that
// exists as well is not looked at. Otherwise the second is the user's file in any case, while the
// first falls back to the program folder's as long as the user's does not exist. A fresh user so
// starts from the language installed with the program.
ActiveLanguageFiles LocateActiveLanguage(const std::string& in_program_folder,
                                         const std::string& users_file,
                                         bool program_folder_writable) {
  if (program_folder_writable) return {in_program_folder, in_program_folder};
  return {PathIsMissing(users_file) ? in_program_folder : users_file, users_file};
}

// The file name is appended directly, so `program_folder` must end with a slash or be empty for
// the current folder. The user's path is worked out in both cases, even when the program folder
// turns out to be writable.
ActiveLanguageFiles ActiveLanguageOf(const std::string& program_folder) {
  const std::string in_folder = program_folder + kActiveLanguageFile;
  return LocateActiveLanguage(in_folder, UserStateFolder() + "/vantorel/" + kActiveLanguageFile,
                              FolderOfFileWritable(in_folder));
}

// Asks about the folder, not the file: the file need not exist, and its own permissions are not
// looked at.
bool FolderOfFileWritable(const std::string& file) {
  const size_t slash = file.rfind('/');
  // "a.lng" gives ".", "/a.lng" gives "/" and "/opt/x/a.lng" gives "/opt/x". The root needs its
  // own case because cutting at position 0 would leave an empty path.
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
  return MayWriteInFolder(folder);
}

// Writes the lines of `source` from index `skip` on as the whole new content of `target`. The
// source is read completely before the target is touched, so a failed read throws with the old
// target still in place.
void CopyLanguageBody(const std::string& source, const std::string& target, size_t skip) {
  std::string content;
  int err = 0;
  if (!ReadWholeFile(source, &content, &err))
    throw EInOutError::FromErrno(err, FileDoing::kNamed, source);
  // Splitting and joining go through the data file functions, so the target holds the lines joined
  // anew and not a byte copy of the source.
  const std::vector<std::string> lines = SplitDataFileLines(content);
  // The limit on `skip` matters for short files: with one line and a skip of 2 the range starts at
  // the end and the body is empty, where begin() + 2 would lie outside the vector.
  const std::string body = JoinDataFileLines(
      std::vector<std::string>(lines.begin() + std::min(skip, lines.size()), lines.end()));

  // A target without a slash lies in the current folder, and one whose only slash comes first lies
  // in the root; neither needs a folder made.
  if (const size_t slash = target.rfind('/'); slash != std::string::npos && slash > 0) {
    MakeFolderPath(target.substr(0, slash));  // a folder that cannot be made fails below
  }
  ReplaceFileWhole(target, body);
}

}  // namespace vantorel
