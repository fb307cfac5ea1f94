// The monitored key table: one slot per watched key, with its open registry object and the
// snapshots the scans compare against. Built by the start-up initialisation; slots 1 to 10 hold
// the built-in autostart keys, slots 11 and up the keys of the control list, and after them the
// direct subkeys of the entries that watch a key with its subkeys, which come and go while the
// program runs.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/name_list.h"
#include "engine/old_values.h"
#include "registry/registry.h"

namespace vantorel {

// The two texts that named a slot, shown in the "Keys" list.
struct KList {
  std::string root_text;
  std::string path_text;
};

// The type and bytes of a watched string value as value change control took them beside its old
// text (OldValueList keeps them): what "Block all changes" writes back.
struct OldData {
  uint32_t type = kRegSz;
  std::string data;
  bool operator==(const OldData&) const = default;
};

// The lists of value names below share one list wherever they hold the same names (NameList;
// ShareNames), so that the names of a key are held once, whichever scans keep them.
struct Slot {
  std::unique_ptr<TRegistry> reg;
  NameList current_names;  // the addition scan's listing while it scans the slot
  NameList previous_names;
  std::vector<std::string> current_subkeys;
  std::vector<std::string> previous_subkeys;
  // Value change control: the old text of each value with its type and bytes.
  OldValueList old_values;
  // The name of the value each old_values entry was read from: an old text is only ever compared
  // with, or written back into, the value it came from.
  NameList old_value_names;
  // The names at the positions of the integer and first-byte tables (the first kValuePositions
  // of the list), as the latest second pass of value change control read them.
  NameList table_names;
  // Values that value change control found incorrect but could not delete; said once, retried.
  std::vector<std::string> refused_fixes;
  // Under "Block all changes": values whose old text could not be written back, each with the
  // text its change entry named; said once, written back again on the next ticks.
  std::vector<std::pair<std::string, std::string>> refused_restores;
  // Values the program itself removed since the addition scan's last pass (value change control's
  // incorrect values and blocked programs). The addition scan reports their deletion and leaves
  // them out of its count, so that a value another process adds meanwhile is still an addition.
  std::vector<std::string> removed_by_program;
  // The values the addition scan reported as added since value change control last took them,
  // each with the data its entry named: value change control's old state for the value, so that
  // a write made before its own first read of the value is reported as a change from what the
  // journal said, not taken as the value's first data.
  std::vector<RegValue> added_data;
  NameList rename_previous;  // rename control: the names of its latest read
  bool fix = false;
  KList texts;
  // Number of the control-list entry (0 = the file's first two lines) that bound this slot;
  // -1 for the built-in slots and unbound slots. Lets "Delete key" find a row's entry.
  int control_entry = -1;
  // False while the previous lists hold no snapshot yet because the store could not be read when
  // one was due; the next pass that reads the key takes its names as the snapshot without
  // reporting, instead of reporting every name as added.
  bool snapshot_taken = true;
  // Names "Block all addings" could not delete yet (the store refused); they stay in the
  // snapshot and are deleted again on the next passes while the box stays checked.
  std::vector<std::string> pending_value_blocks;
  std::vector<std::string> pending_subkey_blocks;
  // Names whose deletion the registry refused for access rights (a read-only subkey): said once,
  // kept in the snapshot, and tried again only when the key is written again, which is also what
  // a change of the subkey's access does to its parent.
  std::vector<std::string> denied_value_blocks;
  std::vector<std::string> denied_subkey_blocks;
  // The pending deletions above are retried with a growing interval while nothing else changes
  // the key: the pass number (ScanContext::pass_number) from which on the next retry is due, and
  // the current step in passes.
  uint64_t block_retry_pass = 0;
  uint32_t block_backoff = 0;
  // Value change control's note that its latest full tick of the slot left the old state (old
  // texts with their names, the integer and first-byte tables) equal to the key's content, while
  // the addition scan's snapshot held `change_steady_count` names. Until the key is written or that
  // count moves, a tick of the slot would change nothing except through the incorrect-value test.
  bool change_steady = false;
  size_t change_steady_count = 0;
  // The path checks' generation at which every old text of this fix-flag slot was last found to
  // name an existing file or folder (0: not yet).
  uint64_t paths_checked = 0;
  // A key whose subkeys are watched too, `subkey_levels` levels deep (1: its direct subkeys): the
  // slots of its direct subkeys, and how many of them found no slot because the bounds were
  // reached.
  int subkey_levels = 0;
  std::vector<int> subkey_slots;
  int subkeys_left_out = 0;
  // A slot that watches a direct subkey of the key in slot `parent_slot` (-1: not one), and the
  // subkey's name. Such a slot has no row in the "Keys" list.
  int parent_slot = -1;
  std::string subkey_name;
  // The slot's key was named by the user, not shipped with the program: it counts against
  // kUserKeyLimit (and so do its subkeys).
  bool own = false;
  // The old texts (and their names) that a reset took: the next second pass keeps them for the
  // values that are still there, so that a change landing around the reset is still compared.
  OldValueList reset_values;
  NameList reset_value_names;
};

// Lets `list`, a name list of `slot` just taken, share the list of another record of the slot
// that holds the same names (the addition scan's snapshot, rename control's previous list, value
// change control's names, in that order).
void ShareNames(Slot& slot, NameList& list);

class KeyTable {
 public:
  // The slots made when the table is built: 0 to 100. The table grows past them for shipped
  // places and for subkeys.
  static constexpr int kSlotCount = 101;
  static constexpr int kFirstUserSlot = 11;
  static constexpr int kValuePositions = 1201;
  // The keys of the user's own that are watched at most, subkeys of the user's entries included.
  // The places the program ships, and their subkeys, do not count.
  static constexpr int kUserKeyLimit = 90;
  // The subkeys watched at most, over every entry that watches a key with its subkeys: a real
  // Services key has several hundred; a writer who fills a key with subkeys by the thousand only
  // has the ones past this bound reported by their parent, not watched themselves.
  static constexpr int kSubkeyLimit = 4000;

  // Creates the 101 slots (fresh registry objects, no key open) and the value change tables of
  // 101 rows by 1201 positions, zeroed. No registry access yet.
  explicit KeyTable(RegistryStore& store);

  // Discards every slot and builds the table anew: the built-in keys, then the control list at
  // `control_list_path` (missing: no user keys). Sets the slot count. Slots 1-10 are the built-in
  // autostart keys; slot 5 watches the current user's RunOnce key and every built-in slot carries
  // its texts. A built-in key that is missing or read-only for the user leaves its slot without
  // an open key (it reports nothing) but with its texts. The value change tables are kept as they
  // are: value change control refills them once the new old-value lists are taken. Registry
  // objects from an earlier build are destroyed; build_generation() tells holders of pointers.
  void Build(const std::string& control_list_path);

  // Reads the key's value names into the previous and current lists and its subkeys into the
  // previous-subkey list.
  static void TakeFirstSnapshot(Slot& slot);

  // Slot i, for i below max(slot_count(), kSlotCount).
  Slot& slot(int i) { return slots_[i]; }
  int slot_count() const { return slot_count_; }
  // Grows the table to hold n slots when it holds fewer.
  void set_slot_count(int n);
  // Counts the builds; a TRegistry* taken from a slot is valid only while this stays the same.
  uint64_t build_generation() const { return build_generation_; }
  // Keys of the control list that exist but found no slot because the user's keys reached
  // kUserKeyLimit, as the last load counted them; the program tells the user about them.
  int control_keys_left_out() const { return control_keys_left_out_; }
  void set_control_keys_left_out(int n) { control_keys_left_out_ = n; }
  // The entries of the control list the last load refused, each said as a line that names the
  // file and the line of the entry ("adk.vkl, line 3: ..."); the program tells the user about them.
  const std::vector<std::string>& control_list_problems() const { return control_list_problems_; }
  std::vector<std::string>& mutable_control_list_problems() { return control_list_problems_; }
  // The keys of the user's own that hold a slot, subkeys included.
  int user_keys() const { return user_keys_; }
  // The subkeys that hold a slot now, and those left without one by the bounds.
  int watched_subkeys() const { return watched_subkeys_; }
  int subkeys_left_out() const;
  RegistryStore& store() { return store_; }

  // Brings the subkey slots of slot `parent` (a key watched with its subkeys) in line with its
  // previous-subkey list: a subkey without a slot gets one, with `first_snapshot` taken (and its
  // own subkeys followed at once, when they are watched too) or else with empty lists (so that
  // everything it holds is reported as added at the next pass); a slot whose subkey is no longer
  // listed stops watching, with the slots of its own subkeys (its key is closed and the slot is
  // free for the next subkey). Returns the slots that stopped watching; the slots that started
  // go to `started` when given.
  std::vector<int> FollowSubkeys(int parent, bool first_snapshot,
                                 std::vector<int>* started = nullptr);

  // Watches the key of a control list entry just appended (entry number `entry` of the file) from
  // now on, with its first snapshot and, for an entry that ends in a backslash, its subkeys: a free
  // slot or a new one at the end. The user's own key, as any entry added by the user. Returns the
  // slot, or -1 when the root names none of the five, the key does not exist, or the user's keys
  // reached kUserKeyLimit (`*why` then says which).
  int WatchEntry(const std::string& root_text, const std::string& path_text, int entry,
                 std::string* why);

  // Value change control's tables, one row per slot, grown with the table.
  uint8_t& old_first_byte(int slot, int pos) {
    return old_first_byte_[slot * kValuePositions + pos];
  }
  uint8_t& cur_first_byte(int slot, int pos) {
    return cur_first_byte_[slot * kValuePositions + pos];
  }
  int32_t& old_integer(int slot, int pos) { return old_integer_[slot * kValuePositions + pos]; }
  int32_t& cur_integer(int slot, int pos) { return cur_integer_[slot * kValuePositions + pos]; }

 private:
  friend int LoadControlList(KeyTable& table, const std::string& path, int first_slot);
  // A slot for a new subkey: a free one, or a new one at the end.
  int TakeFreeSlot();
  // Stops the slot watching its subkey, and the slots of the subkeys below it; adds them all to
  // `stopped`.
  void StopWatching(int slot, std::vector<int>* stopped);

  RegistryStore& store_;
  // A deque: slots added at the end leave every other slot where it is.
  std::deque<Slot> slots_;
  int slot_count_ = kFirstUserSlot;
  uint64_t build_generation_ = 0;
  int control_keys_left_out_ = 0;
  std::vector<std::string> control_list_problems_;
  int user_keys_ = 0;
  int watched_subkeys_ = 0;
  std::vector<int> free_slots_;  // subkey slots that stopped watching, for reuse
  std::vector<uint8_t> old_first_byte_, cur_first_byte_;
  std::vector<int32_t> old_integer_, cur_integer_;
};

// Loads the entries of the control list at `path` into the slots from `first_slot` on and returns
// the next free slot (the new slot count). A file that cannot be opened loads nothing. The rules
// are the wrapper's, followed literally:
// - the root line is one of "HKLM", "HKCU", "HU", "HKCC", "HKCR" without regard to case; any other
//   root line refuses its entry, which takes no slot, with a line in control_list_problems() that
//   names the file and the line;
// - the key is opened without creating it, then tested for existence with the same path; both
//   follow the path rule, so a path without leading backslash is opened from the root but tested
//   below the key just opened;
// - an odd last line gets an empty path, which names the hive root;
// - a key that exists takes the slot with its first snapshot (empty when it could not be opened
//   for writing); one that does not exist is closed and its slot is used by the next entry;
// - a key named twice takes two slots.
// An entry that names a place the program ships (ShippedPlaces(), the first entry of each) does
// not count against the user's keys; once kUserKeyLimit keys of the user's own hold a slot, the
// user's further entries stay in the file and are not watched, and the ones whose key exists are
// counted in the table's control_keys_left_out(). An entry whose path ends in a backslash after a
// key name (SubkeyLevels) watches the key and, in slots after those of the entries, each of its
// subkeys, one or two levels deep.
int LoadControlList(KeyTable& table, const std::string& path,
                    int first_slot = KeyTable::kFirstUserSlot);

// One row of the "Keys" list.
struct KeyRow {
  int slot = 0;
  std::string text;        // root text directly followed by path text
  int control_entry = -1;  // entry number in the control list; -1 for a built-in row
  KList texts;             // the two texts that named the slot
  bool built_in() const { return control_entry < 0; }
};

// The rows of the "Keys" list: every slot from 1 to slot count - 1 whose root text and path text
// are both non-empty, in slot order.
std::vector<KeyRow> KeyListRows(KeyTable& table);

}  // namespace vantorel
