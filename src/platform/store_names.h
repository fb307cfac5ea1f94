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

// kInvalidName, naming the part, when a key name is not valid UTF-8 text (see IsUtf8Text) or is
// longer than a key name may be (counted in UTF-16 units, as the registry counts).
StoreStatus CheckKeyNames(const std::vector<std::string_view>& parts);
// True for a name a single registry key can have: not empty, no backslash, within the length limit.
// A name read back from a store that fails this was written past the store's own rules.
bool HoldableKeyName(std::string_view name);
// kInvalidName when a value name is not valid UTF-8 text or is longer than a value name may be.
StoreStatus CheckValueName(std::string_view name);
// kInvalidName when `path` would put its last key `depth` levels below its root.
StoreStatus CheckKeyDepth(std::string_view path, size_t depth);

}  // namespace vantorel
