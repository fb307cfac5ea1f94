// Building the monitored key table: fresh slots, the built-in autostart keys, the control list
// entries bound to the slots from 11 on.
#include "engine/key_table.h"

#include "controllist/control_list.h"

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

void ResetSlot(Slot& slot, RegistryStore& store) {
  slot.reg = std::make_unique<TRegistry>(store);
  slot.current_names.clear();
  slot.previous_names.clear();
  slot.current_subkeys.clear();
  slot.previous_subkeys.clear();
  slot.old_values.clear();
  slot.old_value_names.clear();
  slot.table_names.clear();
  slot.refused_fixes.clear();
  slot.rename_previous.clear();
  slot.rename_current.clear();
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
}

// The root an abbreviation names; false when the text is not exactly one of the five.
bool ParseRootText(const std::string& text, Root* root) {
  const std::optional<Root> named = RootFromAbbreviation(text);
  if (named) *root = *named;
  return named.has_value();
}

}  // namespace

KeyTable::KeyTable(RegistryStore& store)
    : store_(store),
      old_first_byte_(kTableCells, 0),
      cur_first_byte_(kTableCells, 0),
      old_integer_(kTableCells, 0),
      cur_integer_(kTableCells, 0) {
  for (Slot& slot : slots_) ResetSlot(slot, store_);
}

void KeyTable::Build(const std::string& control_list_path) {
  ++build_generation_;
  for (Slot& slot : slots_) ResetSlot(slot, store_);

  for (const BuiltInKey& key : kBuiltInKeys) {
    Slot& slot = slots_[key.slot];
    slot.reg->SetRootKey(key.root);
    // A missing or read-only key leaves the object without an open key; it then lists nothing.
    slot.reg->OpenKey(key.path, false);
    TakeFirstSnapshot(slot);
    slot.fix = key.fix;
    slot.texts = {RootAbbreviation(key.root), key.path};
  }

  slot_count_ = LoadControlList(*this, control_list_path, kFirstUserSlot);
}

void KeyTable::TakeFirstSnapshot(Slot& slot) {
  const bool values_read = slot.reg->GetValueNames(slot.previous_names);
  slot.current_names = slot.previous_names;
  const bool subkeys_read = slot.reg->GetKeyNames(slot.previous_subkeys);
  slot.snapshot_taken = values_read && subkeys_read;
}

int LoadControlList(KeyTable& table, const std::string& path, int first_slot) {
  int next_free = first_slot;
  table.set_control_keys_left_out(0);
  std::vector<ControlEntry> entries;
  if (!ReadControlList(path, &entries)) return next_free;

  size_t entry = 0;
  for (; entry < entries.size() && next_free < KeyTable::kSlotCount; ++entry) {
    const ControlEntry& e = entries[entry];
    Slot& slot = table.slot(next_free);
    Root root;
    if (ParseRootText(e.root_text, &root)) slot.reg->SetRootKey(root);
    slot.reg->OpenKey(e.path_text, false);
    if (slot.reg->KeyExists(e.path_text)) {
      KeyTable::TakeFirstSnapshot(slot);
      slot.fix = false;
      slot.texts = {e.root_text, e.path_text};
      slot.control_entry = static_cast<int>(entry);
      ++next_free;
    } else {
      slot.reg->CloseKey();
    }
  }
  // The entries past slot 100: counted as the loading would have taken them, so a missing key
  // is not counted.
  int left_out = 0;
  for (; entry < entries.size(); ++entry) {
    TRegistry probe(table.store());
    Root root;
    if (ParseRootText(entries[entry].root_text, &root)) probe.SetRootKey(root);
    probe.OpenKey(entries[entry].path_text, false);
    if (probe.KeyExists(entries[entry].path_text)) ++left_out;
  }
  table.set_control_keys_left_out(left_out);
  return next_free;
}

std::vector<KeyRow> KeyListRows(KeyTable& table) {
  std::vector<KeyRow> rows;
  for (int i = 1; i < table.slot_count() && i < KeyTable::kSlotCount; ++i) {
    const Slot& slot = table.slot(i);
    if (slot.texts.root_text.empty() || slot.texts.path_text.empty()) continue;
    rows.push_back(
        {i, slot.texts.root_text + slot.texts.path_text, slot.control_entry, slot.texts});
  }
  return rows;
}

}  // namespace vantorel
