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

enum class RowKind {
  kCaption,  // applied when the line is not empty
  kAlways,   // applied even when empty
  kFiller,   // a chain's filler: read, and the chain goes on only when it is not empty
  kIgnored,  // read, never applied
};

struct Row {
  RowKind kind;
  LangTarget target;
  const char* name;
};

constexpr LangTarget kMain = LangTarget::kMainWindow;
constexpr LangTarget kOptions = LangTarget::kOptionsWindow;
constexpr LangTarget kText = LangTarget::kMessageText;
constexpr Row kFill = {RowKind::kFiller, kText, ""};
constexpr Row kSkip = {RowKind::kIgnored, kText, ""};

Row Caption(LangTarget target, const char* name) { return {RowKind::kCaption, target, name}; }
Row Always(LangTarget target, const char* name) { return {RowKind::kAlways, target, name}; }

// The rows in the order of the body's lines. The row after a run of fillers ends their chain.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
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
  };
  // 97 and on: what the windows say, in the order of WindowText (new texts go at its end, so
  // every line keeps its place). An empty or missing line leaves the built-in text.
  static const std::vector<Row> all = [] {
    std::vector<Row> with_texts = rows;
    for (size_t id = 0; id < static_cast<size_t>(WindowText::kCount); ++id) {
      with_texts.push_back(Caption(kText, WindowTexts::Name(static_cast<WindowText>(id))));
    }
    return with_texts;
  }();
  return all;
}

bool EndsWithLng(std::string_view name) {
  constexpr std::string_view kExt = ".lng";
  if (name.size() < kExt.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExt.size());
  return std::equal(tail.begin(), tail.end(), kExt.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

}  // namespace

std::vector<LangAssignment> LanguageAssignments(const std::vector<std::string>& lines) {
  std::vector<LangAssignment> out;
  const std::vector<Row>& rows = Rows();
  size_t next_line = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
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

bool SetMessageText(const std::string& name, const std::string& text, KindTexts* kinds,
                    BrowserTexts* browser, WindowTexts* windows) {
  if (const WindowText id = WindowTexts::FromName(name); id != WindowText::kCount) {
    windows->Set(id, text);
    return true;
  }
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

std::vector<LanguageFile> ListLanguageFiles(const std::string& folder) {
  const std::string dir = folder.empty() ? "." : folder;
  std::vector<std::string> names;
  for (std::string& name : FolderEntries(dir)) {
    if (name != kActiveLanguageFile && EndsWithLng(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  std::vector<LanguageFile> files;
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  for (const std::string& name : names) {
    if (files.size() == kMaxLanguageFiles) break;
    std::string content;
    if (!ReadWholeFile(prefix + name, &content)) continue;
    const std::vector<std::string> lines = SplitDataFileLines(content);
    if (LineAt(lines, 0) != kLanguageHeader) continue;
    files.push_back({name, LineAt(lines, 1)});
  }
  return files;
}

ActiveLanguageFiles LocateActiveLanguage(const std::string& in_program_folder,
                                         const std::string& users_file,
                                         bool program_folder_writable) {
  if (program_folder_writable) return {in_program_folder, in_program_folder};
  return {PathIsMissing(users_file) ? in_program_folder : users_file, users_file};
}

bool FolderOfFileWritable(const std::string& file) {
  const size_t slash = file.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
  return MayWriteInFolder(folder);
}

void CopyLanguageBody(const std::string& source, const std::string& target, size_t skip) {
  std::string content;
  int err = 0;
  if (!ReadWholeFile(source, &content, &err)) throw EInOutError::FromErrno(err, source);
  const std::vector<std::string> lines = SplitDataFileLines(content);
  const std::string body = JoinDataFileLines(
      std::vector<std::string>(lines.begin() + std::min(skip, lines.size()), lines.end()));

  if (const size_t slash = target.rfind('/'); slash != std::string::npos && slash > 0) {
    MakeFolderPath(target.substr(0, slash));  // a folder that cannot be made fails below
  }
  ReplaceFileWhole(target, body);
}

}  // namespace vantorel
