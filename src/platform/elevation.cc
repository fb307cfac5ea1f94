// What the program says about administrator rights; see elevation.h.
#include "platform/elevation.h"

namespace vantorel {

RightsOffer MachineKeysOffer(Elevation elevation, bool machine_keys_writable) {
  if (elevation == Elevation::kFull || machine_keys_writable) return RightsOffer::kNone;
  return elevation == Elevation::kLimited ? RightsOffer::kNoticeAndRestart : RightsOffer::kNotice;
}

}  // namespace vantorel
