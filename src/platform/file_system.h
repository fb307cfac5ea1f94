// The few file system questions the watches ask that the C library cannot answer alike on every
// system: reading a file that may be a FIFO or a device without blocking and that another program
// may be rewriting, replacing a file in one step, and finding a file's name without regard to
// case. One back end per system (posix/, win32/).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// Reads the regular file at `path` from its start until `max_lines` line ends have passed or it
// ends, as one version of it. Another program may cut, grow, rewrite, delete or replace the file
// at any moment, also in the middle of the read, so the open file is compared with itself and with
// the file the path names (identity, size and times) before and after; a read during which any of
// them changed starts over, four times in all (after 1, 4 and 16 ms). Anything that is not a
// regular file is never waited for. Returns 0, or an errno value with *content empty: ENOENT
// (nothing there), EISDIR (a folder), EINVAL (a FIFO, a device...), EAGAIN (changed during every
// attempt), or the error of the open or the read. *length is the file's whole length in bytes.
int ReadSettledFile(const std::string& path, int max_lines, std::string* content, int64_t* length);

// ReadSettledFile for a file too large to be held whole: the file is read to its end in parts,
// each handed to `take` as it comes. Every attempt begins with `start`, so that the caller drops
// what an attempt that found the file changed had taken. What the last `start` was followed by is
// the file's content when 0 is returned; the errors are ReadSettledFile's.
int ReadSettledFileInParts(const std::string& path, const std::function<void()>& start,
                           const std::function<void(std::string_view part)>& take);

// Writes `bytes` as the whole new content of the file `path`: into "<path>.tmp" beside it, flushed
// to the disk, then renamed over `path`, so that `path` holds its old content or the new one,
// whole, at every moment, also when the program is killed on the way. One writer at a time holds
// the ".tmp" file; another that finds it held fails rather than waits. A ".tmp" file left by a
// killed writer is taken over. An existing file keeps its permissions. Throws EInOutError with the
// platform's text and "cannot write '<path>'"; `path` is unchanged then.
void ReplaceFileWhole(const std::string& path, std::string_view bytes);

// ReplaceFileWhole for content too large to be held whole: `next_part` fills *part with the next
// part of the new content and answers true, or answers false once there is none left. The parts
// go into "<path>.tmp" as they come, so at most one part is held at a time. An exception from
// `next_part` leaves `path` unchanged and the ".tmp" file removed, and is passed on.
void ReplaceFileWholeInParts(const std::string& path,
                             const std::function<bool(std::string* part)>& next_part);

// ReplaceFileWhole for a change of what the file holds: "<path>.tmp" is held first, then the file
// is read (one version of it, see ReadSettledFile) and `update` makes the new content from it
// (null for a missing file). Two of the program's writers changing one file at once thus never
// lose a change untold: the second fails ("The file is being changed by another program") or
// reads what the first wrote. A read error throws EInOutError with "cannot read '<path>'"; that
// or an exception from `update` leaves the file as it was.
void UpdateFileWhole(const std::string& path,
                     const std::function<std::string(const std::string* current)>& update);

// `dir` + separator + the name of the entry of `dir` that equals `name` without regard to ASCII
// case (the exact name first). When there is none, the path with `name` as written.
std::string FindEntryNoCase(const std::string& dir, const std::string& name);

}  // namespace vantorel

namespace vantorel {

// An open data file for the program's writers (control list, blocked program list): binary, no
// line end translation, not inherited by programs the shell starts. Every failure throws
// EInOutError with the platform's text followed by ": " and `what`.
class DataFile {
 public:
  enum class Mode {
    kAppend,     // every write goes to the end; made when missing
    kReadWrite,  // writes go where WriteAt says; made when missing
    kReplace,    // made empty, whether it existed or not
  };
  DataFile(const std::string& path, Mode mode, std::string what);
  ~DataFile();  // closes quietly when Close was not called
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  int64_t Size();
  // The byte at `offset`, which must lie inside the file.
  char ByteAt(int64_t offset);
  // In kAppend mode `offset` is ignored and the text goes to the end.
  void WriteAt(int64_t offset, const std::string& text);
  // Cuts the file back to `size`; false when that failed (nothing is thrown).
  bool Truncate(int64_t size);
  // Puts what was written onto the disk.
  void Sync();
  void Close();

 private:
  [[noreturn]] void Fail(int posix_or_win32_error);
  std::string what_;
  intptr_t handle_;
  bool append_;
};

// The names in the folder `dir`, without "." and ".."; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& dir);

// True when both paths name one and the same existing file.
bool IsSameFile(const std::string& a, const std::string& b);

// False when this user is not allowed to write the file at `path` or to create it there: the
// file or its folder is read-only for the user, or the folder is missing. Anything else in the
// way (a folder named like the file) is left for the write itself to report.
bool MayWriteFile(const std::string& path);

// True when `folder` is a folder in which this user may create files.
bool MayWriteInFolder(const std::string& folder);

// True when `path` names an existing file that is not a folder.
bool IsExistingFile(const std::string& path);

// True only when `path` surely names nothing (not when it merely cannot be looked at).
bool PathIsMissing(const std::string& path);

// The length in bytes of the file at `path`; -1 when it is no file or cannot be looked at.
int64_t FileLength(const std::string& path);
// Renames `from` over `to`, replacing it. Throws EInOutError with the platform's text and `what`.
void RenameOver(const std::string& from, const std::string& to, const std::string& what);

// std::fopen for a path in the program's text (UTF-8): on Windows the path goes to the system as
// UTF-16, where fopen would read it in the ANSI code page. Null with errno set on failure.
FILE* OpenCFile(const std::string& path, const char* mode);

// A path in the program's text as std::filesystem takes it, and back: a path made from a plain
// string is read in the ANSI code page on Windows.
inline std::filesystem::path FsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string FsText(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace vantorel
