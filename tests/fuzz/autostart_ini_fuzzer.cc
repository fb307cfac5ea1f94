// The autostart lines of win.ini and system.ini as the Autostart page lists and deletes them. The
// input is one file, written as both win.ini and system.ini, so that the [windows] lines ("load=",
// "run=") and the [boot] lines ("shell=") of one text are both looked for. Beyond not crashing:
// every entry names a line the file has, in file order, each line once, within the section it
// names, and every such line with something after its "=" is listed; every text is UTF-8 that goes
// to UTF-16 and back unchanged, and an entry's copied line is one line of five fields; deleting an
// entry takes exactly one line of the listed ones out of the file and leaves every other byte.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/autostart_list.h"
#include "engine/key_table.h"
#include "fuzz/fuzz_support.h"
#include "inifiles/ini_watch.h"
#include "platform/machine.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"

namespace vantorel {
namespace {

struct Place {
  IniFile file;
  const char* file_name;
  const char* section;
  std::vector<std::string_view> keys;
};

// The file's lines as Windows reads its encoding: UTF-16LE after its mark, else Windows-1252 or
// UTF-8 after its mark.
std::vector<std::string> LinesOf(std::string_view bytes) {
  const std::string text = bytes.substr(0, kUtf16LeBom.size()) == kUtf16LeBom
                               ? Utf16LeToUtf8(bytes.substr(kUtf16LeBom.size()))
                               : DecodeDataFile(bytes);
  return SplitTextLines(text);
}

// The section line `line` opens, as a reader of INI files takes it: "[name]" with blanks around.
std::optional<std::string> Opens(std::string_view line) {
  const std::string_view trimmed = TrimControl(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  const size_t close = trimmed.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(TrimControl(trimmed.substr(1, close - 1)));
}

bool Unicode(const std::string& text) {
  return IsUtf8Text(text) && Utf16ToUtf8(Utf8ToUtf16(text)) == text;
}

// A line `place` lists: an autostart key of its section with something after the "=".
struct Listed {
  size_t index;
  std::string section;  // as written between the brackets
};
std::vector<Listed> Expected(const std::vector<std::string>& lines, const Place& place) {
  std::vector<Listed> listed;
  std::string section;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (std::optional<std::string> opened = Opens(lines[i])) {
      section = *opened;
      continue;
    }
    const size_t equals = lines[i].find('=');
    if (!EqualsNoCase(section, place.section) || equals == std::string::npos) continue;
    const std::string_view key = TrimControl(std::string_view(lines[i]).substr(0, equals));
    bool wanted = false;
    for (std::string_view name : place.keys) wanted = wanted || EqualsNoCase(key, name);
    if (wanted && !TrimControl(std::string_view(lines[i]).substr(equals + 1)).empty()) {
      listed.push_back({i, section});
    }
  }
  return listed;
}

// Checks the place's entries against the file's lines and gives the line index of each.
std::vector<size_t> CheckEntries(const std::vector<AutostartEntry>& entries,
                                 const std::vector<std::string>& lines, const Place& place) {
  const std::vector<Listed> expected = Expected(lines, place);
  std::vector<size_t> at;
  for (const AutostartEntry& entry : entries) {
    if (entry.source != AutostartEntry::Source::kIniFile || entry.file != place.file) continue;
    // In file order, each line once, every one of them.
    fuzz::Check(at.size() < expected.size(), "an entry names a line that starts nothing");
    const Listed& line_of = expected[at.size()];
    fuzz::Check(lines[line_of.index] == entry.line, "an entry names another line than the file's");
    fuzz::Check(line_of.section == entry.section, "an entry names another section than its line's");
    fuzz::Check(entry.location == std::string(place.file_name) + " [" + entry.section + "]",
                "an entry's location is not its file and section");
    const std::string_view line(entry.line);
    const size_t equals = line.find('=');
    fuzz::Check(equals != std::string_view::npos &&
                    TrimControl(line.substr(0, equals)) == entry.name &&
                    TrimControl(line.substr(equals + 1)) == entry.data && !entry.data.empty(),
                "an entry's name and data are not its line's");
    for (const std::string* text :
         {&entry.line, &entry.name, &entry.data, &entry.location, &entry.program}) {
      fuzz::Check(Unicode(*text), "an entry's text is no UTF-8 that round-trips through UTF-16");
    }
    const std::string copied = entry.OneLine();
    size_t tabs = 0;
    for (unsigned char c : copied) {
      fuzz::Check(c >= 0x20 || c == '\t', "a copied entry holds a control character");
      tabs += c == '\t' ? 1 : 0;
    }
    fuzz::Check(tabs == 4 && Unicode(copied), "a copied entry is not five fields of UTF-8");
    at.push_back(line_of.index);
  }
  fuzz::Check(at.size() == expected.size(), "an autostart line of the file is not listed");
  return at;
}

// The bytes `after` are `before` with one stretch cut out.
bool OneStretchCut(std::string_view before, std::string_view after) {
  if (after.size() >= before.size()) return false;
  size_t head = 0;
  while (head < after.size() && after[head] == before[head]) ++head;
  return before.substr(before.size() - (after.size() - head)) == after.substr(head);
}

}  // namespace
}  // namespace vantorel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  static Machine* machine = new Machine(fuzz::ScratchFolder() + "/machine");
  static KeyTable* table = new KeyTable(machine->store());  // never built: no registry entries
  static const std::vector<Place> places = {
      {IniFile::kWinIni, "win.ini", "windows", {"load", "run"}},
      {IniFile::kSystemIni, "system.ini", "boot", {"shell"}},
  };
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  IniWatch ini;
  ini.TakeStartupSnapshots(machine->WindowsDir());
  for (const Place& place : places) fuzz::WriteFile(ini.PathOf(place.file), bytes);
  ScanContext ctx;
  ctx.path_exists = [](const std::string& path) { return path.size() % 3 == 0; };

  std::vector<AutostartEntry> entries;
  try {
    entries = ListAutostartEntries(*table, ini, ctx);
  } catch (const std::exception& e) {
    fuzz::Check(false, std::string("listing the entries threw: ") + e.what());
  }
  const std::vector<std::string> lines = LinesOf(bytes);
  std::vector<std::vector<size_t>> at;
  for (const Place& place : places) at.push_back(CheckEntries(entries, lines, place));
  if (entries.empty()) return 0;

  // One entry deleted, chosen by the input's length.
  const AutostartEntry& gone = entries[size % entries.size()];
  const size_t p = gone.file == IniFile::kWinIni ? 0 : 1;
  std::string why;
  try {
    why = DeleteAutostartEntry(machine->store(), ini, gone);
  } catch (const std::exception& e) {
    fuzz::Check(false, std::string("deleting an entry threw: ") + e.what());
  }
  fuzz::Check(why.empty(), "a listed line could not be deleted: " + why);
  std::string after;
  fuzz::Check(ReadWholeFile(ini.PathOf(gone.file), &after), "the file is gone after a deletion");
  fuzz::Check(OneStretchCut(bytes, after), "a deletion changed more than one stretch of the file");
  const std::vector<std::string> left = LinesOf(after);
  bool one_listed_line_out = false;
  for (size_t i : at[p]) {
    if (lines[i] != gone.line) continue;
    std::vector<std::string> expected = lines;
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
    one_listed_line_out = one_listed_line_out || expected == left;
  }
  fuzz::Check(one_listed_line_out, "a deletion did not take exactly one listed line out");
  return 0;
}
