// Reading the program's plain text files (journal, control list, key-list files): text whose
// lines end with CR LF or LF. A final line end closes the last line rather than opening an empty
// one; a CR not followed by LF is part of the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// Splits file content into lines as described above.
std::vector<std::string> SplitTextLines(std::string_view content);

// The lines of one of the program's own data files (language files, control lists, the virus
// base): Windows-1252, or UTF-8 after its byte order mark (see DecodeDataFile), as UTF-8.
std::vector<std::string> SplitDataFileLines(std::string_view content);
// The content of such a file holding `lines`, each ended by CR LF: Windows-1252 when every line
// has that form, else the byte order mark and UTF-8 (see EncodeDataFile).
std::string JoinDataFileLines(const std::vector<std::string>& lines);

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
