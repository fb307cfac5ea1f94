// Building the monitored key table: fresh slots, the built-in autostart keys, the control list
// entries bound to the slots from 11 on, the subkeys of the entries that watch them after those.
#include "engine/key_table.h"

#include <algorithm>
#include <unordered_set>

#include "controllist/control_list.h"
#include "controllist/shipped_places.h"
#include "platform/unicode.h"

namespace vantorel {

namespace {

struct BuiltInKey {
  int slot;
  Root root;
  const char* path;
  bool fix;
};

// The autostart keys every run watches, bound in this order. The fix flag (removal of values that
// name a missing drive path) is on for the machine's and the default user's start keys only.
constexpr BuiltInKey kBuiltInKeys[] = {
    {1, Root::kLocalMachine, "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", true},
    {2, Root::kLocalMachine, "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", true},
    {3, Root::kLocalMachine, "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunServices", true},
    {4, Root::kLocalMachine, "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce",
     true},
    {5, Root::kCurrentUser, "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false},
    {6, Root::kCurrentUser, "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices", false},
    {7, Root::kLocalMachine, "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx", true},
    {8, Root::kUsers, "\\.Default\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", true},
    {9, Root::kUsers, "\\.Default\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", true},
    {10, Root::kUsers, "\\.Default\\Software\\Microsoft\\Windows\\CurrentVersion\\RunServices",
     true},
};

constexpr size_t kTableCells = size_t{KeyTable::kSlotCount} * KeyTable::kValuePositions;

// Empties every list and mark of the slot; its registry object is kept as it is.
void ClearSlot(Slot& slot) {
  slot.current_names.clear();
  slot.previous_names.clear();
  slot.current_subkeys.clear();
  slot.previous_subkeys.clear();
  slot.old_values.clear();
  slot.old_value_names.clear();
  slot.table_names.clear();
  slot.refused_fixes.clear();
  slot.removed_by_program.clear();
  slot.added_data.clear();
  slot.rename_previous.clear();
  slot.fix = false;
  slot.texts = {};
  slot.control_entry = -1;
  slot.snapshot_taken = true;
  slot.pending_value_blocks.clear();
  slot.pending_subkey_blocks.clear();
  slot.denied_value_blocks.clear();
  slot.denied_subkey_blocks.clear();
  slot.block_retry_pass = 0;
  slot.block_backoff = 0;
  slot.change_steady = false;
  slot.change_steady_count = 0;
  slot.reset_values.clear();
  slot.reset_value_names.clear();
  slot.paths_checked = 0;
  slot.subkey_levels = 0;
  slot.subkey_slots.clear();
  slot.subkeys_left_out = 0;
  slot.parent_slot = -1;
  slot.subkey_name.clear();
  slot.own = false;
}

void ResetSlot(Slot& slot, RegistryStore& store) {
  slot.reg = std::make_unique<TRegistry>(store);
  ClearSlot(slot);
}

// The root an abbreviation names, without regard to case ("hklm" is HKLM, as the registry takes
// root names); false when the text is none of the five.
bool ParseRootText(const std::string& text, Root* root) {
  for (int i = 0; i < kRootCount; ++i) {
    const Root candidate = static_cast<Root>(i);
    if (EqualsNoCase(text, RootAbbreviation(candidate))) {
      *root = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

KeyTable::KeyTable(RegistryStore& store)
    : store_(store),
      slots_(kSlotCount),
      old_first_byte_(kTableCells, 0),
      cur_first_byte_(kTableCells, 0),
      old_integer_(kTableCells, 0),
      cur_integer_(kTableCells, 0) {
  for (Slot& slot : slots_) ResetSlot(slot, store_);
}

void KeyTable::set_slot_count(int n) {
  if (n > static_cast<int>(slots_.size())) {
    const size_t before = slots_.size();
    slots_.resize(n);
    for (size_t i = before; i < slots_.size(); ++i) ResetSlot(slots_[i], store_);
    const size_t cells = slots_.size() * kValuePositions;
    old_first_byte_.resize(cells, 0);
    cur_first_byte_.resize(cells, 0);
    old_integer_.resize(cells, 0);
    cur_integer_.resize(cells, 0);
  }
  slot_count_ = n;
}

void KeyTable::Build(const std::string& control_list_path) {
  ++build_generation_;
  // The slots past the first 101 were made for this run's places and subkeys: they go with it.
  slots_.resize(kSlotCount);
  for (Slot& slot : slots_) ResetSlot(slot, store_);
  free_slots_.clear();
  user_keys_ = 0;
  watched_subkeys_ = 0;
  slot_count_ = kFirstUserSlot;

  for (const BuiltInKey& key : kBuiltInKeys) {
    Slot& slot = slots_[key.slot];
    slot.reg->SetRootKey(key.root);
    // A missing or read-only key leaves the object without an open key; it then lists nothing.
    slot.reg->OpenKey(key.path, false);
    TakeFirstSnapshot(slot);
    slot.fix = key.fix;
    slot.texts = {RootAbbreviation(key.root), key.path};
  }

  set_slot_count(LoadControlList(*this, control_list_path, kFirstUserSlot));
}

void ShareNames(Slot& slot, NameList& list) {
  for (const NameList* other :
       {&slot.previous_names, &slot.rename_previous, &slot.old_value_names}) {
    if (other != &list && list.ShareWith(*other)) return;
  }
}

void KeyTable::TakeFirstSnapshot(Slot& slot) {
  const bool values_read = slot.reg->GetValueNames(slot.previous_names.Mutable());
  slot.current_names = slot.previous_names;
  const bool subkeys_read = slot.reg->GetKeyNames(slot.previous_subkeys);
  slot.snapshot_taken = values_read && subkeys_read;
}

int KeyTable::subkeys_left_out() const {
  int left_out = 0;
  for (int i = 0; i < slot_count_; ++i) left_out += slots_[i].subkeys_left_out;
  return left_out;
}

int KeyTable::TakeFreeSlot() {
  if (!free_slots_.empty()) {
    // The lowest first, so that the slots stay in the order they were made in.
    const auto lowest = std::min_element(free_slots_.begin(), free_slots_.end());
    const int slot = *lowest;
    free_slots_.erase(lowest);
    return slot;
  }
  const int slot = slot_count_;
  set_slot_count(slot_count_ + 1);
  return slot;
}

void KeyTable::StopWatching(int child, std::vector<int>* stopped) {
  Slot& slot = slots_[child];
  const std::vector<int> below = slot.subkey_slots;
  const bool own = slot.own;
  // Its registry object stays for whoever still holds a pointer to it, with no key open.
  slot.reg->CloseKey();
  ClearSlot(slot);
  free_slots_.push_back(child);
  --watched_subkeys_;
  if (own) --user_keys_;
  stopped->push_back(child);
  for (const int grandchild : below) StopWatching(grandchild, stopped);
}

std::vector<int> KeyTable::FollowSubkeys(int parent, bool first_snapshot,
                                         std::vector<int>* started) {
  std::vector<int> stopped;
  if (slots_[parent].subkey_levels <= 0) return stopped;
  // The subkeys listed now, by their folded names; each one is crossed out as its slot is found.
  std::unordered_set<std::string> listed;
  for (const std::string& name : slots_[parent].previous_subkeys) listed.insert(UpperName(name));
  std::vector<int> kept;
  for (const int child : slots_[parent].subkey_slots) {
    if (listed.erase(UpperName(slots_[child].subkey_name)) != 0) {
      kept.push_back(child);
    } else {
      StopWatching(child, &stopped);  // the subkey went
    }
  }
  slots_[parent].subkey_slots = std::move(kept);
  // New subkeys in the order of the listing.
  const std::string parent_path = "\\" + slots_[parent].reg->CurrentPath() + "\\";
  slots_[parent].subkeys_left_out = 0;
  const std::vector<std::string> names = slots_[parent].previous_subkeys;
  for (const std::string& name : names) {
    if (listed.erase(UpperName(name)) == 0) continue;  // watched already, or named twice
    Slot& owner = slots_[parent];
    if (watched_subkeys_ >= kSubkeyLimit || (owner.own && user_keys_ >= kUserKeyLimit)) {
      ++owner.subkeys_left_out;
      continue;
    }
    const int child = TakeFreeSlot();
    // A deque grows at its end without moving a slot: `owner` still stands.
    Slot& slot = slots_[child];
    slot.reg->SetRootKey(owner.reg->RootKey());
    slot.reg->OpenKey(parent_path + name, false);
    if (first_snapshot) TakeFirstSnapshot(slot);
    slot.texts = {owner.texts.root_text, parent_path + name};
    slot.parent_slot = parent;
    slot.subkey_name = name;
    slot.own = owner.own;
    slot.subkey_levels = owner.subkey_levels - 1;
    owner.subkey_slots.push_back(child);
    ++watched_subkeys_;
    if (owner.own) ++user_keys_;
    if (started != nullptr) started->push_back(child);
    // A reused slot's value change rows held another key's state.
    std::fill_n(old_first_byte_.begin() + child * kValuePositions, kValuePositions, 0);
    std::fill_n(cur_first_byte_.begin() + child * kValuePositions, kValuePositions, 0);
    std::fill_n(old_integer_.begin() + child * kValuePositions, kValuePositions, 0);
    std::fill_n(cur_integer_.begin() + child * kValuePositions, kValuePositions, 0);
    if (first_snapshot && slot.subkey_levels > 0) FollowSubkeys(child, true);
  }
  return stopped;
}

int KeyTable::WatchEntry(const std::string& root_text, const std::string& path_text, int entry,
                         std::string* why) {
  Root root;
  if (!ParseRootText(root_text, &root)) {
    *why = "\"" + root_text + "\" is no root";
    return -1;
  }
  if (user_keys_ >= kUserKeyLimit) {
    *why = "the program watches " + std::to_string(kUserKeyLimit) + " keys of your own already";
    return -1;
  }
  const int index = TakeFreeSlot();
  Slot& slot = slots_[index];  // after TakeFreeSlot: the table may have grown
  ClearSlot(slot);
  slot.reg->SetRootKey(root);
  slot.reg->OpenKey(path_text, false);
  if (!slot.reg->KeyExists(path_text)) {
    slot.reg->CloseKey();
    free_slots_.push_back(index);
    *why = "the key does not exist";
    return -1;
  }
  TakeFirstSnapshot(slot);
  slot.texts = {root_text, path_text};
  slot.control_entry = entry;
  slot.own = true;
  slot.subkey_levels = SubkeyLevels(path_text);
  ++user_keys_;
  // A reused slot's value change rows held another key's state.
  std::fill_n(old_first_byte_.begin() + index * kValuePositions, kValuePositions, 0);
  std::fill_n(cur_first_byte_.begin() + index * kValuePositions, kValuePositions, 0);
  std::fill_n(old_integer_.begin() + index * kValuePositions, kValuePositions, 0);
  std::fill_n(cur_integer_.begin() + index * kValuePositions, kValuePositions, 0);
  if (slot.subkey_levels > 0) FollowSubkeys(index, true);
  return index;
}

namespace {

// Whether the key an entry names exists, as loading it would find it.
bool EntryKeyExists(RegistryStore& store, const ControlEntry& entry) {
  TRegistry probe(store);
  Root root;
  if (!ParseRootText(entry.root_text, &root)) return false;
  probe.SetRootKey(root);
  probe.OpenKey(entry.path_text, false);
  return probe.KeyExists(entry.path_text);
}

}  // namespace

int LoadControlList(KeyTable& table, const std::string& path, int first_slot) {
  int next_free = first_slot;
  table.set_control_keys_left_out(0);
  table.mutable_control_list_problems().clear();
  std::vector<ControlEntry> entries;
  if (!ReadControlList(path, &entries)) return next_free;

  // Each shipped place is the program's own once; a second entry of it counts as the user's.
  std::vector<bool> shipped_taken(ShippedPlaces().size(), false);
  int left_out = 0;
  std::vector<int> with_subkeys;
  for (size_t entry = 0; entry < entries.size(); ++entry) {
    const ControlEntry& e = entries[entry];
    Root root;
    if (!ParseRootText(e.root_text, &root)) {
      // Watching it under some other root would report another key's changes under this
      // entry's name: the entry is refused, and the user told where it stands.
      table.mutable_control_list_problems().push_back(
          path + ", line " + std::to_string(2 * entry + 1) + ": \"" + e.root_text +
          "\" is no root (HKLM, HKCU, HU, HKCC or HKCR); the key " + e.root_text + e.path_text +
          " is not watched.");
      continue;
    }
    const int shipped = FindShippedPlace(e.root_text, e.path_text);
    const bool own = shipped < 0 || shipped_taken[shipped];
    if (own && table.user_keys_ >= KeyTable::kUserKeyLimit) {
      // Counted as the loading would have taken them, so a missing key is not counted.
      if (EntryKeyExists(table.store(), e)) ++left_out;
      continue;
    }
    if (next_free >= table.slot_count()) table.set_slot_count(next_free + 1);
    Slot& slot = table.slot(next_free);
    slot.reg->SetRootKey(root);
    slot.reg->OpenKey(e.path_text, false);
    if (slot.reg->KeyExists(e.path_text)) {
      KeyTable::TakeFirstSnapshot(slot);
      slot.fix = false;
      slot.texts = {e.root_text, e.path_text};
      slot.control_entry = static_cast<int>(entry);
      slot.own = own;
      slot.subkey_levels = SubkeyLevels(e.path_text);
      if (slot.subkey_levels > 0) with_subkeys.push_back(next_free);
      if (own) {
        ++table.user_keys_;
      } else {
        shipped_taken[shipped] = true;
      }
      ++next_free;
    } else {
      slot.reg->CloseKey();
    }
  }
  table.set_control_keys_left_out(left_out);
  // The subkeys after every entry, so that a subkey's slot always follows its key's.
  table.set_slot_count(next_free);
  for (const int parent : with_subkeys) table.FollowSubkeys(parent, true);
  return table.slot_count();
}

std::vector<KeyRow> KeyListRows(KeyTable& table) {
  std::vector<KeyRow> rows;
  for (int i = 1; i < table.slot_count(); ++i) {
    const Slot& slot = table.slot(i);
    if (slot.texts.root_text.empty() || slot.texts.path_text.empty()) continue;
    if (slot.parent_slot >= 0) continue;  // a subkey goes with its key's row
    // The root as the program names it, however the file wrote it.
    Root root;
    const std::string root_text = ParseRootText(slot.texts.root_text, &root)
                                      ? std::string(RootAbbreviation(root))
                                      : slot.texts.root_text;
    rows.push_back({i, root_text + slot.texts.path_text, slot.control_entry, slot.texts});
  }
  return rows;
}

}  // namespace vantorel
