// The INI file watch; see ini_watch.h.
#include "inifiles/ini_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/ansi.h"
#include "platform/text_lines.h"

namespace vantorel {
namespace {

constexpr int64_t kBlockBytes = 128;

const char* FileName(IniFile file) { return file == IniFile::kWinIni ? "win.ini" : "system.ini"; }

// Reads `fd` until `max_lines` line ends have passed or the file ends. False on a read error.
bool ReadLeadingLines(int fd, int max_lines, std::string* content) {
  char buffer[65536];
  int line_ends = 0;
  while (line_ends < max_lines) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    content->append(buffer, static_cast<size_t>(got));
    line_ends += static_cast<int>(std::count(buffer, buffer + got, '\n'));
  }
  return true;
}

}  // namespace

int32_t SizeInBlocks(int64_t length) {
  return static_cast<int32_t>(
      std::min<int64_t>(length / kBlockBytes, std::numeric_limits<int32_t>::max()));
}

IniRead ReadIniFile(const std::string& path, int max_lines) {
  IniRead result;
  // Not blocking: a FIFO put where the file should be must not hold the tick up.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return result;
  struct stat st;
  std::string content;
  // Only a regular file has a length and an end; anything else reads as a file that is not there.
  const bool ok =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadLeadingLines(fd, max_lines, &content);
  close(fd);
  if (!ok) return result;
  result.size_blocks = SizeInBlocks(st.st_size);
  result.lines = SplitTextLines(content);
  if (result.lines.size() > static_cast<size_t>(max_lines)) result.lines.resize(max_lines);
  return result;
}

std::string IniWatch::PathOf(IniFile file) const {
  const std::string name = FileName(file);
  const std::string exact = windows_dir_ + "/" + name;
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) return exact;
  if (DIR* dir = opendir(windows_dir_.c_str())) {
    std::string found;
    while (const dirent* entry = readdir(dir)) {
      if (EqualsNoCase(entry->d_name, name)) {
        found = windows_dir_ + "/" + entry->d_name;
        break;
      }
    }
    closedir(dir);
    if (!found.empty()) return found;
  }
  return exact;
}

void IniWatch::TakeStartupSnapshots(const std::string& windows_dir) {
  windows_dir_ = windows_dir;
  for (IniFile file : {IniFile::kWinIni, IniFile::kSystemIni}) {
    IniRead read = ReadIniFile(PathOf(file), kStartupLines);
    IniSnapshot& snapshot = SnapshotOf(file);
    for (size_t i = 0; i < static_cast<size_t>(kStartupLines); ++i) {
      snapshot.Lines[i] = i < read.lines.size() ? std::move(read.lines[i]) : std::string();
    }
    snapshot.SizeBlocks = read.size_blocks;
  }
}

void IniWatch::Tick(ScanHost& host) {
  Compare(IniFile::kWinIni, host);
  Compare(IniFile::kSystemIni, host);
}

void IniWatch::Compare(IniFile file, ScanHost& host) {
  IniRead read = ReadIniFile(PathOf(file), IniSnapshot::kLines);
  IniSnapshot& snapshot = SnapshotOf(file);
  if (read.size_blocks != snapshot.SizeBlocks) {
    Emit(EntryKind::kIniSizeChanged, IniSizeChangedEntry(file), host);
  }
  snapshot.SizeBlocks = read.size_blocks;
  const EntryKind line_kind =
      file == IniFile::kWinIni ? EntryKind::kWinIniLineChanged : EntryKind::kSystemIniLineChanged;
  for (size_t i = 0; i < static_cast<size_t>(IniSnapshot::kLines); ++i) {
    std::string& old_line = snapshot.Lines[i];
    std::string new_line = i < read.lines.size() ? std::move(read.lines[i]) : std::string();
    if (!old_line.empty() && TrimControl(old_line) != TrimControl(new_line)) {
      Emit(line_kind, IniLineChangedEntry(file, old_line, new_line), host);
    }
    old_line = std::move(new_line);
  }
}

}  // namespace vantorel
