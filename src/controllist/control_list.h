// The control list "adk.vkl": the keys the user put under control, two lines per entry (root
// abbreviation, key path). Loading binds every listed key that exists to a slot from 11 on; the
// "Keys" list of the options window is made from the texts of the bound slots.
#pragma once

#include <string>
#include <vector>

#include "engine/key_table.h"

namespace vantorel {

inline constexpr char kControlListFileName[] = "adk.vkl";

// Loads the entries of the control list at `path` into the slots from `first_slot` on and returns
// the next free slot (the new slot count). A file that cannot be opened loads nothing. The rules
// are the wrapper's, followed literally:
// - a root line other than exactly "HKLM", "HKCU", "HU", "HKCC", "HKCR" leaves the slot's root as
//   it is (HKEY_CURRENT_USER, or what a skipped entry before it set);
// - the key is opened without creating it, then tested for existence with the same path; both
//   follow the path rule, so a path without leading backslash is opened from the root but tested
//   below the key just opened;
// - an odd last line gets an empty path, which names the hive root;
// - a key that exists takes the slot with its first snapshot (empty when it could not be opened
//   for writing); one that does not exist is closed and its slot is used by the next entry;
// - a key named twice takes two slots.
// Loading stops when slot 100 is taken: further entries stay in the file and are not watched.
int LoadControlList(KeyTable& table, const std::string& path,
                    int first_slot = KeyTable::kFirstUserSlot);

// One row of the "Keys" list.
struct KeyRow {
  int slot = 0;
  std::string text;        // root text directly followed by path text
  int control_entry = -1;  // entry number in the control list; -1 for a built-in row
  bool built_in() const { return control_entry < 0; }
};

// The rows of the "Keys" list: every slot from 1 to slot count - 1 whose root text and path text
// are both non-empty, in slot order.
std::vector<KeyRow> KeyListRows(KeyTable& table);

}  // namespace vantorel
