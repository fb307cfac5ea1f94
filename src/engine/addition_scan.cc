// The addition and deletion scan and "Delete Last".
#include "engine/addition_scan.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "platform/ansi.h"
#include "platform/store_names.h"

namespace vantorel {

namespace {

constexpr size_t kTableLimit = ScanContext::kAddedNames - 1;
// The longest step, in passes, between two retries of a deletion the store refused while the key
// stays as it is: some seconds at the addition scan's interval.
constexpr uint32_t kMaxBlockBackoff = 512;

// The types the wrapper names (string, expandable string, integer, binary); every other type is
// "unknown" to it and gets no entry.
bool IsShownType(uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegDword || type == kRegBinary;
}

std::string TextUpToNul(const std::string& data) { return data.substr(0, data.find('\0')); }

// Upper-cased names of a list, for case-insensitive membership tests.
class NameSet {
 public:
  explicit NameSet(const std::vector<std::string>& names) {
    set_.reserve(names.size());
    for (const std::string& name : names) set_.insert(AsciiUpper(name));
  }
  bool Contains(const std::string& name) const { return set_.count(AsciiUpper(name)) != 0; }

 private:
  std::unordered_set<std::string> set_;
};

// The names of `current` that `previous` did not hold: what was really added, whatever order the
// registry lists names in.
std::vector<std::string> NewNames(const std::vector<std::string>& current,
                                  const NameSet& previous) {
  std::vector<std::string> names;
  for (const std::string& name : current) {
    if (!previous.Contains(name)) names.push_back(name);
  }
  return names;
}

void ReportDeletions(const std::vector<std::string>& current,
                     const std::vector<std::string>& previous, Root root,
                     const std::string& key_path, bool subkeys, ScanContext& ctx, ScanHost& host) {
  const size_t d = previous.size() - current.size();
  for (size_t k = 1; k <= d; ++k) {
    const std::string& name = previous[previous.size() - k];
    Emit(EntryKind::kDeleted,
         DeletedEntry(ctx.stamp, ctx.kinds, Location(ctx.root_prefix, key_path, name)), host,
         subkeys ? SubkeyFacts(EventAction::kSubkeyDeleted, root, key_path, name)
                 : ValueFacts(EventAction::kValueDeleted, root, key_path, name));
  }
}

void NoteLatestAddition(KeyTable& table, Slot& slot, ScanContext& ctx) {
  ctx.latest_addition_key = slot.reg.get();
  ctx.latest_addition_generation = table.build_generation();
}

// Takes the first name equal to `name` (without regard to case) out of `list`.
void RemoveName(std::vector<std::string>& list, const std::string& name) {
  const std::string upper = AsciiUpper(name);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (AsciiUpper(*it) == upper) {
      list.erase(it);
      return;
    }
  }
}

// A blocking deletion did its work when the name is gone, whoever removed it.
bool Gone(const StoreStatus& status) { return status.ok() || status.code == StoreCode::kNotFound; }

// What blocking deletes in one list of a slot: values or subkeys.
struct BlockTarget {
  std::vector<std::string>& current;
  std::vector<std::string>& previous;
  std::vector<std::string>& pending;
  std::vector<std::string>& denied;
  std::function<StoreStatus(const std::string&)> remove;
};

// Deletes `name` for "Block all addings". Gone: the name leaves the list that becomes the
// snapshot, so that its deletion is not reported next time. Refused: the name stays in the
// snapshot and is said once in a line of its own; it is tried again on the next passes, or, when
// the registry refused it for access rights, once the key is written again.
void BlockName(BlockTarget& target, const std::string& name, const std::string& location,
               ScanContext& ctx, ScanHost& host) {
  const StoreStatus status = target.remove(name);
  if (Gone(status)) {
    RemoveName(target.current, name);
    return;
  }
  if (status.code == StoreCode::kAccessDenied) {
    target.denied.push_back(name);
    Emit(EntryKind::kBlockFailed, BlockDeniedEntry(ctx.stamp, location, status.message), host);
    return;
  }
  target.pending.push_back(name);
  Emit(EntryKind::kBlockFailed, BlockFailedEntry(ctx.stamp, location, status.message), host);
}

// The deletions that failed on earlier passes, tried again before the slot's names are compared;
// those refused for access rights only when the key changed since. A name that went meanwhile is
// dropped (the count rule reports it); one deleted now leaves both lists, as it would have had the
// first try gone through. A refusal again is not said again.
void RetryPendingBlocks(BlockTarget& target, const std::string& key_path, bool key_changed,
                        ScanContext& ctx, ScanHost& host) {
  std::vector<std::string> tried;
  tried.swap(target.pending);
  if (key_changed) {
    tried.insert(tried.end(), target.denied.begin(), target.denied.end());
    target.denied.clear();
  }
  if (tried.empty()) return;
  const NameSet present(target.current);
  std::vector<std::string> still;
  for (const std::string& name : tried) {
    if (!present.Contains(name)) continue;
    const StoreStatus status = target.remove(name);
    if (status.code == StoreCode::kAccessDenied) {
      target.denied.push_back(name);
      continue;
    }
    if (!Gone(status)) {
      still.push_back(name);
      continue;
    }
    RemoveName(target.current, name);
    RemoveName(target.previous, name);
    EventFacts facts;
    facts.action = EventAction::kBlocked;
    Emit(EntryKind::kBlockFailed,
         BlockRetriedEntry(ctx.stamp, Location(ctx.root_prefix, key_path, name)), host, facts);
  }
  target.pending.swap(still);
}

// The positional names of an addition run: the d names at the end of `current`.
std::vector<std::string> PositionalNames(const std::vector<std::string>& current,
                                         size_t previous_count) {
  if (current.size() <= previous_count) return {};
  return std::vector<std::string>(current.begin() + previous_count, current.end());
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void ScanSubkeys(KeyTable& table, Slot& slot, ScanContext& ctx, ScanHost& host, bool blocked) {
  std::vector<std::string>& current = slot.current_subkeys;
  const std::vector<std::string>& previous = slot.previous_subkeys;
  const std::string& key_path = slot.reg->CurrentPath();
  std::vector<std::string> positional;
  if (current.size() < previous.size()) {
    ReportDeletions(current, previous, slot.reg->RootKey(), key_path, true, ctx, host);
  } else if (current.size() > previous.size()) {
    const size_t d = current.size() - previous.size();
    positional = PositionalNames(current, previous.size());
    // The latest run is a subkey run: "Delete Last" has no value of it to delete.
    NoteLatestAddition(table, slot, ctx);
    ctx.latest_new_values.clear();
    for (size_t k = 1; k <= d; ++k) {
      const std::string& name = current[current.size() - k];
      std::string line =
          SubkeyAddedEntry(ctx.stamp, ctx.kinds, Location(ctx.root_prefix, key_path, name),
                           blocked && HoldableKeyName(name));
      if (k <= kTableLimit) ctx.added_names[k] = name;
      Emit(EntryKind::kSubkeyAdded, line, host,
           SubkeyFacts(blocked ? EventAction::kBlocked : EventAction::kSubkeyAdded,
                       slot.reg->RootKey(), key_path, name));
    }
  }
  // A name no key can have is a damaged store's sign: said once, naming the key that holds it,
  // and never acted on (deleting by such a name could reach another key).
  std::vector<std::string> added = NewNames(current, NameSet(previous));
  for (const std::string& name : added) {
    if (HoldableKeyName(name)) continue;
    Emit(EntryKind::kBlockFailed,
         DamagedNameEntry(ctx.stamp, ctx.root_prefix + key_path,
                          "a subkey named \"" + ShownName(name) + "\""),
         host);
  }
  if (!blocked) return;
  added.erase(std::remove_if(added.begin(), added.end(),
                             [](const std::string& name) { return !HoldableKeyName(name); }),
              added.end());

  // Every new name goes, whatever the counts say, and each one that goes is named by an entry:
  // the positional entries first, then the new names they did not name.
  for (const std::string& name : added) {
    if (Listed(positional, name)) continue;
    Emit(EntryKind::kSubkeyAdded,
         SubkeyAddedEntry(ctx.stamp, ctx.kinds, Location(ctx.root_prefix, key_path, name), true),
         host, SubkeyFacts(EventAction::kBlocked, slot.reg->RootKey(), key_path, name));
  }
  BlockTarget target{current, slot.previous_subkeys, slot.pending_subkey_blocks,
                     slot.denied_subkey_blocks,
                     [&slot](const std::string& name) { return slot.reg->TryDeleteSubkey(name); }};
  for (const std::string& name : added) {
    BlockName(target, name, Location(ctx.root_prefix, key_path, name), ctx, host);
  }
}

// The data of the values an addition run reports or deletes, read before anything is reported.
struct AddedValue {
  bool found = false;       // false: the value went before it was read, or cannot be read
  bool unreadable = false;  // its name is longer than a value name may be: a damaged store
  RegValue value;
};
using AddedValues = std::unordered_map<std::string, AddedValue>;

// Reads every name of `names` into `values`. False when the store could not be read (busy, I/O):
// the slot is then left as it was and read again next time, and nothing is reported or deleted on
// the strength of a read that failed.
bool ReadAddedValues(TRegistry& reg, const std::vector<std::string>& names, AddedValues& values) {
  for (const std::string& name : names) {
    if (values.count(name) != 0) continue;
    AddedValue added;
    if (!CheckValueName(name).ok()) {
      // No read by this name can work, now or later: the value costs its own line, not the key.
      added.unreadable = true;
      values.emplace(name, std::move(added));
      continue;
    }
    const StoreStatus status = reg.TryReadRaw(name, &added.value);
    if (!status.ok() && status.code != StoreCode::kNotFound) return false;
    added.found = status.ok();
    values.emplace(name, std::move(added));
  }
  return true;
}

// True for the autostart value the program writes for itself: it survives "Block all addings".
bool IsOwnEntry(const AddedValue& added, const std::string& own_data) {
  return added.found && added.value.type == kRegSz && TextUpToNul(added.value.data) == own_data;
}

void ScanValues(KeyTable& table, Slot& slot, ScanContext& ctx, ScanHost& host, bool blocked,
                const std::vector<std::string>& positional, const std::vector<std::string>& added,
                const AddedValues& values) {
  std::vector<std::string>& current = slot.current_names;
  const std::vector<std::string>& previous = slot.previous_names;
  TRegistry& reg = *slot.reg;
  const std::string& key_path = reg.CurrentPath();
  if (current.size() < previous.size()) {
    ReportDeletions(current, previous, reg.RootKey(), key_path, false, ctx, host);
  }
  // A value whose name no value can have is said once, naming the key, and left alone.
  std::unordered_set<std::string> unreadable;
  for (const std::vector<std::string>* names : {&positional, &added}) {
    for (const std::string& name : *names) {
      if (!values.at(name).unreadable || !unreadable.insert(name).second) continue;
      Emit(EntryKind::kBlockFailed,
           DamagedNameEntry(ctx.stamp, ctx.root_prefix + key_path,
                            "a value named \"" + ShownName(name) + "\" (" +
                                std::to_string(name.size()) + " characters long)"),
           host);
    }
  }
  bool reported = false;
  if (!positional.empty()) {
    reported = true;
    const NameSet previous_set(previous);
    // This run becomes the latest addition before its first entry goes out, so that "Delete
    // Last" always names values of the key it deletes from.
    NoteLatestAddition(table, slot, ctx);
    ctx.latest_new_values.clear();
    const size_t d = positional.size();
    for (size_t k = d; k >= 1; --k) {
      const std::string& name = positional[d - k];
      const AddedValue& read = values.at(name);
      const bool shown = read.found && IsShownType(read.value.type);
      if (k <= kTableLimit) {
        ctx.added_names[k] = name;
        if (!previous_set.Contains(name)) ctx.latest_new_values.push_back(name);
      }
      if (read.unreadable) continue;
      const std::string location = Location(ctx.root_prefix, key_path, name);
      // A value of a type the wrapper does not know gets no entry of its own; under blocking it
      // is named all the same, because it is deleted.
      if (blocked && read.found) {
        const std::string value_text = shown ? RenderValueText(read.value) : std::string();
        Emit(EntryKind::kValueAddedBlocked,
             ValueAddedEntry(ctx.stamp, ctx.kinds, location, value_text, true), host,
             ValueFacts(EventAction::kBlocked, reg.RootKey(), key_path, name, &read.value,
                        value_text));
        continue;
      }
      if (!shown) {
        try {
          host.RaiseAlarm();
        } catch (const std::exception&) {
        }
        continue;
      }
      const std::string value_text = RenderValueText(read.value);
      // Only texts can name a program; integer and binary data are not looked up.
      std::string virus_mark;
      EventFacts facts = ValueFacts(EventAction::kValueAdded, reg.RootKey(), key_path, name,
                                    &read.value, value_text);
      if (ctx.virus_lookup && (read.value.type == kRegSz || read.value.type == kRegExpandSz)) {
        const std::string virus = ctx.virus_lookup(value_text);
        if (!virus.empty()) virus_mark = VirusMarkOnAddition(virus);
        facts.virus_name = virus;
      }
      Emit(EntryKind::kValueAdded,
           ValueAddedEntry(ctx.stamp, ctx.kinds, location, value_text, false), host, facts,
           virus_mark);
    }
  }

  if (blocked) {
    // Names new to the snapshot that no positional entry named (another value went meanwhile, or
    // the counts cancelled out): each is named before it is deleted.
    for (const std::string& name : added) {
      const AddedValue& read = values.at(name);
      if (Listed(positional, name) || !read.found) continue;
      reported = true;
      const bool shown = IsShownType(read.value.type);
      const std::string value_text = shown ? RenderValueText(read.value) : std::string();
      Emit(EntryKind::kValueAddedBlocked,
           ValueAddedEntry(ctx.stamp, ctx.kinds, Location(ctx.root_prefix, key_path, name),
                           value_text, true),
           host,
           ValueFacts(EventAction::kBlocked, reg.RootKey(), key_path, name, &read.value,
                      value_text));
    }
    const std::string own_data = host.ProgramFolder() + kAutostartValue;
    BlockTarget target{current, slot.previous_names, slot.pending_value_blocks,
                       slot.denied_value_blocks,
                       [&reg](const std::string& name) { return reg.TryDeleteValue(name); }};
    for (const std::string& name : added) {
      const AddedValue& read = values.at(name);
      if (IsOwnEntry(read, own_data) || read.unreadable) continue;
      if (!read.found) {
        RemoveName(current, name);  // gone already: nothing to delete, nothing to keep
        continue;
      }
      BlockName(target, name, Location(ctx.root_prefix, key_path, name), ctx, host);
    }
  }
  if (reported && !host.Passive()) {
    try {
      host.RestoreWindow();
    } catch (const std::exception&) {
    }
  }
}

// Returns false when the store could not be read for the slot; the slot then keeps its snapshot.
// `key_changed`: the store says the key was written since the previous pass.
bool ScanSlot(KeyTable& table, Slot& slot, ScanContext& ctx, ScanHost& host, bool key_changed) {
  TRegistry& reg = *slot.reg;
  auto done = [&slot](bool answer) {
    slot.current_names.clear();
    slot.current_subkeys.clear();
    return answer;
  };
  // A store that cannot be read says nothing about the key: the slot keeps its snapshot and is
  // looked at again next time, rather than reporting every name as deleted (and then, once the
  // store answers again, as added and, under "Block all addings", deleted).
  if (!reg.GetValueNames(slot.current_names) || !reg.GetKeyNames(slot.current_subkeys)) {
    return done(false);
  }
  if (!slot.snapshot_taken) {
    slot.previous_names.swap(slot.current_names);
    slot.previous_subkeys.swap(slot.current_subkeys);
    slot.snapshot_taken = true;
    return done(true);
  }
  ctx.root_prefix = RootPrefix(reg.RootKey());
  const std::string& key_path = reg.CurrentPath();
  const bool blocked = host.BlockAllAddings();
  if (blocked) {
    BlockTarget subkeys{slot.current_subkeys, slot.previous_subkeys, slot.pending_subkey_blocks,
                        slot.denied_subkey_blocks,
                        [&reg](const std::string& name) { return reg.TryDeleteSubkey(name); }};
    RetryPendingBlocks(subkeys, key_path, key_changed, ctx, host);
    BlockTarget values{slot.current_names, slot.previous_names, slot.pending_value_blocks,
                       slot.denied_value_blocks,
                       [&reg](const std::string& name) { return reg.TryDeleteValue(name); }};
    RetryPendingBlocks(values, key_path, key_changed, ctx, host);
  } else {
    slot.pending_subkey_blocks.clear();
    slot.pending_value_blocks.clear();
    slot.denied_subkey_blocks.clear();
    slot.denied_value_blocks.clear();
  }

  const std::vector<std::string> positional =
      PositionalNames(slot.current_names, slot.previous_names.size());
  std::vector<std::string> added;
  if (blocked) added = NewNames(slot.current_names, NameSet(slot.previous_names));
  const bool subkeys_differ =
      slot.current_subkeys.size() != slot.previous_subkeys.size() ||
      (blocked && !NewNames(slot.current_subkeys, NameSet(slot.previous_subkeys)).empty());
  const bool values_differ =
      slot.current_names.size() != slot.previous_names.size() || !added.empty();
  if (subkeys_differ || values_differ) {
    AddedValues values;
    if (!ReadAddedValues(reg, positional, values) || !ReadAddedValues(reg, added, values)) {
      return done(false);
    }
    if (subkeys_differ) ScanSubkeys(table, slot, ctx, host, blocked);
    if (values_differ) ScanValues(table, slot, ctx, host, blocked, positional, added, values);
  }
  // The new snapshot is what this pass read, less what blocking deleted: a change made after the
  // read is found by the next pass instead of being taken in unseen.
  slot.previous_names.swap(slot.current_names);
  slot.previous_subkeys.swap(slot.current_subkeys);
  return done(true);
}

bool HasPendingBlocks(const Slot& slot) {
  return !slot.pending_value_blocks.empty() || !slot.pending_subkey_blocks.empty();
}

}  // namespace

std::string RenderValueText(const RegValue& value) {
  switch (value.type) {
    case kRegSz:
    case kRegExpandSz:
      return TextUpToNul(value.data);
    case kRegDword: {
      if (value.data.size() != 4) return "(invalid DWORD (32-bit) value)";
      uint32_t number = 0;
      for (int i = 3; i >= 0; --i) {
        number = (number << 8) | static_cast<unsigned char>(value.data[i]);
      }
      char text[32];
      std::snprintf(text, sizeof text, "0x%08x (%u)", number, number);
      return text;
    }
    case kRegBinary: {
      if (value.data.empty()) return "(zero-length binary value)";
      static constexpr char kHex[] = "0123456789abcdef";
      std::string text;
      text.reserve(value.data.size() * 3);
      for (unsigned char byte : value.data) {
        if (!text.empty()) text += ' ';
        text += kHex[byte >> 4];
        text += kHex[byte & 0xf];
      }
      return text;
    }
    default:
      return std::string();
  }
}

void AdditionPass(KeyTable& table, ScanContext& ctx, ScanHost& host, const std::tm& now) {
  ctx.stamp = FormatStamp(now);
  // Subkey slots bound during the pass are read from the next one on.
  const int count = table.slot_count();
  // Begun before any slot is read, so that a change made while the pass runs is seen next time.
  KeyChangeTracker& changes = ctx.addition_changes;
  changes.Begin(table.store(), table.layout_generation());
  ++ctx.pass_number;
  bool waiting = false;  // a slot waits for its snapshot or for a refused deletion
  for (int i = 0; i < count; ++i) {
    Slot& slot = table.slot(i);
    const KeyId key = slot.reg->CurrentKeyId();
    const bool key_changed = changes.Changed(key);
    // A deletion the store refused is tried again when its retry is due, or dropped once the box
    // is cleared, by reading the slot.
    const bool retry_due = HasPendingBlocks(slot) && ctx.pass_number >= slot.block_retry_pass;
    if (!key_changed && slot.snapshot_taken && !retry_due) {
      slot.current_names.clear();
      slot.current_subkeys.clear();
      waiting = waiting || HasPendingBlocks(slot);
      continue;
    }
    // A slot the store did not answer for must be tried again even if nothing changes.
    if (!ScanSlot(table, slot, ctx, host, key_changed)) changes.Retry(key);
    if (HasPendingBlocks(slot)) {
      // Each retry that finds the deletion still refused waits twice as long for the next one.
      slot.block_backoff =
          std::min(std::max<uint32_t>(1, slot.block_backoff * 2), kMaxBlockBackoff);
      slot.block_retry_pass = ctx.pass_number + slot.block_backoff;
    } else {
      slot.block_backoff = 0;
    }
    waiting = waiting || !slot.snapshot_taken || HasPendingBlocks(slot);
    // The subkeys that came get slots of their own (their values are reported at the next pass);
    // those that went stop being watched before their slots are reached, so that a deleted subkey
    // is reported once, by its key, rather than value by value.
    if (slot.watches_subkeys && slot.snapshot_taken) {
      for (const int stopped : table.FollowSubkeys(i, false)) {
        if (ctx.latest_addition_key == table.slot(stopped).reg.get()) {
          ctx.latest_addition_key = nullptr;
        }
      }
    }
  }
  changes.End();
  ctx.addition_quiet = changes.quiet() && !waiting;
}

void DeleteLast(KeyTable& table, ScanContext& ctx) {
  if (ctx.latest_addition_key == nullptr ||
      ctx.latest_addition_generation != table.build_generation()) {
    return;
  }
  for (const std::string& name : ctx.latest_new_values) {
    if (name.empty()) continue;  // the unnamed default value is never removed
    ctx.latest_addition_key->DeleteValue(name);
  }
}

}  // namespace vantorel
