// Language files: "main.lng" in the program folder is a plain body of lines that re-caption the
// windows and replace the message texts, by position; further "*.lng" files beside it carry a
// three-line header ("[LangName]", the language's name, a free line) before such a body. This unit
// reads and writes them; the windows apply what it returns to their controls by name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lang/message_texts.h"

namespace vantorel {

// Where a line of the body goes: a control of the main window (its menus included) or of the
// options window, by the control's name, or one of the message texts.
enum class LangTarget { kMainWindow, kOptionsWindow, kMessageText };

struct LangAssignment {
  LangTarget target;
  std::string name;  // control name, or the message text's name (see SetMessageText)
  std::string text;  // Windows-1252

  bool operator==(const LangAssignment&) const = default;
};

// The lines a body holds for a complete file; later lines are never applied. Files written before
// the later rows came hold 65, 94 or 198 lines (198: before the registry editor's texts): what
// they lack keeps its built-in text.
inline constexpr size_t kLanguageBodyLines = 96 + static_cast<size_t>(WindowText::kCount);

// What a body applies, in the order of its lines. A caption row yields an assignment only for a
// non-empty line; a text row yields one always (an empty line empties the text). The filler lines
// of a chain are read one by one while the line before was not empty; a chain cut short by an
// empty line applies nothing of its last row, and every row after it reads its line that many
// positions earlier. Lines past the end of `lines` read as empty.
std::vector<LangAssignment> LanguageAssignments(const std::vector<std::string>& lines);

// Sets the message text `name` ("added", "deleted", "rename", "value_changed",
// "monitoring_disabled", "monitoring_enabled", "incorrect_value", "browser_caption",
// "browser_add", "browser_close", "browser_key_names", "browser_parameters", "browser_hint", or
// a window text's name, WindowTexts::Name). A window text whose places differ from the built-in
// text's keeps the built-in text (WindowTexts::Set). False for any other name.
bool SetMessageText(const std::string& name, const std::string& text, KindTexts* kinds,
                    BrowserTexts* browser, WindowTexts* windows);

// The window texts a body gives, for a window that shows no captions of the main program's (the
// registry editor): English, each text replaced as SetMessageText replaces it. The captions and
// the entries' words the body holds are left out.
WindowTexts WindowTextsOf(const std::vector<std::string>& lines);

// One listed language file.
struct LanguageFile {
  std::string file_name;  // the name in the folder, as the file system spells it
  std::string language;   // line 2 of the file, Windows-1252
};

// At most this many language files are listed.
inline constexpr size_t kMaxLanguageFiles = 2001;
inline constexpr char kLanguageHeader[] = "[LangName]";
inline constexpr char kActiveLanguageFile[] = "main.lng";

// The language files of `folder` (the current directory when empty): every "*.lng" (the extension
// in any case) but "main.lng", whose first line is exactly "[LangName]", ordered by name, the
// first kMaxLanguageFiles of them. Files that cannot be read are left out; a folder that cannot be
// read lists nothing.
std::vector<LanguageFile> ListLanguageFiles(const std::string& folder);

// Where the active language file is read and written. The program folder's "main.lng" while this
// user may replace files in that folder; otherwise (an installed program's folder belongs to the
// system) the user's own copy `users_file`, which is read when it exists and else the program
// folder's shipped one.
struct ActiveLanguageFiles {
  std::string read;
  std::string write;
};
ActiveLanguageFiles LocateActiveLanguage(const std::string& in_program_folder,
                                         const std::string& users_file,
                                         bool program_folder_writable);
// The active language of the program folder `program_folder`, as the program joins it with a file
// name (empty for the working folder, else ending in a separator): its "main.lng", or the user's
// own copy in the user's state folder where the program folder is not the user's to write.
ActiveLanguageFiles ActiveLanguageOf(const std::string& program_folder);
// True when this user may create and rename files in the folder of `file`.
bool FolderOfFileWritable(const std::string& file);

// Writes `source` less its first `skip` lines (a language file's header) over `target`, with CR LF
// line ends. The whole source is read first and the new body goes to a file beside `target` that
// is flushed and then renamed over it, so `target` holds either its old body or the new one, never
// a part. Throws EInOutError naming the file that failed; `target` is then unchanged. The folder of
// `target` is made when it is missing.
void CopyLanguageBody(const std::string& source, const std::string& target, size_t skip = 3);

}  // namespace vantorel
