// The INI file watch; see ini_watch.h.
#include "inifiles/ini_watch.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/ansi.h"
#include "platform/file_system.h"
#include "platform/text_lines.h"

namespace vantorel {
namespace {

constexpr int64_t kBlockBytes = 128;

const char* FileName(IniFile file) { return file == IniFile::kWinIni ? "win.ini" : "system.ini"; }

}  // namespace

int32_t SizeInBlocks(int64_t length) {
  return static_cast<int32_t>(
      std::min<int64_t>(length / kBlockBytes, std::numeric_limits<int32_t>::max()));
}

IniRead ReadIniFile(const std::string& path, int max_lines) {
  IniRead result;
  std::string content;
  int64_t length = 0;
  // Only a regular file has a length and an end; anything else reads as a file that is not there.
  const int err = ReadSettledFile(path, max_lines, &content, &length);
  if (err == EAGAIN) result.changing = true;
  if (err != 0) return result;
  result.size_blocks = SizeInBlocks(length);
  result.lines = SplitTextLines(content);
  if (result.lines.size() > static_cast<size_t>(max_lines)) result.lines.resize(max_lines);
  return result;
}

std::string IniWatch::PathOf(IniFile file) const {
  return FindEntryNoCase(windows_dir_, FileName(file));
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

bool IniWatch::Tick(ScanHost& host) {
  const bool win_ini_same = Compare(IniFile::kWinIni, host);
  return Compare(IniFile::kSystemIni, host) && win_ini_same;
}

bool IniWatch::Compare(IniFile file, ScanHost& host) {
  IniRead read = ReadIniFile(PathOf(file), IniSnapshot::kLines);
  // Half a rewrite would read as lines deleted now and back next time, and what the rewrite put
  // into them would never be compared: the snapshot waits for a tick that reads one version.
  if (read.changing) return false;
  IniSnapshot& snapshot = SnapshotOf(file);
  // Caught between the cut and the write of a rewrite in place, a file would read as every line
  // deleted, and what the write then put into them would never be compared. A file really
  // emptied is reported one tick later.
  const bool emptied = read.size_blocks == 0 && read.lines.empty() &&
                       (snapshot.SizeBlocks > 0 ||
                        std::any_of(snapshot.Lines.begin(), snapshot.Lines.end(),
                                    [](const std::string& line) { return !line.empty(); }));
  bool& waited = emptied_[file == IniFile::kWinIni ? 0 : 1];
  if (emptied && !waited) {
    waited = true;
    return false;
  }
  waited = false;
  bool same = read.size_blocks == snapshot.SizeBlocks;
  if (!same) {
    Emit(EntryKind::kIniSizeChanged, IniSizeChangedEntry(file), host);
  }
  snapshot.SizeBlocks = read.size_blocks;
  const EntryKind line_kind =
      file == IniFile::kWinIni ? EntryKind::kWinIniLineChanged : EntryKind::kSystemIniLineChanged;
  for (size_t i = 0; i < static_cast<size_t>(IniSnapshot::kLines); ++i) {
    std::string& old_line = snapshot.Lines[i];
    std::string new_line = i < read.lines.size() ? std::move(read.lines[i]) : std::string();
    if (old_line == new_line) continue;
    same = false;
    if (!old_line.empty() && TrimControl(old_line) != TrimControl(new_line)) {
      Emit(line_kind, IniLineChangedEntry(file, old_line, new_line), host);
    }
    old_line = std::move(new_line);
  }
  return same;
}

}  // namespace vantorel
