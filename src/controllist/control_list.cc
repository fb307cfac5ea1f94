// Reading and changing the control list file.
#include "controllist/control_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/text_lines.h"

namespace vantorel {

bool ReadControlList(const std::string& path, std::vector<ControlEntry>* entries) {
  entries->clear();
  std::string content;
  if (!ReadWholeFile(path, &content)) return false;
  const std::vector<std::string> lines = SplitTextLines(content);
  for (size_t line = 0; line < lines.size(); line += 2) {
    entries->push_back({LineAt(lines, line), LineAt(lines, line + 1)});
  }
  return true;
}

KeyListFile ReadKeyListFile(const std::string& path) {
  std::string content;
  int err = 0;
  if (!ReadWholeFile(path, &content, &err)) {
    throw EInOutError::FromErrno(err != 0 ? err : EIO, "cannot read '" + path + "'");
  }
  KeyListFile file;
  file.lines = SplitTextLines(content);
  file.total_lines = file.lines.size();
  if (file.total_lines > kMaxKeyListLines) file.lines.resize(kMaxKeyListLines - 1);
  return file;
}

void AppendControlLines(const std::string& path, const std::vector<std::string>& lines) {
  const std::string what = "cannot append to '" + path + "'";
  DataFile file(path, DataFile::Mode::kAppend, what);
  std::string text;
  const int64_t size = file.Size();
  if (size > 0 && file.ByteAt(size - 1) != '\n') text += "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  file.WriteAt(size, text);
  file.Close();
}

void DeleteControlEntry(const std::string& path, int entry, const ControlEntry& expected) {
  std::string content;
  int err = 0;
  if (!ReadWholeFile(path, &content, &err)) {
    throw EInOutError::FromErrno(err != 0 ? err : EIO, "cannot read '" + path + "'");
  }
  std::vector<std::string> lines = SplitTextLines(content);
  const size_t first = static_cast<size_t>(entry) * 2;
  if (entry < 0 || first >= lines.size() || lines[first] != expected.root_text ||
      LineAt(lines, first + 1) != expected.path_text) {
    throw std::runtime_error("The control list '" + path +
                             "' has changed since it was loaded; nothing was deleted. Add Key "
                             "from file or a restart loads it again.");
  }
  lines.erase(lines.begin() + first, lines.begin() + std::min(first + 2, lines.size()));

  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  const std::string fresh = path + ".tmp";
  const std::string what = "cannot write '" + fresh + "'";
  try {
    DataFile file(fresh, DataFile::Mode::kReplace, what);
    file.WriteAt(0, text);
    file.Sync();
    file.Close();
  } catch (...) {
    std::remove(fresh.c_str());
    throw;
  }
  try {
    RenameOver(fresh, path, "cannot replace '" + path + "'");
  } catch (...) {
    std::remove(fresh.c_str());
    throw;
  }
}

}  // namespace vantorel
