// What the program says and offers about administrator rights at its start.
#include "platform/elevation.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// Runs six pairs of elevation and key access through MachineKeysOffer: full rights or writable
// keys bring no offer, while keys that cannot be written bring a notice, with a restart added for
// kLimited but not for kStandardUser.
TEST(ElevationTest, OnlyKeysThatCannotBeChangedAreSaidAndOnlyAnAdministratorIsOfferedMore) {
  const struct {
    Elevation elevation;
    bool writable;
    RightsOffer offer;
  } cases[] = {
      {Elevation::kFull, false, RightsOffer::kNone},
      {Elevation::kFull, true, RightsOffer::kNone},
      {Elevation::kLimited, true, RightsOffer::kNone},
      {Elevation::kLimited, false, RightsOffer::kNoticeAndRestart},
      {Elevation::kStandardUser, true, RightsOffer::kNone},
      {Elevation::kStandardUser, false, RightsOffer::kNotice},
  };
  // The elevation is printed as a number to tell which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(MachineKeysOffer(c.elevation, c.writable), c.offer)
        << static_cast<int>(c.elevation) << " " << c.writable;
  }
}

}  // namespace
}  // namespace vantorel
