// The INI file watch: in-memory snapshots of win.ini and system.ini in the Windows folder (their
// first lines and their size in 128-byte blocks), compared with the files on every FileMon tick.
// Every difference goes to the Changes list as a plain line, win.ini line changes also to the
// journal; the watch never restores a file and raises no alarm. The main window owns one IniWatch
// for the whole run and drives it from its start-up and its FileMon timer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reporting/entries.h"
#include "reporting/scan_host.h"

namespace vantorel {

// What the watch keeps of one file between ticks.
struct IniSnapshot {
  static constexpr int kLines = 3001;  // lines 0..3000 are compared; later ones never

  // Each line exactly as read (8-bit text, line end removed, not trimmed); empty past the end.
  std::vector<std::string> Lines = std::vector<std::string>(kLines);
  // The file's length in whole 128-byte blocks; -1 when it could not be read.
  int32_t SizeBlocks = 0;
};

// One read of a file: its size in 128-byte blocks (-1 when it cannot be opened or read) and at
// most `max_lines` lines (CR LF or LF ends; a CR alone stays in the line). The file is read only
// as far as those lines reach, as one version of it (read again when another program changed it
// meanwhile); a file that cannot be read gives no lines, and so does one that kept changing
// during every attempt, which `changing` then says. Never throws.
struct IniRead {
  int32_t size_blocks = -1;
  std::vector<std::string> lines;
  bool changing = false;
};
IniRead ReadIniFile(const std::string& path, int max_lines);

// One difference of two versions of an INI file: a line changed (both set), removed (new_line
// empty) or added (old_line empty), each line as read.
struct IniLineChange {
  std::string old_line;
  std::string new_line;
};

// What changed between two versions of a file's lines, as a line diff rather than by position: a
// line inserted near the top moves the others down without changing them. Lines compare trimmed
// (codes 0 to 32 off both ends, case and 8-bit text exact), and blank lines are left out of the
// comparison, so that neither their coming nor their going nor a change of blanks is reported.
// Between two lines both versions keep, the removed and the added lines pair up in order as changed
// lines and the rest stand alone. In file order.
std::vector<IniLineChange> DiffIniLines(const std::vector<std::string>& old_lines,
                                        const std::vector<std::string>& new_lines);

// Blocks of 128 bytes in `length` bytes, rounded down; lengths beyond the 32-bit range stop at its
// top.
int32_t SizeInBlocks(int64_t length);

class IniWatch {
 public:
  // The start-up step: takes `windows_dir` (the Windows folder as the machine reports it, a file
  // system path without trailing separator, used whole however long) and reads the first 3001
  // lines (as many as a tick compares, so that the first tick's line diff does not take the lines
  // beyond a shorter snapshot for new ones) and the size of each file into its snapshot, win.ini
  // first. A file that cannot be read is taken as a tick takes it: no lines and a size of -1.
  // Reports nothing, never throws.
  void TakeStartupSnapshots(const std::string& windows_dir);

  // One FileMon tick: compares win.ini, then system.ini, with its snapshot and leaves the
  // snapshot holding the file as read. A file that another program kept changing while it was
  // read is left for the next tick, its snapshot untouched, and so is a file found cut to nothing
  // (length 0) where the snapshot holds something: a rewrite in place shows that for a while
  // between its cut and its write, and only a second tick that finds it empty takes it. A changed
  // size gives "Win.ini changed" / "System.ini changed"; each difference DiffIniLines() finds
  // between the snapshot and lines 0..3000 gives "WIN.INI: old-->new" (a removed line
  // "WIN.INI: old-->", an added one "WIN.INI: -->new"; "SYSTEM.INI: " alike). A file that cannot be
  // read has no lines and the size -1; a file that was not there and is again gives only its
  // "changed" line. Never throws: every report is handed to `host` and both snapshots are always
  // brought up to date.
  // True when the tick found both files as their snapshots held them, with nothing left for the
  // next tick: until a file is written again, ticks would find nothing.
  bool Tick(ScanHost& host);

  // The Windows folder the latest start-up step fetched.
  const std::string& WindowsDir() const { return windows_dir_; }
  // The files' paths: the Windows folder followed by "/win.ini" and "/system.ini". When no entry
  // of that exact name exists but one differs from it in case only, that one is watched, as
  // Windows names files without regard to case.
  std::string PathOf(IniFile file) const;
  const IniSnapshot& Snapshot(IniFile file) const {
    return file == IniFile::kWinIni ? win_ini_ : system_ini_;
  }

 private:
  IniSnapshot& SnapshotOf(IniFile file) {
    return file == IniFile::kWinIni ? win_ini_ : system_ini_;
  }
  // True when the file was as its snapshot held it.
  bool Compare(IniFile file, ScanHost& host);

  std::string windows_dir_;
  IniSnapshot win_ini_;
  IniSnapshot system_ini_;
  // Per file (win.ini, system.ini): the last tick found it cut to nothing and waits for the next.
  bool emptied_[2] = {false, false};
};

}  // namespace vantorel
