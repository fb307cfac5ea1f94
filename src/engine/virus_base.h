// The virus base: up to 100 pairs of a virus name and a signature text, loaded from "vbase.rdb"
// in the program folder by the start-up initialisation and never written. The scans look up the
// text of an added or changed value; a match marks the entry with the virus name.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vantorel {

inline constexpr char kVirusBaseFileName[] = "vbase.rdb";

class VirusBase {
 public:
  static constexpr size_t kMaxPairs = 100;

  // Empties the base, then reads `path`: pairs of lines from the top (name, then signature),
  // used exactly as read; the last pair of a file with an odd number of lines has an empty
  // signature. At most 100 pairs; the rest of the file is not read. A missing or unreadable file
  // leaves the base empty, without a message.
  void Load(const std::string& path);

  // The name of the last pair whose signature occurs in `text` (exact, case-sensitive); empty
  // when none does. An empty signature never occurs, and nothing occurs in an empty text.
  std::string Lookup(const std::string& text) const;

  size_t count() const { return pairs_.size(); }
  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace vantorel
