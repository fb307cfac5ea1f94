/*
 * Remembers the texts a lookup found to exist and checks them again in batches: Exists adds a text
 * to known_ and order_ together, and BeginPass drops it from both once its lookup fails.
 */
#include "engine/path_checks.h"

#include <algorithm>

namespace vantorel {

void PathChecks::BeginPass(const Lookup& exists, size_t live) {
  if (known_.size() > 2 * (live + kPerPass)) {
    known_.clear();
    order_.clear();
    left_in_round_ = 0;
    ++generation_;
    return;
  }
  // With 100 known, a round takes passes of 64 and 36; texts added meanwhile wait for the next.
  if (left_in_round_ == 0) left_in_round_ = order_.size();
  const size_t count = std::min(kPerPass, left_in_round_);
  for (size_t i = 0; i < count; ++i) {
    std::string text = std::move(order_.front());
    order_.pop_front();
    --left_in_round_;
    if (!exists || !exists(text)) {
      known_.erase(text);
      ++generation_;
      continue;
    }
    order_.push_back(std::move(text));
  }
}

bool PathChecks::Exists(const std::string& text, const Lookup& exists) {
  if (known_.count(text) != 0) return true;
  if (!exists || !exists(text)) return false;
  known_.insert(text);
  order_.push_back(text);
  return true;
}

}  // namespace vantorel
