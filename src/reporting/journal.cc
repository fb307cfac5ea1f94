// The journal file: one entry per line, appended with the file opened and closed for each line.
#include "reporting/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/text_lines.h"
#include "reporting/one_line.h"

namespace vantorel {

std::string JournalLocation(const std::string& in_program_folder, const std::string& fallback) {
  if (MayWriteFile(in_program_folder)) return in_program_folder;
  const size_t slash = fallback.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeFolderPath(fallback.substr(0, slash));
  return fallback;
}

uint64_t JournalLimitFromSetting(const std::string& text) {
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return kDefaultJournalLimit;
  }
  return static_cast<uint64_t>(std::stoul(text)) << 20;
}

std::string OlderJournalPath(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".1";
  return path.substr(0, dot) + ".1" + path.substr(dot);
}

bool AppendWithinLimit(const std::string& path, uint64_t limit, const std::string& text,
                       const std::string& what, std::string* error) {
  const int64_t size_before = FileLength(path);
  if (limit > 0 && size_before > 0 && static_cast<uint64_t>(size_before) + text.size() > limit) {
    try {
      RenameOver(path, OlderJournalPath(path), "cannot start a new " + what + " '" + path + "'");
    } catch (const std::exception& e) {
      if (error) *error = e.what();
      return false;
    }
  }
  try {
    DataFile file(path, DataFile::Mode::kAppend, path);
    // What a failed write leaves is cut back to the length the open file had, never to a length
    // looked up before it was opened.
    const int64_t size_at_open = file.Size();
    try {
      file.WriteAt(0, text);
      file.Close();
    } catch (const std::exception&) {
      file.Truncate(size_at_open);
      throw;
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

bool Journal::Append(const std::string& line, std::string* error) {
  // One entry is one line: a line break or other control character that came with a value's name
  // or data is written as '?', so that no data can make up lines of its own.
  std::string text;
  if (line.size() > kJournalLineLimit) {
    size_t cut = kJournalLineLimit;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;  // whole chars
    text = OneLine(std::string_view(line).substr(0, cut)) +
           " ... (line cut: " + std::to_string(line.size()) + " bytes in all)";
  } else {
    text = OneLine(line);
  }
  text += "\r\n";
  return AppendWithinLimit(path_, limit_, text, "journal", error);
}

std::vector<std::string> Journal::ReadLines() const {
  std::string content;
  if (!ReadWholeFile(path_, &content)) return {};
  return SplitTextLines(content);
}

bool Journal::Exists() const { return IsExistingFile(path_); }

bool Journal::Clear() {
  errno = 0;
  FILE* file = OpenCFile(path_, "rb");
  if (file == nullptr) throw EInOutError::FromErrno(errno != 0 ? errno : ENOENT);
  errno = 0;
  const int first = std::fgetc(file);
  const bool failed = first == EOF && std::ferror(file);
  const int read_errno = errno;
  std::fclose(file);
  if (failed) throw EInOutError::FromErrno(read_errno != 0 ? read_errno : EIO);  // a folder, say
  if (first == EOF) return false;  // empty: left as it is
  errno = 0;
  file = OpenCFile(path_, "wb");
  if (file == nullptr) throw EInOutError::FromErrno(errno != 0 ? errno : EIO);
  if (std::fclose(file) != 0) throw EInOutError::FromErrno(errno != 0 ? errno : EIO);
  return true;
}

}  // namespace vantorel
