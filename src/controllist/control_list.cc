// Reading and changing the control list file.
#include "controllist/control_list.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "lang/message_texts.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/store_names.h"
#include "platform/text_lines.h"

namespace vantorel {

int SubkeyLevels(const std::string& path_text) {
  const size_t name_end = path_text.find_last_not_of('\\');
  if (name_end == std::string::npos) return 0;  // the root, however written
  return std::min(static_cast<int>(path_text.size() - 1 - name_end), kMostSubkeyLevels);
}

bool ReadControlList(const std::string& path, std::vector<ControlEntry>* entries) {
  entries->clear();
  std::string content;
  if (!ReadWholeFile(path, &content)) return false;
  const std::vector<std::string> lines = SplitDataFileLines(content);
  for (size_t line = 0; line < lines.size(); line += 2) {
    entries->push_back({LineAt(lines, line), LineAt(lines, line + 1)});
  }
  return true;
}

KeyListFile ReadKeyListFile(const std::string& path) {
  std::string content;
  int err = 0;
  if (!ReadWholeFile(path, &content, &err)) {
    throw EInOutError::FromErrno(err != 0 ? err : EIO, FileDoing::kReading, path);
  }
  KeyListFile file;
  file.lines = SplitDataFileLines(content);
  file.total_lines = file.lines.size();
  if (file.total_lines > kMaxKeyListLines) file.lines.resize(kMaxKeyListLines - 1);
  return file;
}

void AppendControlLines(const std::string& path, const std::vector<std::string>& lines) {
  // A line break inside a line would part an entry's root from its path, and every entry after it
  // would pair the wrong lines: such a name is refused before anything is written.
  for (const std::string& line : lines) {
    if (line.find_first_of("\r\n") != std::string::npos) {
      throw WindowTextError(WindowText::kControlLineBreak, {ShownName(line)});
    }
  }
  // The whole list anew rather than an append in place: a write cut short would leave the root
  // of an entry without its path, and every later entry would pair the wrong lines.
  // The file stays in Windows-1252 as long as every line has that form; a line without one turns
  // the whole file into UTF-8 with its byte order mark.
  UpdateFileWhole(path, [&lines](const std::string* current) {
    std::vector<std::string> all =
        current != nullptr ? SplitDataFileLines(*current) : std::vector<std::string>();
    all.insert(all.end(), lines.begin(), lines.end());
    return JoinDataFileLines(all);
  });
}

void DeleteControlEntry(const std::string& path, int entry, const ControlEntry& expected) {
  UpdateFileWhole(path, [&](const std::string* current) {
    if (current == nullptr) {
      throw EInOutError::FromErrno(ENOENT, FileDoing::kReading, path);
    }
    std::vector<std::string> lines = SplitDataFileLines(*current);
    const size_t first = static_cast<size_t>(entry) * 2;
    if (entry < 0 || first >= lines.size() || lines[first] != expected.root_text ||
        LineAt(lines, first + 1) != expected.path_text) {
      throw WindowTextError(WindowText::kControlListChanged, {path});
    }
    lines.erase(lines.begin() + first, lines.begin() + std::min(first + 2, lines.size()));
    return JoinDataFileLines(lines);
  });
}

}  // namespace vantorel
