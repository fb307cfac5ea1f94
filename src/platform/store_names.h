// The name rules every registry store applies before it touches its back end, with the texts its
// failures carry, so that the stand-in machine and the real registry refuse the same names in the
// same words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

namespace vantorel {

// The key names of a path; leading, trailing and doubled backslashes are ignored.
std::vector<std::string_view> SplitKeyPath(std::string_view path);

// A name as a message shows it: long names are cut so that the message stays readable.
std::string ShownName(std::string_view name);

// kInvalidName, naming the part, when a key name is longer than a key name may be.
StoreStatus CheckKeyNames(const std::vector<std::string_view>& parts);
// kInvalidName when a value name is longer than a value name may be.
StoreStatus CheckValueName(std::string_view name);
// kInvalidName when `path` would put its last key `depth` levels below its root.
StoreStatus CheckKeyDepth(std::string_view path, size_t depth);

}  // namespace vantorel
