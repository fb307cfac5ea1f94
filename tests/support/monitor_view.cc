/*
 * Turns recorded calls back into texts by prefix and hands posted timers to the monitor.
 */
#include "support/monitor_view.h"

namespace vantorel {

std::vector<std::string> RecordingView::With(const std::string& prefix) const {
  std::vector<std::string> texts;
  for (const std::string& call : calls) {
    if (call.rfind(prefix, 0) == 0) texts.push_back(call.substr(prefix.size()));
  }
  return texts;
}

bool FakeTimers::RunPosted(Monitor& monitor) {
  std::vector<ScanTimer> runs;
  // Whatever is posted during the loop waits for the next call.
  runs.swap(posted);
  for (ScanTimer timer : runs) monitor.PostedTick(timer);
  return !runs.empty();
}

}  // namespace vantorel
