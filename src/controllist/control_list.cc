// Reading and changing the control list file.
#include "controllist/control_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/text_lines.h"

namespace vantorel {

namespace {

void WriteAll(int fd, const std::string& text, const std::string& what) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EInOutError::FromErrno(n < 0 ? errno : EIO, what);
    done += static_cast<size_t>(n);
  }
}

// Closes the descriptor when it goes out of scope unless it was closed on purpose.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Close() {
    const int result = close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace

bool ReadControlList(const std::string& path, std::vector<ControlEntry>* entries) {
  entries->clear();
  std::string content;
  if (!ReadWholeFile(path, &content)) return false;
  const std::vector<std::string> lines = SplitTextLines(content);
  for (size_t line = 0; line < lines.size(); line += 2) {
    entries->push_back({LineAt(lines, line), LineAt(lines, line + 1)});
  }
  return true;
}

KeyListFile ReadKeyListFile(const std::string& path) {
  std::string content;
  int err = 0;
  if (!ReadWholeFile(path, &content, &err)) {
    throw EInOutError::FromErrno(err != 0 ? err : EIO, "cannot read '" + path + "'");
  }
  KeyListFile file;
  file.lines = SplitTextLines(content);
  file.total_lines = file.lines.size();
  if (file.total_lines > kMaxKeyListLines) file.lines.resize(kMaxKeyListLines - 1);
  return file;
}

void AppendControlLines(const std::string& path, const std::vector<std::string>& lines) {
  const std::string what = "cannot append to '" + path + "'";
  Fd fd(open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw EInOutError::FromErrno(errno, what);
  std::string text;
  const off_t size = lseek(fd.get(), 0, SEEK_END);
  if (size > 0) {
    char last = '\n';
    if (pread(fd.get(), &last, 1, size - 1) != 1) throw EInOutError::FromErrno(errno, what);
    if (last != '\n') text += "\r\n";
  }
  for (const std::string& line : lines) text += line + "\r\n";
  WriteAll(fd.get(), text, what);
  if (fd.Close() != 0) throw EInOutError::FromErrno(errno, what);
}

void DeleteControlEntry(const std::string& path, int entry, const ControlEntry& expected) {
  std::string content;
  int err = 0;
  if (!ReadWholeFile(path, &content, &err)) {
    throw EInOutError::FromErrno(err != 0 ? err : EIO, "cannot read '" + path + "'");
  }
  std::vector<std::string> lines = SplitTextLines(content);
  const size_t first = static_cast<size_t>(entry) * 2;
  if (entry < 0 || first >= lines.size() || lines[first] != expected.root_text ||
      LineAt(lines, first + 1) != expected.path_text) {
    throw std::runtime_error("The control list '" + path +
                             "' has changed since it was loaded; nothing was deleted. Add Key "
                             "from file or a restart loads it again.");
  }
  lines.erase(lines.begin() + first, lines.begin() + std::min(first + 2, lines.size()));

  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  const std::string fresh = path + ".tmp";
  const std::string what = "cannot write '" + fresh + "'";
  {
    Fd fd(open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) throw EInOutError::FromErrno(errno, what);
    try {
      WriteAll(fd.get(), text, what);
      if (fsync(fd.get()) != 0) throw EInOutError::FromErrno(errno, what);
      if (fd.Close() != 0) throw EInOutError::FromErrno(errno, what);
    } catch (...) {
      unlink(fresh.c_str());
      throw;
    }
  }
  if (std::rename(fresh.c_str(), path.c_str()) != 0) {
    const int rename_err = errno;
    unlink(fresh.c_str());
    throw EInOutError::FromErrno(rename_err, "cannot replace '" + path + "'");
  }
}

}  // namespace vantorel
