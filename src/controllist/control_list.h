// The control list "adk.vkl": the keys the user put under control, two lines per entry (root
// abbreviation, key path). This unit owns the file's format only; binding the entries to slots of
// the monitored key table is the key table's business.
#pragma once

#include <string>
#include <vector>

namespace vantorel {

inline constexpr char kControlListFileName[] = "adk.vkl";

// One entry of the file, its two lines as they stand.
struct ControlEntry {
  std::string root_text;
  std::string path_text;
};

// The entries of the control list at `path`, in file order; an odd last line gets an empty path.
// False (no entries) when the file cannot be opened or read.
bool ReadControlList(const std::string& path, std::vector<ControlEntry>* entries);

}  // namespace vantorel
