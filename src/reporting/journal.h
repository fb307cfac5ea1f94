// The journal file kJournalFileName in the program folder: entries appended one per line (CR LF),
// the file opened and closed for every line so other programs can read it between entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

inline constexpr char kJournalFileName[] = "vantlog.log";

// Where the journal goes: `in_program_folder` (program folder + kJournalFileName) unless this user
// may not write it there (the file or its folder is read-only for the user, or the folder is
// missing); then `fallback`, whose folder is made when missing. So an installed program whose
// program folder belongs to the system, or whose stored folder is gone, still keeps its journal.
std::string JournalLocation(const std::string& in_program_folder, const std::string& fallback);

// The journal's size limit when the settings name none: 16 MB.
inline constexpr uint64_t kDefaultJournalLimit = 16u << 20;
// The longest line the journal takes whole: a longer report is cut there, with a note of its
// full length, so that one huge value cannot fill the journal.
inline constexpr size_t kJournalLineLimit = 64u << 10;

// The limit in bytes that the setting `LogLimit` (a number of MB, 0: no limit) names; an empty or
// unreadable setting gives the default.
uint64_t JournalLimitFromSetting(const std::string& text);

// Where a journal's older lines go when it reaches its limit: "vantlog.log" -> "vantlog.1.log".
std::string OlderJournalPath(const std::string& path);

// Appends `text` to the file at `path` by the journal's rules, which the events file shares: the
// file is made readable by this user only; past `limit` bytes (0: none) a non-empty file first
// becomes OlderJournalPath (`what` names it in the error then); and a text that finds no room (a
// full disk) is cut off again, so no fragment stays for the next text to run on from. False when
// it could not be written; *error (when given) then holds the reason for people.
bool AppendWithinLimit(const std::string& path, uint64_t limit, const std::string& text,
                       const std::string& what, std::string* error);

class Journal {
 public:
  explicit Journal(std::string path, uint64_t limit = 0) : path_(std::move(path)), limit_(limit) {}
  const std::string& path() const { return path_; }
  void set_path(std::string path) { path_ = std::move(path); }

  // Appends the line and CR LF, creating the file (readable by this user only) when it is
  // missing. Control characters (OneLine) are written as '?': every entry stays one line. A line
  // longer than kJournalLineLimit is cut there, followed by a note of its full length. When the
  // line would take a non-empty file past the limit (0: none), the file first becomes
  // OlderJournalPath (an older one there goes) and the line starts a fresh one. False when the
  // line could not be written; *error then holds the reason for people.
  bool Append(const std::string& line, std::string* error);
  // Every line of the file (CR LF or LF ends), blank ones included; a missing or unreadable file
  // gives no lines.
  std::vector<std::string> ReadLines() const;
  // True when the file exists.
  bool Exists() const;
  // Empties the file. A missing file raises EInOutError "File not found"; an empty one is left as
  // it is. Returns true when lines were removed.
  bool Clear();

 private:
  std::string path_;
  uint64_t limit_ = 0;
};

}  // namespace vantorel
