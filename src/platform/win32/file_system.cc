// The file system questions on Windows; see file_system.h. Windows finds names without regard to
// case itself. Every path goes to the system through WidePath, so that a folder deeper than the
// old path length limit works as any other.
#include "platform/file_system.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "platform/errors.h"
#include "platform/settled_read.h"
#include "platform/win32/wide.h"

// A file's index on its volume (FILE_INTERNAL_INFORMATION); Windows declares it only in its
// driver kit headers.
extern "C" LONG NTAPI NtQueryInformationFile(HANDLE file, void* io_status, void* information,
                                             ULONG length, int information_class);

namespace vantorel {

namespace {

constexpr int kFileInternalInformation = 6;

// How often, and how far apart, a file move that another program holds up is tried again.
constexpr int kMoveAttempts = 20;
constexpr DWORD kMoveRetryMs = 50;

// The C library's number for what the Win32 error of opening or reading a file means.
int ErrnoOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return EINVAL;
    default:
      return EIO;
  }
}

// One version of a file: which file it is on its volume (the file system's index of it), its length
// and its last write. GetFileInformationByHandle would tell the same and the volume's serial number
// besides, but asking for the volume goes to the system's mount manager under Wine, about 0.3 ms a
// call where the rest takes microseconds, and a read asks three times; the length and the write
// time of a file of another volume that took the place of this one would not match anyway.
struct FileVersion {
  LONGLONG index = 0;
  LONGLONG length = 0;
  LONGLONG written = 0;
  bool operator==(const FileVersion& o) const {
    return index == o.index && length == o.length && written == o.written;
  }
};

bool VersionOf(HANDLE file, FileVersion* version) {
  struct {
    LONG_PTR status;
    ULONG_PTR information;
  } io{};
  LARGE_INTEGER index{};
  FILE_STANDARD_INFO standard{};
  FILE_BASIC_INFO basic{};
  if (NtQueryInformationFile(file, &io, &index, sizeof index, kFileInternalInformation) != 0 ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  version->index = index.QuadPart;
  version->length = standard.EndOfFile.QuadPart;
  version->written = basic.LastWriteTime.QuadPart;
  return true;
}

bool PathInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE file =
      CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(file, info);
  CloseHandle(file);
  return ok;
}

bool PathVersion(const std::string& path, FileVersion* version) {
  HANDLE file =
      CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = VersionOf(file, version);
  CloseHandle(file);
  return ok;
}

}  // namespace

int ReadFileOnce(const std::string& path, int max_lines,
                 const std::function<void(std::string_view)>& take, int64_t* length) {
  HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return EISDIR;
    }
    return ErrnoOf(err);
  }
  FileVersion before;
  // A pipe or a device is not a disk file and is never read.
  if (GetFileType(file) != FILE_TYPE_DISK || !VersionOf(file, &before)) {
    CloseHandle(file);
    return EINVAL;
  }
  char buffer[65536];
  int line_ends = 0;
  int err = 0;
  while (line_ends < max_lines) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) err = ErrnoOf(GetLastError());
    if (err != 0 || got == 0) break;
    take(std::string_view(buffer, got));
    line_ends += static_cast<int>(std::count(buffer, buffer + got, '\n'));
  }
  FileVersion after;
  FileVersion named;
  const bool settled =
      VersionOf(file, &after) && PathVersion(path, &named) && before == after && after == named;
  CloseHandle(file);
  if (err != 0) return err;
  if (!settled) return kChangedWhileRead;
  *length = before.length;
  return 0;
}

std::string FindEntryNoCase(const std::string& dir, const std::string& name) {
  return dir + "\\" + name;
}

}  // namespace vantorel

namespace vantorel {

DataFile::DataFile(const std::string& path, Mode mode, std::string what)
    : what_(std::move(what)), handle_(0), append_(mode == Mode::kAppend) {
  const DWORD access =
      mode == Mode::kAppend ? (FILE_APPEND_DATA | GENERIC_READ) : (GENERIC_READ | GENERIC_WRITE);
  const DWORD disposition = mode == Mode::kReplace ? CREATE_ALWAYS : OPEN_ALWAYS;
  HANDLE file = CreateFileW(WidePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail(static_cast<int>(GetLastError()));
  handle_ = reinterpret_cast<intptr_t>(file);
}

DataFile::~DataFile() {
  if (handle_ != 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void DataFile::Fail(int err) { throw FileErrorFromWin32(static_cast<DWORD>(err), what_); }

int64_t DataFile::Size() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) {
    Fail(static_cast<int>(GetLastError()));
  }
  return size.QuadPart;
}

char DataFile::ByteAt(int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  char c = 0;
  DWORD got = 0;
  // A read that fails is that failure (a locked range, a lost network drive), never the end of
  // the file; only a read that succeeds with nothing is the end.
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), &c, 1, &got, &at)) {
    Fail(static_cast<int>(GetLastError()));
  }
  if (got != 1) Fail(ERROR_HANDLE_EOF);
  return c;
}

void DataFile::WriteAt(int64_t offset, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    OVERLAPPED at{};
    // An offset of all ones writes at the end of the file.
    const int64_t where = append_ ? -1 : offset + static_cast<int64_t>(done);
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD wrote = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), text.data() + done,
                   static_cast<DWORD>(text.size() - done), &wrote, &at) ||
        wrote == 0) {
      Fail(static_cast<int>(GetLastError()));
    }
    done += wrote;
  }
}

bool DataFile::Truncate(int64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileEndOfFileInfo, &end,
                                    sizeof end);
}

void DataFile::Sync() {
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) Fail(static_cast<int>(GetLastError()));
}

void DataFile::Close() {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  handle_ = 0;
  if (!CloseHandle(file)) Fail(static_cast<int>(GetLastError()));
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WidePath(dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = WideToUtf8(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia;
  BY_HANDLE_FILE_INFORMATION ib;
  return PathInformation(a, &ia) && PathInformation(b, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool MayWriteFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
           (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  }
  const DWORD err = GetLastError();
  if (err != ERROR_FILE_NOT_FOUND) return false;
  // The folder's access rights are the file system's to check when the file is made.
  const size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  const DWORD folder_attributes =
      GetFileAttributesW(WidePath(folder.empty() ? "\\" : folder).c_str());
  return folder_attributes != INVALID_FILE_ATTRIBUTES &&
         (folder_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MayWriteInFolder(const std::string& folder) {
  // A folder's read-only attribute says nothing on Windows; its access rights are checked when a
  // file is made.
  const DWORD attributes = GetFileAttributesW(WidePath(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsExistingFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool PathIsMissing(const std::string& path) {
  if (GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD err = GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

int64_t FileLength(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

namespace {

// Moves `from` over `to`. A virus scanner, an indexer or a backup program that has the target
// open for a moment makes the move fail with a sharing or access error; it is tried again for
// about a second before that error is answered. 0 or the error.
DWORD MoveOver(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    const DWORD err = GetLastError();
    if ((err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED &&
         err != ERROR_LOCK_VIOLATION) ||
        attempt == kMoveAttempts) {
      return err;
    }
    Sleep(kMoveRetryMs);
  }
}

}  // namespace

void RenameOver(const std::string& from, const std::string& to, const std::string& what) {
  if (const DWORD err = MoveOver(WidePath(from), WidePath(to)); err != 0) {
    throw FileErrorFromWin32(err, what);
  }
}

namespace {

// "<path>.tmp", made anew and shared with nobody but its own move: a second writer fails to open
// it rather than writes into it, until it has been moved into place.
HANDLE HoldTempFile(const std::string& path) {
  HANDLE file = CreateFileW(WidePath(path + ".tmp").c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw FileErrorFromWin32(GetLastError(), FileDoing::kWriting, path);
  }
  return file;
}

// Writes `bytes` to `file` whole; 0 or the error of the write that failed.
DWORD WriteAll(HANDLE file, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote,
                   nullptr) ||
        wrote == 0) {
      return GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
    }
    done += wrote;
  }
  return 0;
}

// Writes `bytes`, then the parts `next_part` gives (when given), into the held ".tmp" file,
// flushes it to the disk and moves it over `path` while it is still held, so that no other writer
// can open it between; closes the file in every case and removes it on failure (before closing
// it, for the same reason; also when `next_part` throws, which is passed on).
void FinishReplace(HANDLE file, const std::string& path, std::string_view bytes,
                   const std::function<bool(std::string* part)>* next_part = nullptr) {
  const std::wstring temp = WidePath(path + ".tmp");
  DWORD err = WriteAll(file, bytes);
  try {
    std::string part;
    while (err == 0 && next_part != nullptr && (*next_part)(&part)) err = WriteAll(file, part);
  } catch (...) {
    DeleteFileW(temp.c_str());
    CloseHandle(file);
    throw;
  }
  if (err == 0 && !FlushFileBuffers(file)) err = GetLastError();
  if (err == 0) err = MoveOver(temp, WidePath(path));
  if (err != 0) DeleteFileW(temp.c_str());
  CloseHandle(file);
  if (err != 0) throw FileErrorFromWin32(err, FileDoing::kWriting, path);
}

}  // namespace

void ReplaceFileWhole(const std::string& path, std::string_view bytes) {
  FinishReplace(HoldTempFile(path), path, bytes);
}

void ReplaceFileWholeInParts(const std::string& path,
                             const std::function<bool(std::string* part)>& next_part) {
  FinishReplace(HoldTempFile(path), path, {}, &next_part);
}

void UpdateFileWhole(const std::string& path,
                     const std::function<std::string(const std::string* current)>& update) {
  HANDLE file = HoldTempFile(path);
  std::string bytes;
  try {
    std::string current;
    int64_t length = 0;
    const int err = ReadSettledFile(path, std::numeric_limits<int>::max(), &current, &length);
    if (err != 0 && err != ENOENT) throw EInOutError::FromErrno(err, FileDoing::kReading, path);
    bytes = update(err == ENOENT ? nullptr : &current);
  } catch (...) {
    DeleteFileW(WidePath(path + ".tmp").c_str());
    CloseHandle(file);
    throw;
  }
  FinishReplace(file, path, bytes);
}

FILE* OpenCFile(const std::string& path, const char* mode) {
  return _wfopen(WidePath(path).c_str(), Utf8ToWide(mode).c_str());
}

}  // namespace vantorel
