// How reports reach the desktop's notifications while the main window is out of sight: the first
// report of a quiet spell shows at once, the ones that follow within a few seconds are held and
// shown together as one notification with their count, so a burst of thousands of reports never
// floods the desktop and none goes untold.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "lang/message_texts.h"

namespace vantorel {

class NotificationThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kGap{5000};

  // A report at `now`: the text to show at once, or nothing when it is held for later.
  std::optional<std::string> Offer(const std::string& line, Clock::time_point now);
  // When the held reports may be shown; nothing while none is held.
  std::optional<Clock::time_point> DueAt() const;
  // The held reports as one text ("3 more reports; the latest: ...", `more` with the count and
  // the latest report for its places), once their time has come (DueAt() <= now); nothing
  // otherwise.
  std::optional<std::string> Flush(
      Clock::time_point now,
      const std::string& more = WindowTexts::BuiltIn(WindowText::kMoreReports));
  // Forgets the held reports (the window is back, or notifications were switched off).
  void Reset();

 private:
  std::optional<Clock::time_point> last_shown_;
  int held_ = 0;
  std::string latest_;
};

}  // namespace vantorel
