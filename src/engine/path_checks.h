// Which program paths of the watched keys name an existing file or folder, as value change control
// last looked. Looking every program path up at every tick made a key full of them cost thousands
// of file lookups a millisecond and kept the processor busy for good. Here a text known to exist
// is remembered: a text not known to exist is looked up whenever it is asked about (so a missing
// file is always judged on a fresh look), and the known ones are looked up again in turn, at most
// kPerPass at the start of each pass. A file that goes is noticed within one round of passes: at
// the next pass while the watched keys hold at most kPerPass program paths. The program's value
// change timer may sleep between passes (Timer3 wakes it every 50 ms), so a round of N paths takes
// about N / kPerPass of those wake-ups on a quiet machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_set>

namespace vantorel {

class PathChecks {
 public:
  static constexpr size_t kPerPass = 64;
  using Lookup = std::function<bool(const std::string&)>;

  // Looks the next known texts up again (at most kPerPass) and forgets those that went. `live` is
  // how many texts the watched keys hold: once far more are known (texts that left the keys), all
  // are forgotten, so that what is kept never grows with the number of writes.
  void BeginPass(const Lookup& exists, size_t live);
  // Whether `text` names an existing file or folder: remembered when known, else looked up now.
  bool Exists(const std::string& text, const Lookup& exists);
  // Moves whenever a known text is forgotten. While it stands, every text known before still
  // exists as far as the checks have looked, so a caller that found all of its texts known need
  // not ask again.
  uint64_t generation() const { return generation_; }
  size_t known() const { return known_.size(); }

 private:
  std::unordered_set<std::string> known_;
  std::deque<std::string> order_;  // the known texts, the next to look up again first
  size_t left_in_round_ = 0;
  uint64_t generation_ = 1;
};

}  // namespace vantorel
