// Test doubles of the services; see fake_services.h.
#include "platform/fake_services.h"

namespace vantorel {

// A fixed moment, so that entries built in tests carry a known time stamp.
FakeClock::FakeClock() {
  now.tm_year = 2026 - 1900;
  now.tm_mon = 2;  // March
  now.tm_mday = 14;
  now.tm_hour = 9;
  now.tm_min = 26;
  now.tm_sec = 53;
  now.tm_wday = 6;   // a Saturday
  now.tm_yday = 72;  // 31 + 28 + 14 - 1
  now.tm_isdst = 0;
}

}  // namespace vantorel
