// The file system questions on POSIX; see file_system.h.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "platform/errors.h"
#include "platform/settled_read.h"
#include "platform/unicode.h"

namespace vantorel {

namespace {

// Whether two looks at a file saw the same version of it. With the fine time stamps of the file
// systems, any write between the two looks changes a time; a cut, a growth or a replacement also
// changes the size or the identity where the times are coarse.
bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

int ReadFileOnce(const std::string& path, int max_lines,
                 const std::function<void(std::string_view)>& take, int64_t* length) {
  // Not blocking: a FIFO put where the file should be must not hold the caller up.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat before;
  if (fstat(fd, &before) != 0) {
    const int err = errno;
    close(fd);
    return err;
  }
  if (!S_ISREG(before.st_mode)) {
    close(fd);
    return S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
  }
  char buffer[65536];
  int line_ends = 0;
  int err = 0;
  while (line_ends < max_lines) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    take(std::string_view(buffer, static_cast<size_t>(got)));
    line_ends += static_cast<int>(std::count(buffer, buffer + got, '\n'));
  }
  struct stat after;
  struct stat named;
  const bool settled = fstat(fd, &after) == 0 && stat(path.c_str(), &named) == 0 &&
                       SameVersion(before, after) && SameVersion(after, named);
  close(fd);
  if (err != 0) return err;
  if (!settled) return kChangedWhileRead;
  *length = before.st_size;
  return 0;
}

std::string FindEntryNoCase(const std::string& dir, const std::string& name) {
  const std::string exact = dir + "/" + name;
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) return exact;
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) {
      if (EqualsNoCase(entry->d_name, name)) {
        found = dir + "/" + entry->d_name;
        break;
      }
    }
    closedir(d);
  }
  return found.empty() ? exact : found;
}

}  // namespace vantorel

namespace vantorel {

DataFile::DataFile(const std::string& path, Mode mode, std::string what)
    : what_(std::move(what)), handle_(-1), append_(mode == Mode::kAppend) {
  int flags = O_CLOEXEC | O_CREAT;
  if (mode == Mode::kAppend) flags |= O_RDWR | O_APPEND;
  if (mode == Mode::kReadWrite) flags |= O_RDWR;
  if (mode == Mode::kReplace) flags |= O_WRONLY | O_TRUNC;
  // What the program writes is its user's alone: journal, lists, state.
  handle_ = open(path.c_str(), flags, 0600);
  if (handle_ < 0) Fail(errno);
}

DataFile::~DataFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

void DataFile::Fail(int err) { throw EInOutError::FromErrno(err != 0 ? err : EIO, what_); }

int64_t DataFile::Size() {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0) Fail(errno);
  return st.st_size;
}

char DataFile::ByteAt(int64_t offset) {
  char c = 0;
  if (pread(static_cast<int>(handle_), &c, 1, offset) != 1) Fail(errno);
  return c;
}

void DataFile::WriteAt(int64_t offset, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = append_
                          ? write(static_cast<int>(handle_), text.data() + done, text.size() - done)
                          : pwrite(static_cast<int>(handle_), text.data() + done,
                                   text.size() - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
}

bool DataFile::Truncate(int64_t size) { return ftruncate(static_cast<int>(handle_), size) == 0; }

void DataFile::Sync() {
  if (fsync(static_cast<int>(handle_)) != 0) Fail(errno);
}

void DataFile::Close() {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (close(fd) != 0) Fail(errno);
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool MayWriteFile(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) || access(path.c_str(), W_OK) == 0;
  }
  if (errno != ENOENT) return false;
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         access(folder.c_str(), W_OK | X_OK) == 0;
}

bool MayWriteInFolder(const std::string& folder) {
  struct stat info;
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         access(folder.c_str(), W_OK | X_OK) == 0;
}

bool IsExistingFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool PathIsMissing(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

int64_t FileLength(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

void RenameOver(const std::string& from, const std::string& to, const std::string& what) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw EInOutError::FromErrno(errno, what);
}

namespace {

// Opens and locks "<path>.tmp" for the one writer that may use it; -1 with errno set otherwise.
int HoldTempFile(const std::string& temp) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = open(temp.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat held;
    struct stat named;
    int err = 0;
    if (fstat(fd, &held) != 0) {
      err = errno;
    } else if (!S_ISREG(held.st_mode)) {
      err = EINVAL;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Another writer is using it right now.
      err = errno == EWOULDBLOCK ? EAGAIN : errno;
    } else if (lstat(temp.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
               named.st_ino == held.st_ino) {
      return fd;
    } else {
      // The writer before renamed it into place (or removed it) between the open and the lock:
      // this is its finished file now, never to be written again.
      close(fd);
      continue;
    }
    close(fd);
    errno = err;
    return -1;
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace

namespace {

// Writes `bytes` to `fd` whole; 0 or the errno value of the write that failed.
int WriteAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : EIO;
    done += static_cast<size_t>(put);
  }
  return 0;
}

// Writes `bytes`, then the parts `next_part` gives (when given), into the held "<path>.tmp" `fd`,
// puts it onto the disk and renames it over `path`; closes `fd` in every case and removes the
// ".tmp" file on failure (also when `next_part` throws, which is passed on).
void FinishReplace(int fd, const std::string& temp, const std::string& path, std::string_view bytes,
                   const std::function<bool(std::string* part)>* next_part = nullptr) {
  int err = 0;
  if (ftruncate(fd, 0) != 0) err = errno;
  if (err == 0) err = WriteAll(fd, bytes);
  try {
    std::string part;
    while (err == 0 && next_part != nullptr && (*next_part)(&part)) err = WriteAll(fd, part);
  } catch (...) {
    unlink(temp.c_str());
    close(fd);
    throw;
  }
  // The permissions as far as this user may give them; the content matters more.
  struct stat old_file;
  if (err == 0 && stat(path.c_str(), &old_file) == 0) fchmod(fd, old_file.st_mode & 07777);
  if (err == 0 && fsync(fd) != 0) err = errno;
  // Renamed while still locked, so that no other writer can have started on it.
  if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) unlink(temp.c_str());
  close(fd);
  if (err != 0) throw EInOutError::FromErrno(err, FileDoing::kWriting, path);
  // The rename itself onto the disk too; a folder that cannot be synced still holds the file.
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

int HoldTempFileOrThrow(const std::string& path, const std::string& temp) {
  const int fd = HoldTempFile(temp);
  if (fd < 0) throw EInOutError::FromErrno(errno != 0 ? errno : EIO, FileDoing::kWriting, path);
  return fd;
}

}  // namespace

void ReplaceFileWhole(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".tmp";
  FinishReplace(HoldTempFileOrThrow(path, temp), temp, path, bytes);
}

void ReplaceFileWholeInParts(const std::string& path,
                             const std::function<bool(std::string* part)>& next_part) {
  const std::string temp = path + ".tmp";
  FinishReplace(HoldTempFileOrThrow(path, temp), temp, path, {}, &next_part);
}

void UpdateFileWhole(const std::string& path,
                     const std::function<std::string(const std::string* current)>& update) {
  const std::string temp = path + ".tmp";
  const int fd = HoldTempFileOrThrow(path, temp);
  std::string bytes;
  try {
    std::string current;
    int64_t length = 0;
    const int err = ReadSettledFile(path, std::numeric_limits<int>::max(), &current, &length);
    if (err != 0 && err != ENOENT) throw EInOutError::FromErrno(err, FileDoing::kReading, path);
    bytes = update(err == ENOENT ? nullptr : &current);
  } catch (...) {
    unlink(temp.c_str());
    close(fd);
    throw;
  }
  FinishReplace(fd, temp, path, bytes);
}

FILE* OpenCFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace vantorel
