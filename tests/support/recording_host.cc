/*
 * Searches the recorded calls: With picks them by prefix and strips it, Count takes whole strings
 * only.
 */
#include "support/recording_host.h"

#include <algorithm>

namespace vantorel {

std::vector<std::string> RecordingHost::With(const std::string& prefix) const {
  std::vector<std::string> texts;
  for (const std::string& call : calls) {
    // A call shorter than the prefix does not match.
    if (call.compare(0, prefix.size(), prefix) == 0) texts.push_back(call.substr(prefix.size()));
  }
  return texts;
}

int RecordingHost::Count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

}  // namespace vantorel
