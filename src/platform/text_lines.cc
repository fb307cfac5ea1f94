// Line splitting and whole-file reads for the plain text files.
#include "platform/text_lines.h"

#include <cstdint>
#include <limits>

#include "platform/file_system.h"
#include "platform/unicode.h"

namespace vantorel {

// Cuts text into lines at each LF and joins lines with CR LF, converting data files to and from
// UTF-8 as a whole.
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
    // For "\n" at offset 0, stop equals start, and without the first test the index would wrap
    // below zero.
    if (stop > start && content[stop - 1] == '\r') --stop;
    lines.emplace_back(content.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> SplitDataFileLines(std::string_view content) {
  // The lines are copies, so they outlive the decoded temporary.
  return SplitTextLines(DecodeDataFile(content));
}

std::string JoinDataFileLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // Encoded only after joining, since one encoding must cover the whole file.
  return EncodeDataFile(text);
}

bool ReadWholeFile(const std::string& path, std::string* content, int* err) {
  int64_t length = 0;
  const int result = ReadSettledFile(path, std::numeric_limits<int>::max(), content, &length);
  // Also set on success, to 0.
  if (err) *err = result;
  return result == 0;
}

}  // namespace vantorel
