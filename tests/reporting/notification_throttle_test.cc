// The desktop notifications of a burst of reports: one at once, the rest counted into one.
#include "reporting/notification_throttle.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

TEST(NotificationThrottleTest, ABurstIsOneNotificationAtOnceAndOneWithItsCount) {
  NotificationThrottle throttle;
  const auto t0 = NotificationThrottle::Clock::time_point{} + 1h;
  EXPECT_EQ(throttle.Offer("a", t0), "a");
  EXPECT_EQ(throttle.DueAt(), std::nullopt);
  for (int i = 0; i < 1000; ++i)
    EXPECT_EQ(throttle.Offer("b" + std::to_string(i), t0 + 1ms), std::nullopt);
  EXPECT_EQ(throttle.DueAt(), t0 + NotificationThrottle::kGap);
  EXPECT_EQ(throttle.Flush(t0 + 4s), std::nullopt);  // not yet
  EXPECT_EQ(throttle.Flush(t0 + 5s), "1000 more reports; the latest: b999");
  EXPECT_EQ(throttle.Flush(t0 + 20s), std::nullopt);  // nothing held any more

  // One held report is shown as itself; after a quiet spell the next shows at once again.
  EXPECT_EQ(throttle.Offer("c", t0 + 6s), std::nullopt);
  EXPECT_EQ(throttle.Flush(t0 + 10s), "c");
  EXPECT_EQ(throttle.Offer("d", t0 + 16s), "d");

  throttle.Offer("e", t0 + 17s);
  throttle.Reset();
  EXPECT_EQ(throttle.DueAt(), std::nullopt);

  // The count in the user's language; a report holding "%2" is shown as it stands.
  throttle.Offer("f", t0 + 30s);
  throttle.Offer("g", t0 + 30s);
  throttle.Offer("h %2", t0 + 30s);
  EXPECT_EQ(throttle.Flush(t0 + 40s, "%1 weitere Meldungen; die neueste: %2"),
            "2 weitere Meldungen; die neueste: h %2");
}

}  // namespace
}  // namespace vantorel
