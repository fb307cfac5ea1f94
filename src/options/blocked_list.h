// The blocked program list file "blocked.rec": records of exactly 256 bytes, a length byte and up
// to 255 bytes of text each, Windows-1252, or UTF-8 after a byte order mark for a name that has no
// Windows-1252 form; record 0 is the header. This unit reads the names
// for the "Special Blocking" page and appends the names the user enters there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vantorel {

inline constexpr char kBlockedFileName[] = "blocked.rec";
inline constexpr char kBlockedHeader[] = "Vantorel blocked exefiles database";
inline constexpr size_t kBlockedRecordSize = 256;
inline constexpr size_t kBlockedNameMax = 255;
inline constexpr size_t kBlockedEntries = 100;

// The texts of every whole record of the file at `path`, the header included, in file order; a
// trailing part shorter than a record is not read. Empty when the file does not exist. Raises
// EInOutError naming the file when it exists but cannot be read.
std::vector<std::string> ReadBlockedRecords(const std::string& path);

// The start-up step: copies the records of the file at `path`, in order, into entries 0, 1, 2...
// of `table` (made 100 entries long when the file holds a record), at most 100 of them; entries
// past the file's last record keep what they held. A missing file changes nothing; one that cannot
// be read raises EInOutError and changes nothing either. Value change control searches the table.
void LoadBlockedTable(const std::string& path, std::vector<std::string>& table);

// Appends `name` as a new record, creating the file with its header record first when it does not
// exist or holds no whole record. A trailing part shorter than a record is overwritten, so that
// the new record starts on a record boundary. The file is written anew beside the old one and
// renamed over it (see ReplaceFileWhole): it holds the old records or all of the new ones.
// Raises WindowTextError for a name that is empty, only blanks, or longer than 255
// characters, and EInOutError naming the file when it cannot be read or written; the file is
// unchanged then.
void AppendBlockedName(const std::string& path, const std::string& name);

}  // namespace vantorel
