// The autostart entries as they stand now; see autostart_list.h.
#include "engine/autostart_list.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/file_system.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"
#include "regfile/value_data.h"
#include "registry/registry.h"
#include "registry/value_text.h"
#include "reporting/one_line.h"

namespace vantorel {
namespace {

bool HasDriveForm(const std::string& text) {
  return text.size() >= 3 && text[1] == ':' && text[2] == '\\';
}

// A control character (a line break above all) or a tab of a hostile name or data becomes '?':
// an entry is one line with tab-separated fields wherever it is shown or copied.
std::string Shown(std::string_view text) {
  std::string out = OneLine(text);
  for (char& c : out) {
    if (c == '\t') c = '?';
  }
  return out;
}

// The last step of a path has an extension: a dot after its last backslash.
bool HasExtension(std::string_view path) {
  const size_t slash = path.rfind('\\');
  const size_t dot = path.rfind('.');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

// What an entry is judged by: the scans' virus base and blocked list, and a look-up of paths.
struct Lookups {
  const ScanContext& scan;
  std::function<bool(const std::string&)> path_exists;
};

void Judge(AutostartEntry& entry, const Lookups& ctx) {
  entry.program = ProgramPathOf(entry.data, ctx.path_exists);
  if (entry.program.empty()) {
    entry.file_state = ProgramFile::kNoPath;
  } else {
    entry.file_state = ctx.path_exists && ctx.path_exists(entry.program) ? ProgramFile::kExists
                                                                         : ProgramFile::kMissing;
  }
  if (ctx.scan.virus_lookup) entry.virus = ctx.scan.virus_lookup(entry.data);
  for (const std::string& program : ctx.scan.blocked_programs) {
    if (!program.empty() && entry.data.find(program) != std::string::npos) {
      entry.blocked = program;
      break;
    }
  }
}

void ListKey(TRegistry& reg, const Lookups& ctx, std::vector<AutostartEntry>* out) {
  std::vector<RegValue> values;
  if (!reg.GetValues(values)) return;
  const std::string location = RootPrefix(reg.RootKey()) + reg.CurrentPath();
  for (const RegValue& value : values) {
    AutostartEntry entry;
    entry.source = AutostartEntry::Source::kRegistry;
    entry.root = reg.RootKey();
    entry.key_path = reg.CurrentPath();
    entry.location = location;
    entry.name = value.name;
    entry.type = regfile::TypeName(value.type);
    entry.data = FormatValueData(value.type, value.data);
    Judge(entry, ctx);
    out->push_back(std::move(entry));
  }
}

struct IniPlace {
  IniFile file;
  const char* file_name;
  const char* section;
  std::vector<const char*> keys;
};

const std::vector<IniPlace>& IniPlaces() {
  static const std::vector<IniPlace> places = {
      {IniFile::kWinIni, "win.ini", "windows", {"load", "run"}},
      {IniFile::kSystemIni, "system.ini", "boot", {"shell"}},
  };
  return places;
}

// The section a line opens ("[name]" with blanks around), or nothing.
std::optional<std::string> SectionOf(std::string_view line) {
  const std::string_view trimmed = TrimControl(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return std::nullopt;
  const size_t close = trimmed.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(TrimControl(trimmed.substr(1, close - 1)));
}

// The autostart key a line of `place`'s section sets, with its value; nothing for other lines.
bool AutostartLine(const IniPlace& place, std::string_view line, std::string* key,
                   std::string* value) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = TrimControl(line.substr(0, equals));
  for (const char* wanted : place.keys) {
    if (EqualsNoCase(name, wanted)) {
      *key = std::string(name);
      *value = std::string(TrimControl(line.substr(equals + 1)));
      return true;
    }
  }
  return false;
}

void ListIniFile(const IniPlace& place, const IniWatch& ini, const Lookups& ctx,
                 std::vector<AutostartEntry>* out) {
  // Every line: an INI file with an autostart line far down starts it all the same.
  const IniRead read = ReadIniFile(ini.PathOf(place.file), 1 << 20);
  std::string section;
  for (const std::string& line : read.lines) {
    if (std::optional<std::string> opened = SectionOf(line)) {
      section = std::move(*opened);
      continue;
    }
    if (!EqualsNoCase(section, place.section)) continue;
    AutostartEntry entry;
    if (!AutostartLine(place, line, &entry.name, &entry.data) || entry.data.empty()) continue;
    entry.source = AutostartEntry::Source::kIniFile;
    entry.file = place.file;
    entry.section = section;
    entry.line = line;
    entry.location = std::string(place.file_name) + " [" + section + "]";
    entry.type = "INI line";
    Judge(entry, ctx);
    out->push_back(std::move(entry));
  }
}

// `content` without the first line of `section` that reads as `line`. The file is taken as
// ReadIniFile takes it (UTF-16LE after its mark, UTF-8 after its mark, else Windows-1252), one
// line at a time, so that every other byte, the mark and the line ends are written back as they
// were.
std::string Removed(const std::string& content, const std::string& section, const std::string& line,
                    bool* found) {
  const std::string_view all(content);
  const bool utf16 = all.substr(0, kUtf16LeBom.size()) == kUtf16LeBom;
  const bool utf8 = !utf16 && all.substr(0, kUtf8Bom.size()) == kUtf8Bom;
  const size_t mark = utf16 ? kUtf16LeBom.size() : utf8 ? kUtf8Bom.size() : 0;
  const size_t unit = utf16 ? 2 : 1;
  // The character at `at` is `c` (one unit of the file's encoding).
  const auto is = [&](size_t at, char c) {
    return utf16 ? at + 1 < all.size() && all[at] == c && all[at + 1] == '\0' : all[at] == c;
  };
  std::string result(all.substr(0, mark));
  std::string current;
  *found = false;
  size_t at = mark;
  while (at < all.size()) {
    size_t end = at;
    bool ended = false;
    while (end < all.size() && !ended) {
      ended = is(end, '\n');
      end = std::min(end + unit, all.size());
    }
    const std::string_view whole = all.substr(at, end - at);
    std::string_view raw = whole;
    if (ended) {
      raw.remove_suffix(unit);
      if (raw.size() >= unit && is(at + raw.size() - unit, '\r')) raw.remove_suffix(unit);
    }
    const std::string text = utf16 ? Utf16LeToUtf8(raw) : utf8 ? ValidUtf8(raw) : Cp1252ToUtf8(raw);
    if (std::optional<std::string> opened = SectionOf(text)) current = std::move(*opened);
    if (!*found && text == line && current == section) {
      *found = true;
    } else {
      result += whole;
    }
    at = end;
  }
  return result;
}

}  // namespace

std::string AutostartEntry::StatusText(const WindowTexts& texts) const {
  std::string text;
  switch (file_state) {
    case ProgramFile::kNoPath:
      text = texts[WindowText::kStatusNoPath];
      break;
    case ProgramFile::kExists:
      text = texts[WindowText::kStatusExists];
      break;
    case ProgramFile::kMissing:
      text = texts[WindowText::kStatusMissing];
      break;
  }
  if (!virus.empty()) text += ", " + texts.Say(WindowText::kStatusVirus, {Shown(virus)});
  if (!blocked.empty()) text += ", " + texts.Say(WindowText::kStatusBlocked, {Shown(blocked)});
  return text;
}

std::string AutostartEntry::ShownName(const WindowTexts& texts) const {
  return source == Source::kRegistry && name.empty() ? texts[WindowText::kDefaultValueName]
                                                     : Shown(name);
}

std::string AutostartEntry::ShownType(const WindowTexts& texts) const {
  return source == Source::kIniFile ? texts[WindowText::kIniLineType] : type;
}

std::string AutostartEntry::OneLine(const WindowTexts& texts) const {
  return Shown(location) + "\t" + ShownName(texts) + "\t" + ShownType(texts) + "\t" + Shown(data) +
         "\t" + StatusText(texts);
}

std::string AutostartEntry::EditorKey() const {
  if (source != Source::kRegistry) return "";
  return std::string(RootFullName(root)) + (key_path.empty() ? "" : "\\" + key_path);
}

namespace {

// What a value's text may name as its program: the path inside its quotes (`quoted`), or, unquoted,
// each part of it that ends before a blank, the whole text last (commas that end it, Winlogon's
// lists, are not part of the path). Nothing when the text names no drive path.
struct ProgramParts {
  bool quoted = false;
  std::vector<std::string> parts;  // shortest first
};

ProgramParts ProgramPartsOf(const std::string& data) {
  ProgramParts result;
  const std::string_view text = TrimControl(data);
  if (!text.empty() && text.front() == '"') {
    const size_t close = text.find('"', 1);
    std::string inner(text.substr(1, close == std::string_view::npos ? text.npos : close - 1));
    result.quoted = true;
    if (HasDriveForm(inner)) result.parts.push_back(std::move(inner));
    return result;
  }
  std::string whole(text);
  // Winlogon's Userinit is a list ("C:\...\userinit.exe,"): the comma ends the program's path.
  while (!whole.empty() && (whole.back() == ',' || whole.back() == ' ')) whole.pop_back();
  if (!HasDriveForm(whole)) return result;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] == ' ') result.parts.push_back(whole.substr(0, i));
  }
  result.parts.push_back(std::move(whole));
  return result;
}

}  // namespace

std::string ProgramPathOf(const std::string& data,
                          const std::function<bool(const std::string&)>& exists) {
  ProgramParts program = ProgramPartsOf(data);
  if (program.parts.empty()) return {};
  if (program.quoted) return program.parts.front();
  // Unquoted, a path with blanks is ambiguous, as it is to the system that starts it: the longest
  // part that names a file is what starts.
  if (exists) {
    for (auto part = program.parts.rbegin(); part != program.parts.rend(); ++part) {
      if (exists(*part)) return *part;
    }
  }
  for (const std::string& part : program.parts) {
    if (HasExtension(part)) return part;
  }
  return program.parts.back();
}

bool CommandLineProgramExists(const std::string& text,
                              const std::function<bool(const std::string&)>& exists) {
  if (!exists) return false;
  // The answer is whether any of these names a file, whichever it is, so each is looked up once
  // and the likeliest program first (a part that ends in an extension, then the text itself, then
  // the other parts, longest first): a name that is not there can cost a search of its whole
  // folder (Wine, for one, reads every name of the folder to match it without regard to case), and
  // a command line such as "C:\Windows\System32\tool.exe -a -r" would otherwise cost two of
  // those searches at every look before the program itself was asked about.
  ProgramParts program = ProgramPartsOf(text);
  std::vector<std::string> order;
  for (const std::string& part : program.parts) {
    if (HasExtension(part)) order.push_back(part);
  }
  order.push_back(text);
  for (auto part = program.parts.rbegin(); part != program.parts.rend(); ++part) {
    if (!HasExtension(*part)) order.push_back(*part);
  }
  std::set<std::string_view> asked;
  for (const std::string& candidate : order) {
    if (!asked.insert(candidate).second) continue;
    if (exists(candidate)) return true;
  }
  return false;
}

std::vector<AutostartEntry> ListAutostartEntries(KeyTable& table, const IniWatch& ini,
                                                 const ScanContext& scan) {
  // A path that names nothing costs a search of its folders without regard to case, and the
  // entries name the same programs (and the same parts of command lines) again and again: each
  // path is looked up once per listing.
  std::unordered_map<std::string, bool> known;
  Lookups ctx{scan, nullptr};
  if (scan.path_exists) {
    ctx.path_exists = [&known, &scan](const std::string& path) {
      const auto [at, fresh] = known.try_emplace(path, false);
      if (fresh) at->second = scan.path_exists(path);
      return at->second;
    };
  }
  std::vector<AutostartEntry> entries;
  // A key named twice in the control list holds two slots; it is listed once.
  std::set<std::pair<Root, std::string>> listed;
  for (int i = 1; i < table.slot_count(); ++i) {
    Slot& slot = table.slot(i);
    if (!slot.reg || !slot.reg->HasCurrentKey()) continue;
    if (!listed.emplace(slot.reg->RootKey(), UpperName(slot.reg->CurrentPath())).second) continue;
    ListKey(*slot.reg, ctx, &entries);
  }
  for (const IniPlace& place : IniPlaces()) ListIniFile(place, ini, ctx, &entries);
  return entries;
}

std::string DeleteAutostartEntry(RegistryStore& store, const IniWatch& ini,
                                 const AutostartEntry& entry, const WindowTexts& texts) {
  if (entry.source == AutostartEntry::Source::kRegistry) {
    TRegistry reg(store);
    reg.SetRootKey(entry.root);
    const std::string name = entry.ShownName(texts);
    const std::string key = Shown(entry.location);
    if (!reg.OpenKey("\\" + entry.key_path, false)) {
      return texts.Say(WindowText::kValueKeyGone, {name, key});
    }
    const StoreStatus status = reg.TryDeleteValue(entry.name);
    switch (status.code) {
      case StoreCode::kOk:
        return "";
      case StoreCode::kNotFound:
        return texts.Say(WindowText::kValueGone, {name, key});
      case StoreCode::kAccessDenied:
        return texts.Say(WindowText::kValueNotPermitted, {name, key});
      default:
        return texts.Say(WindowText::kValueRefused, {name, key, status.message});
    }
  }
  // A file without the line is not written at all: nothing of it changes, not even its time.
  struct NotThere {};
  try {
    UpdateFileWhole(ini.PathOf(entry.file), [&](const std::string* current) {
      bool found = false;
      std::string rest;
      if (current != nullptr) rest = Removed(*current, entry.section, entry.line, &found);
      if (!found) throw NotThere{};
      return rest;
    });
  } catch (const NotThere&) {
    return texts.Say(WindowText::kLineGone, {Shown(entry.line), Shown(entry.location)});
  }
  return "";
}

}  // namespace vantorel
