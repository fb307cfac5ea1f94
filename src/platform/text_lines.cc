// Line splitting and whole-file reads for the plain text files.
#include "platform/text_lines.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace vantorel {

std::vector<std::string> SplitTextLines(std::string_view content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(content.substr(start));
      break;
    }
    size_t stop = end;
    if (stop > start && content[stop - 1] == '\r') --stop;
    lines.emplace_back(content.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

bool ReadWholeFile(const std::string& path, std::string* content, int* err) {
  content->clear();
  errno = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    if (err) *err = errno;
    return false;
  }
  char buffer[8192];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content->append(buffer, got);
  if (std::ferror(file.get())) {
    // A directory opens but cannot be read (EISDIR).
    if (err) *err = errno != 0 ? errno : EIO;
    content->clear();
    return false;
  }
  return true;
}

}  // namespace vantorel
