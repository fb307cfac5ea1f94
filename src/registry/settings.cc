// Reading the settings key; see settings.h.
#include "registry/settings.h"

namespace vantorel {

std::string Settings::Read(const std::string& name) {
  const TRegDataType type = reg_.GetDataType(name);
  if (type != TRegDataType::rdString && type != TRegDataType::rdExpandString) return {};
  return reg_.ReadString(name);
}

}  // namespace vantorel
