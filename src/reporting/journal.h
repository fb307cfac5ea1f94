// The journal file kJournalFileName in the program folder: entries appended one per line (CR LF),
// the file opened and closed for every line so other programs can read it between entries.
#pragma once

#include <string>
#include <vector>

namespace vantorel {

inline constexpr char kJournalFileName[] = "vantlog.log";

// Where the journal goes: `in_program_folder` (program folder + kJournalFileName) unless this user
// may not write it there (the file or its folder is read-only for the user, or the folder is
// missing); then `fallback`, whose folder is made when missing. So an installed program whose
// program folder belongs to the system, or whose stored folder is gone, still keeps its journal.
std::string JournalLocation(const std::string& in_program_folder, const std::string& fallback);

class Journal {
 public:
  explicit Journal(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  void set_path(std::string path) { path_ = std::move(path); }

  // Appends the line and CR LF, creating the file when it is missing. Control characters other
  // than the tab (line breaks above all) are written as '?': every entry stays one line. False
  // when the line could not be written; *error then holds the reason for people.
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
};

}  // namespace vantorel
