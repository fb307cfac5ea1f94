// The journal file: one entry per line, appended with the file opened and closed for each line.
#include "reporting/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/text_lines.h"

namespace vantorel {

namespace {

std::string Reason(int err, const std::string& path) {
  return std::string(EInOutError::FromErrno(err).what()) + ": " + path;
}

}  // namespace

std::string JournalLocation(const std::string& in_program_folder, const std::string& fallback) {
  if (MayWriteFile(in_program_folder)) return in_program_folder;
  const size_t slash = fallback.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeFolderPath(fallback.substr(0, slash));
  return fallback;
}

bool Journal::Append(const std::string& line, std::string* error) {
  // "ab" opens for appending and creates a missing file, as the journal needs.
  errno = 0;
  FILE* file = std::fopen(path_.c_str(), "ab");
  if (file == nullptr) {
    if (error) *error = Reason(errno != 0 ? errno : EIO, path_);
    return false;
  }
  // A line that finds no room (a full disk) must not stay as a fragment that the next line would
  // run on from: what it wrote is cut off again.
  std::error_code size_error;
  const std::uintmax_t size_before = std::filesystem::file_size(path_, size_error);
  // One entry is one line: a line break or other control character that came with a value's name
  // or data is written as '?', so that no data can make up lines of its own. The line goes out in
  // pieces, so that a report of a huge value costs no second copy of it.
  bool written = true;
  char piece[65536];
  for (size_t done = 0; written && done < line.size();) {
    const size_t n = std::min(sizeof(piece), line.size() - done);
    for (size_t i = 0; i < n; ++i) {
      const char c = line[done + i];
      piece[i] = static_cast<unsigned char>(c) < 0x20 && c != '\t' ? '?' : c;
    }
    written = std::fwrite(piece, 1, n, file) == n;
    done += n;
  }
  if (written) written = std::fwrite("\r\n", 1, 2, file) == 2;
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  const int close_errno = errno;
  if (!written || !closed) {
    std::error_code ignored;
    if (!size_error && std::filesystem::file_size(path_, ignored) > size_before) {
      std::filesystem::resize_file(path_, size_before, ignored);
    }
    if (error) {
      *error =
          Reason(write_errno != 0 ? write_errno : (close_errno != 0 ? close_errno : EIO), path_);
    }
    return false;
  }
  return true;
}

std::vector<std::string> Journal::ReadLines() const {
  std::string content;
  if (!ReadWholeFile(path_, &content)) return {};
  return SplitTextLines(content);
}

bool Journal::Exists() const { return IsExistingFile(path_); }

bool Journal::Clear() {
  errno = 0;
  FILE* file = std::fopen(path_.c_str(), "rb");
  if (file == nullptr) throw EInOutError::FromErrno(errno != 0 ? errno : ENOENT);
  errno = 0;
  const int first = std::fgetc(file);
  const bool failed = first == EOF && std::ferror(file);
  const int read_errno = errno;
  std::fclose(file);
  if (failed) throw EInOutError::FromErrno(read_errno != 0 ? read_errno : EIO);  // a folder, say
  if (first == EOF) return false;  // empty: left as it is
  errno = 0;
  file = std::fopen(path_.c_str(), "wb");
  if (file == nullptr) throw EInOutError::FromErrno(errno != 0 ? errno : EIO);
  if (std::fclose(file) != 0) throw EInOutError::FromErrno(errno != 0 ? errno : EIO);
  return true;
}

}  // namespace vantorel
