// The file system questions on POSIX; see file_system.h.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/ansi.h"
#include "platform/errors.h"

namespace vantorel {

bool ReadRegularFileLines(const std::string& path, int max_lines, std::string* content,
                          int64_t* length) {
  content->clear();
  *length = 0;
  // Not blocking: a FIFO put where the file should be must not hold the caller up.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[65536];
  int line_ends = 0;
  while (ok && line_ends < max_lines) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    content->append(buffer, static_cast<size_t>(got));
    line_ends += static_cast<int>(std::count(buffer, buffer + got, '\n'));
  }
  close(fd);
  if (!ok) {
    content->clear();
    return false;
  }
  *length = st.st_size;
  return true;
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
  handle_ = open(path.c_str(), flags, 0644);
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

void RenameOver(const std::string& from, const std::string& to, const std::string& what) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw EInOutError::FromErrno(errno, what);
}

}  // namespace vantorel
