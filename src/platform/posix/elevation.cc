// The stand-in machine has no administrator rights to ask for; see elevation.h.
#include "platform/elevation.h"

namespace vantorel {

Elevation CurrentElevation() { return Elevation::kFull; }

bool StartAgainAsAdministrator(std::string* why) {
  *why = "the stand-in machine has no administrator rights to ask for";
  return false;
}

}  // namespace vantorel
