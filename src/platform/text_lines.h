// Reading the program's plain text files (journal, control list, key-list files): 8-bit text whose
// lines end with CR LF or LF. A final line end closes the last line rather than opening an empty
// one; a CR not followed by LF is part of the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// Splits file content into lines as described above.
std::vector<std::string> SplitTextLines(std::string_view content);

// Reads the whole file as one version of it (see ReadSettledFile). False (with *err set to the
// errno value) when it cannot be opened or read, is not a regular file, or was changed by another
// program during every attempt (EAGAIN); *content is then empty. Never waits for a FIFO.
bool ReadWholeFile(const std::string& path, std::string* content, int* err = nullptr);

// Line `index` of `lines`, or the empty text past the end, as a line read past the end of a file
// is.
inline const std::string& LineAt(const std::vector<std::string>& lines, size_t index) {
  static const std::string kEmpty;
  return index < lines.size() ? lines[index] : kEmpty;
}

}  // namespace vantorel
