// Reading and appending the blocked program list file; see blocked_list.h.
#include "options/blocked_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/text_lines.h"

namespace vantorel {

namespace {

std::string Record(const std::string& text) {
  std::string record(kBlockedRecordSize, '\0');
  record[0] = static_cast<char>(text.size());
  record.replace(1, text.size(), text);
  return record;
}

}  // namespace

std::vector<std::string> ReadBlockedRecords(const std::string& path) {
  std::vector<std::string> records;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) return records;
  std::string content;
  int err = 0;
  if (!ReadWholeFile(path, &content, &err)) {
    throw EInOutError::FromErrno(err != 0 ? err : EIO, "cannot read '" + path + "'");
  }
  for (size_t at = 0; at + kBlockedRecordSize <= content.size(); at += kBlockedRecordSize) {
    const size_t length = static_cast<unsigned char>(content[at]);
    records.push_back(content.substr(at + 1, length));
  }
  return records;
}

void LoadBlockedTable(const std::string& path, std::vector<std::string>& table) {
  std::vector<std::string> records = ReadBlockedRecords(path);
  if (records.empty()) return;
  table.resize(kBlockedEntries);
  const size_t count = std::min(records.size(), kBlockedEntries);
  for (size_t i = 0; i < count; ++i) table[i] = std::move(records[i]);
}

void AppendBlockedName(const std::string& path, const std::string& name) {
  if (name.find_first_not_of(' ') == std::string::npos) {
    throw std::invalid_argument("Enter the name of the EXE file to block.");
  }
  if (name.size() > kBlockedNameMax) {
    throw std::invalid_argument("The name has " + std::to_string(name.size()) +
                                " characters; a blocked name has at most 255. Nothing was added.");
  }
  const std::string what = "cannot write '" + path + "'";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw EInOutError::FromErrno(errno, what);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int err = errno;
    close(fd);
    throw EInOutError::FromErrno(err, what);
  }
  const off_t whole = info.st_size / static_cast<off_t>(kBlockedRecordSize);
  std::string text = whole == 0 ? Record(kBlockedHeader) : std::string();
  text += Record(name);
  off_t at = whole * static_cast<off_t>(kBlockedRecordSize);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      // What was written of a record that is not whole goes again: the file keeps its records.
      if (ftruncate(fd, info.st_size) != 0) {
        // The partial record stays; readers skip a part shorter than a record.
      }
      close(fd);
      throw EInOutError::FromErrno(err, what);
    }
    done += static_cast<size_t>(n);
    at += n;
  }
  if (close(fd) != 0) throw EInOutError::FromErrno(errno, what);
}

}  // namespace vantorel
