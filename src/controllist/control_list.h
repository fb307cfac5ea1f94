// The control list "adk.vkl": the keys the user put under control, two lines per entry (root
// abbreviation, key path), and the key-list files "*.vkl" of the same format that the user imports.
// This unit owns the file format and its changes only; binding the entries to slots of the
// monitored key table is the key table's business.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vantorel {

inline constexpr char kControlListFileName[] = "adk.vkl";

// The most lines an import takes from one key-list file.
inline constexpr size_t kMaxKeyListLines = 1001;

// One entry of the file, its two lines as they stand.
struct ControlEntry {
  std::string root_text;
  std::string path_text;
};

// How many levels of subkeys an entry's path line watches below its key: the backslashes it ends
// in after a key name, at most kMostSubkeyLevels ("\SYSTEM\CurrentControlSet\Services\" the
// direct subkeys, "...\Services\\" those and their own subkeys); 0 for a plain path. A key name
// never holds a backslash, so no key is named so by mistake; and an older build, which ignores
// empty names between backslashes, reads the entry as the key alone.
inline constexpr int kMostSubkeyLevels = 2;
int SubkeyLevels(const std::string& path_text);

// The entries of the control list at `path`, in file order; an odd last line gets an empty path.
// False (no entries) when the file cannot be opened or read.
bool ReadControlList(const std::string& path, std::vector<ControlEntry>* entries);

// A key-list file read for import.
struct KeyListFile {
  std::vector<std::string> lines;  // the lines taken, unchanged
  size_t total_lines = 0;          // the lines the file holds
  bool truncated() const { return lines.size() < total_lines; }
};

// Reads the key-list file at `path`. A file of more than kMaxKeyListLines lines gives its first
// kMaxKeyListLines - 1 lines, so that only whole entries are taken and the control list keeps its
// pairs of lines. Raises EInOutError ("File not found", ...) naming the file when it cannot be
// opened or read.
KeyListFile ReadKeyListFile(const std::string& path);

// Appends `lines` to the control list at `path`, each followed by CR LF, creating the file when it
// does not exist. When the file's last line has no line end, one is written first, so that a new
// line never joins it. The list is written anew beside the old one and renamed over it, so it
// holds all of the new lines or none (see ReplaceFileWhole). Raises EInOutError naming the file
// when it cannot be read or written, and WindowTextError when a line holds a line break (a key
// name may, but the control list cannot keep it); the list is unchanged then.
void AppendControlLines(const std::string& path, const std::vector<std::string>& lines);

// Appends one entry: the root abbreviation and the key path as two lines.
inline void AppendControlEntry(const std::string& path, const std::string& root_text,
                               const std::string& path_text) {
  AppendControlLines(path, {root_text, path_text});
}

// Removes entry number `entry` (its two lines) from the control list at `path`, provided the file
// still holds `expected` there, and writes the remaining lines anew, each followed by CR LF. The
// new text goes to a file beside the list, is flushed to disk and then renamed over it, so a
// failure or a kill at any point leaves the list as it was. Raises EInOutError when the list cannot
// be read or written, and WindowTextError when the entry is no longer what was loaded (the file
// was changed since); nothing is changed then.
void DeleteControlEntry(const std::string& path, int entry, const ControlEntry& expected);

}  // namespace vantorel
