// Notifications of reports; see notification_throttle.h.
#include "reporting/notification_throttle.h"

namespace vantorel {

std::optional<std::string> NotificationThrottle::Offer(const std::string& line,
                                                       Clock::time_point now) {
  // While reports are held, a new one joins them even after kGap has passed, so it cannot overtake
  // them.
  if (held_ == 0 && (!last_shown_ || now - *last_shown_ >= kGap)) {
    last_shown_ = now;
    return line;
  }
  ++held_;
  latest_ = line;
  return std::nullopt;
}

std::optional<NotificationThrottle::Clock::time_point> NotificationThrottle::DueAt() const {
  if (held_ == 0) return std::nullopt;
  return last_shown_ ? *last_shown_ + kGap : Clock::time_point{};
}

std::optional<std::string> NotificationThrottle::Flush(Clock::time_point now,
                                                       const std::string& more) {
  const std::optional<Clock::time_point> due = DueAt();
  if (!due || now < *due) return std::nullopt;
  // Shown at 0 s, then reports at 1, 2 and 3 s: from 5 s on this gives count 3 and the third's
  // text.
  const std::string text =
      held_ == 1 ? latest_ : FillPlaces(more, {std::to_string(held_), latest_});
  held_ = 0;
  latest_.clear();
  // A flush starts a new gap too, so bursts stay spaced.
  last_shown_ = now;
  return text;
}

void NotificationThrottle::Reset() {
  // last_shown_ stays, so a report soon after a reset is still held.
  held_ = 0;
  latest_.clear();
}

}  // namespace vantorel
