// The INI file watch; see ini_watch.h.
#include "inifiles/ini_watch.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/file_system.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"

namespace vantorel {
namespace {

constexpr int64_t kBlockBytes = 128;

const char* FileName(IniFile file) { return file == IniFile::kWinIni ? "win.ini" : "system.ini"; }

// A line of a file as the comparison sees it: its text trimmed, and its text as read for reports.
struct IniLine {
  std::string trimmed;
  const std::string* text;
};

// The lines that hold something: blank lines (nothing left once trimmed) neither appear nor go.
std::vector<IniLine> Significant(const std::vector<std::string>& lines) {
  std::vector<IniLine> kept;
  for (const std::string& line : lines) {
    std::string trimmed(TrimControl(line));
    if (!trimmed.empty()) kept.push_back({std::move(trimmed), &line});
  }
  return kept;
}

}  // namespace

std::vector<IniLineChange> DiffIniLines(const std::vector<std::string>& old_lines,
                                        const std::vector<std::string>& new_lines) {
  const std::vector<IniLine> a = Significant(old_lines);
  const std::vector<IniLine> b = Significant(new_lines);
  // The lines both versions start and end with are left out of the costly part.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head].trimmed == b[head].trimmed) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail].trimmed == b[b.size() - 1 - tail].trimmed) {
    ++tail;
  }
  const size_t n = a.size() - head - tail;
  const size_t m = b.size() - head - tail;
  // Longest common subsequence of the middle, from its end: lcs[i][j] for a[head+i..], b[head+j..].
  // At most 3001 by 3001 lines, so 16 bits hold every length.
  std::vector<uint16_t> lcs((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint16_t& { return lcs[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      at(i, j) = a[head + i].trimmed == b[head + j].trimmed
                     ? static_cast<uint16_t>(at(i + 1, j + 1) + 1)
                     : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  // Walks the middle in file order; each run of lines removed and added between two lines kept is
  // one place: its removed and added lines pair up as changed lines, the rest stand alone.
  std::vector<IniLineChange> changes;
  std::vector<const std::string*> removed, added;
  auto flush = [&] {
    for (size_t k = 0; k < std::max(removed.size(), added.size()); ++k) {
      IniLineChange change;
      if (k < removed.size()) change.old_line = *removed[k];
      if (k < added.size()) change.new_line = *added[k];
      changes.push_back(std::move(change));
    }
    removed.clear();
    added.clear();
  };
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[head + i].trimmed == b[head + j].trimmed) {
      flush();
      ++i;
      ++j;
    } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
      removed.push_back(a[head + i++].text);
    } else {
      added.push_back(b[head + j++].text);
    }
  }
  flush();
  return changes;
}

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
  // win.ini and system.ini are ANSI text as Windows writes them (Windows-1252 here), or Unicode
  // after a byte order mark: UTF-16LE, or UTF-8.
  if (content.substr(0, kUtf16LeBom.size()) == kUtf16LeBom) {
    content = Utf16LeToUtf8(std::string_view(content).substr(kUtf16LeBom.size()));
  } else {
    content = DecodeDataFile(content);
  }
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
    IniRead read = ReadIniFile(PathOf(file), IniSnapshot::kLines);
    IniSnapshot& snapshot = SnapshotOf(file);
    for (size_t i = 0; i < static_cast<size_t>(IniSnapshot::kLines); ++i) {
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
  EventFacts facts;
  facts.action = EventAction::kIniLineChanged;
  facts.file = file == IniFile::kWinIni ? "win.ini" : "system.ini";
  if (!same) {
    Emit(EntryKind::kIniSizeChanged, IniSizeChangedEntry(file), host, facts);
  }
  const bool came_back = snapshot.SizeBlocks < 0 && read.size_blocks >= 0;
  snapshot.SizeBlocks = read.size_blocks;
  const EntryKind line_kind =
      file == IniFile::kWinIni ? EntryKind::kWinIniLineChanged : EntryKind::kSystemIniLineChanged;
  std::vector<std::string> lines(IniSnapshot::kLines);
  for (size_t i = 0; i < read.lines.size() && i < lines.size(); ++i) {
    lines[i] = std::move(read.lines[i]);
  }
  // A file that comes back (or is found for the first time) is taken without line reports; its
  // "changed" line has said that it is there.
  if (!came_back) {
    for (const IniLineChange& change : DiffIniLines(snapshot.Lines, lines)) {
      facts.old_data = change.old_line;
      facts.new_data = change.new_line;
      Emit(line_kind, IniLineChangedEntry(file, change.old_line, change.new_line), host, facts);
    }
  }
  same = same && lines == snapshot.Lines;
  snapshot.Lines.swap(lines);
  return same;
}
}  // namespace vantorel
