// The addition and deletion scan and "Delete Last".
#include "engine/addition_scan.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "platform/store_names.h"
#include "platform/unicode.h"
#include "registry/value_text.h"

namespace vantorel {

namespace {

constexpr size_t kTableLimit = ScanContext::kAddedNames - 1;
// The longest step, in passes, between two retries of a deletion the store refused while the key
// stays as it is: some seconds at the addition scan's interval.
constexpr uint32_t kMaxBlockBackoff = 256;

std::string TextUpToNul(const std::string& data) { return DataText(data); }

// Upper-cased names of a list, for case-insensitive membership tests.
class NameSet {
 public:
  explicit NameSet(const std::vector<std::string>& names) {
    set_.reserve(names.size());
    for (const std::string& name : names) set_.insert(UpperName(name));
  }
  bool Contains(const std::string& name) const { return set_.count(UpperName(name)) != 0; }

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

void ReportDeletions(const std::vector<std::string>& deleted, Root root,
                     const std::string& key_path, bool subkeys, ScanContext& ctx, ScanHost& host) {
  for (const std::string& name : deleted) {
    Emit(EntryKind::kDeleted,
         DeletedEntry(ctx.stamp, ctx.kinds, Location(ctx.root_prefix, key_path, name)) +
             ctx.entry_note,
         host,
         subkeys ? SubkeyFacts(EventAction::kSubkeyDeleted, root, key_path, name)
                 : ValueFacts(EventAction::kValueDeleted, root, key_path, name));
  }
}

void NoteLatestAddition(KeyTable& table, Slot& slot, ScanContext& ctx) {
  ctx.latest_addition_key = slot.reg.get();
  ctx.latest_addition_generation = table.build_generation();
}

// Entries 1..d of the added-names table for the d names of a run in list order: entry 1 is the
// last name. Beyond the table's 10000 entries the earliest names are left out.
void RecordAddedNames(const std::vector<std::string>& added, ScanContext& ctx) {
  const size_t d = added.size();
  for (size_t k = 1; k <= d && k <= kTableLimit; ++k) ctx.added_names[k] = added[d - k];
}

// Takes the first name equal to `name` (without regard to case) out of `list`.
void RemoveName(std::vector<std::string>& list, const std::string& name) {
  const std::string upper = UpperName(name);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (UpperName(*it) == upper) {
      list.erase(it);
      return;
    }
  }
}

// A blocking deletion did its work when the name is gone, whoever removed it.
bool Gone(const StoreStatus& status) { return status.ok() || status.code == StoreCode::kNotFound; }

// The event of a damaged store's sign found in key `key_path`.
EventFacts DamageFacts(Root root, const std::string& key_path) {
  EventFacts facts;
  facts.action = EventAction::kStoreNotice;
  facts.root = root;
  facts.key_path = key_path;
  return facts;
}

// What blocking deletes in one list of a slot: values or subkeys.
struct BlockTarget {
  std::vector<std::string>& current;
  // Takes a name out of the snapshot.
  std::function<void(const std::string&)> forget_previous;
  std::vector<std::string>& pending;
  std::vector<std::string>& denied;
  std::function<StoreStatus(const std::string&)> remove;
  // What the events of this list's names are about (a value, or a subkey of the key).
  std::function<EventFacts(EventAction, const std::string&)> facts;
};

// Deletes `name` for "Block all addings" and returns true when it is gone. Gone: the name leaves
// the list that becomes the snapshot, so that its deletion is not reported next time. Refused: the
// name stays in the snapshot and is said once in a line of its own; it is tried again on the next
// passes, or, when the registry refused it for access rights, once the key is written again.
bool BlockName(BlockTarget& target, const std::string& name, const std::string& location,
               ScanContext& ctx, ScanHost& host) {
  const StoreStatus status = target.remove(name);
  if (Gone(status)) {
    RemoveName(target.current, name);
    return true;
  }
  if (status.code == StoreCode::kAccessDenied) {
    target.denied.push_back(name);
    Emit(EntryKind::kBlockFailed, BlockDeniedEntry(ctx.stamp, location, status.message), host,
         target.facts(EventAction::kNotBlocked, name));
    return false;
  }
  target.pending.push_back(name);
  Emit(EntryKind::kBlockFailed, BlockFailedEntry(ctx.stamp, location, status.message), host,
       target.facts(EventAction::kNotBlocked, name));
  return false;
}

// The deletions that failed on earlier passes, tried again before the slot's names are compared;
// those refused for access rights only when the key changed since. A name that went meanwhile is
// dropped (the comparison reports it); one deleted now leaves both lists, as it would have had the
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
    target.forget_previous(name);
    Emit(EntryKind::kBlockFailed,
         BlockRetriedEntry(ctx.stamp, Location(ctx.root_prefix, key_path, name)), host,
         target.facts(EventAction::kBlocked, name));
  }
  target.pending.swap(still);
}

// What one list of a slot (values or subkeys) did since the snapshot, named by what really
// appeared and went: the names of the new listing that the snapshot lacks, in listing order, and
// the names of the snapshot that the listing lacks, in the snapshot's order. Names compare
// without regard to case. Equal counts with other names (a rename, or an addition and a deletion
// between two passes) are rename control's to report, and give nothing here; under "Block all
// addings" a new name is deleted whatever the counts say, so then (`every`) the names are given
// too, as they are for the start-up's comparison with the saved state.
struct NameChanges {
  std::vector<std::string> added;
  std::vector<std::string> deleted;
  bool empty() const { return added.empty() && deleted.empty(); }
};

NameChanges CompareNames(const std::vector<std::string>& current,
                         const std::vector<std::string>& previous, bool every) {
  NameChanges changes;
  // The common case, without upper-casing every name twice: each name of the snapshot is still
  // there, in its place, byte for byte (values list in creation order, a new one comes last).
  // Whatever follows them is new, since no two names of one listing compare equal.
  if (current.size() >= previous.size() &&
      std::equal(previous.begin(), previous.end(), current.begin())) {
    changes.added.assign(current.begin() + static_cast<std::ptrdiff_t>(previous.size()),
                         current.end());
    return changes;
  }
  changes.added = NewNames(current, NameSet(previous));
  if (current.size() == previous.size() && (!every || changes.added.empty())) return {};
  changes.deleted = NewNames(previous, NameSet(current));
  return changes;
}

// Whether blocking may delete the key `child` with everything below it: not when a watched key
// lies in that subtree (a writer moved a tree holding one below a watched key), nor when the
// store cannot say where the key lies. Blocking never takes a watched key with it.
StoreStatus MayDeleteSubtree(KeyTable& table, KeyId child) {
  RegistryStore& store = table.store();
  Root root = Root::kClassesRoot;
  std::string path;
  const StoreStatus where = store.KeyPath(child, &root, &path);
  if (!where.ok()) return where;
  const std::string prefix = UpperName(path) + "\\";
  for (int i = 0; i < std::clamp(table.slot_count(), 0, KeyTable::kSlotCount); ++i) {
    const KeyId watched = table.slot(i).reg->CurrentKeyId();
    if (watched == 0) continue;
    Root watched_root = Root::kClassesRoot;
    std::string watched_path;
    if (watched != child) {
      if (!store.KeyPath(watched, &watched_root, &watched_path).ok() || watched_root != root ||
          !UpperName(watched_path).starts_with(prefix)) {
        continue;
      }
    } else {
      watched_root = root;
      watched_path = path;
    }
    return {StoreCode::kAccessDenied,
            "it holds the watched key " + RootPrefix(watched_root) + watched_path};
  }
  return StoreStatus::Ok();
}

void ScanSubkeys(KeyTable& table, Slot& slot, ScanContext& ctx, ScanHost& host, bool blocked,
                 const NameChanges& changes) {
  const std::string& key_path = slot.reg->CurrentPath();
  const Root root = slot.reg->RootKey();
  ReportDeletions(changes.deleted, root, key_path, true, ctx, host);
  if (changes.added.empty()) return;
  // The latest run is a subkey run: "Delete Last" has no value of it to delete.
  NoteLatestAddition(table, slot, ctx);
  ctx.latest_new_values.clear();
  RecordAddedNames(changes.added, ctx);
  BlockTarget target{slot.current_subkeys,
                     [&slot](const std::string& name) { RemoveName(slot.previous_subkeys, name); },
                     slot.pending_subkey_blocks,
                     slot.denied_subkey_blocks,
                     [&table, &slot](const std::string& name) {
                       return slot.reg->TryDeleteSubkey(
                           name, [&table](KeyId id) { return MayDeleteSubtree(table, id); });
                     },
                     [&](EventAction action, const std::string& name) {
                       return SubkeyFacts(action, root, key_path, name);
                     }};
  for (const std::string& name : changes.added) {
    const std::string location = Location(ctx.root_prefix, key_path, name);
    // A name no key can have is a damaged store's sign: said once, naming the key that holds it,
    // and never acted on (deleting by such a name could reach another key).
    if (!HoldableKeyName(name)) {
      Emit(EntryKind::kSubkeyAdded,
           SubkeyAddedEntry(ctx.stamp, ctx.kinds, location, false) + ctx.entry_note, host,
           SubkeyFacts(EventAction::kSubkeyAdded, root, key_path, name));
      Emit(EntryKind::kBlockFailed,
           DamagedNameEntry(ctx.stamp, ctx.root_prefix + key_path,
                            "a subkey named \"" + ShownName(name) + "\""),
           host, DamageFacts(root, key_path));
      continue;
    }
    // " BLOCKED!" is said only of a subkey that is gone; a refused deletion says so instead.
    if (blocked && !BlockName(target, name, location, ctx, host)) continue;
    Emit(EntryKind::kSubkeyAdded,
         SubkeyAddedEntry(ctx.stamp, ctx.kinds, location, blocked) + ctx.entry_note, host,
         SubkeyFacts(blocked ? EventAction::kBlocked : EventAction::kSubkeyAdded, root, key_path,
                     name));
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

// "Block all addings" over the values of `slot`'s key; `current` is the listing that becomes its
// snapshot.
BlockTarget ValueBlockTarget(Slot& slot, std::vector<std::string>& current) {
  TRegistry& reg = *slot.reg;
  return BlockTarget{
      current,
      [&slot](const std::string& name) { RemoveName(slot.previous_names.Mutable(), name); },
      slot.pending_value_blocks,
      slot.denied_value_blocks,
      [&reg](const std::string& name) { return reg.TryDeleteValue(name); },
      [&reg](EventAction action, const std::string& name) {
        return ValueFacts(action, reg.RootKey(), reg.CurrentPath(), name);
      }};
}

// True for the autostart value the program writes for itself: it survives "Block all addings".
bool IsOwnEntry(const AddedValue& added, const std::string& own_data) {
  return added.found && added.value.type == kRegSz && TextUpToNul(added.value.data) == own_data;
}

bool IsText(uint32_t type) { return type == kRegSz || type == kRegExpandSz; }

// The first name of the blocked program list that `text` holds; nullptr when none.
const std::string* BlockedProgramIn(const std::string& text, const ScanContext& ctx) {
  for (const std::string& program : ctx.blocked_programs) {
    if (!program.empty() && text.find(program) != std::string::npos) return &program;
  }
  return nullptr;
}

void ScanValues(KeyTable& table, Slot& slot, ScanContext& ctx, ScanHost& host, bool blocked,
                const NameChanges& changes, const AddedValues& values) {
  std::vector<std::string>& current = slot.current_names.Mutable();
  TRegistry& reg = *slot.reg;
  const std::string& key_path = reg.CurrentPath();
  ReportDeletions(changes.deleted, reg.RootKey(), key_path, false, ctx, host);
  const std::vector<std::string>& added = changes.added;
  if (added.empty()) return;
  // This run becomes the latest addition before its first entry goes out, so that "Delete Last"
  // always names values of the key it deletes from, and exactly those that the entries name.
  NoteLatestAddition(table, slot, ctx);
  RecordAddedNames(added, ctx);
  ctx.latest_new_values.assign(
      added.end() - static_cast<std::ptrdiff_t>(std::min(added.size(), kTableLimit)), added.end());
  const std::string own_data = OwnAutostartData();
  BlockTarget target = ValueBlockTarget(slot, current);
  for (const std::string& name : added) {
    const AddedValue& read = values.at(name);
    if (read.unreadable) {
      // A value whose name no value can have is said once, naming the key, and left alone.
      Emit(EntryKind::kBlockFailed,
           DamagedNameEntry(ctx.stamp, ctx.root_prefix + key_path,
                            "a value named \"" + ShownName(name) + "\" (" +
                                std::to_string(name.size()) + " characters long)"),
           host, DamageFacts(reg.RootKey(), key_path));
      continue;
    }
    const std::string location = Location(ctx.root_prefix, key_path, name);
    const std::string value_text = read.found ? RenderValueText(read.value) : std::string();
    // A value that went before it was read, and the program's own autostart value, are not
    // deleted, so they are not said to be blocked.
    if (blocked && read.found && !IsOwnEntry(read, own_data)) {
      if (BlockName(target, name, location, ctx, host)) {
        Emit(EntryKind::kValueAddedBlocked,
             ValueAddedEntry(ctx.stamp, ctx.kinds, location, value_text, true) + ctx.entry_note,
             host,
             ValueFacts(EventAction::kBlocked, reg.RootKey(), key_path, name, &read.value,
                        value_text));
      }
      continue;
    }
    // Only texts can name a program; other data is not looked up.
    const bool text = read.found && IsText(read.value.type);
    std::string virus_mark;
    EventFacts facts = ValueFacts(EventAction::kValueAdded, reg.RootKey(), key_path, name,
                                  read.found ? &read.value : nullptr, value_text);
    if (ctx.virus_lookup && text) {
      const std::string virus = ctx.virus_lookup(value_text);
      if (!virus.empty()) virus_mark = VirusMarkOnAddition(virus);
      facts.virus_name = virus;
    }
    Emit(EntryKind::kValueAdded,
         ValueAddedEntry(ctx.stamp, ctx.kinds, location, value_text, false) + ctx.entry_note, host,
         facts, virus_mark);
    if (read.found) {
      slot.added_data.push_back(read.value);
      slot.added_data.back().name = name;
    }
    if (blocked || !text || BlockedProgramIn(value_text, ctx) == nullptr) continue;
    // A new value that names a program of the blocked program list goes at once; it leaves the
    // snapshot, so that the next pass does not report its deletion again.
    const StoreStatus status = reg.TryDeleteValue(name);
    if (Gone(status)) {
      RemoveName(current, name);
      Emit(EntryKind::kAddressBlock, AddressBlockEntry(location, value_text), host,
           ValueFacts(EventAction::kBlockedProgram, reg.RootKey(), key_path, name, &read.value,
                      value_text));
    } else {
      Emit(EntryKind::kWriteBackFailed,
           AddressBlockFailedEntry(ctx.stamp, location, status.message), host,
           ValueFacts(EventAction::kNotBlocked, reg.RootKey(), key_path, name, &read.value,
                      value_text));
    }
  }
  if (!host.Passive()) {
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
  if (!reg.GetValueNames(slot.current_names.Mutable()) || !reg.GetKeyNames(slot.current_subkeys)) {
    return done(false);
  }
  if (!slot.snapshot_taken) {
    slot.previous_names.swap(slot.current_names);
    ShareNames(slot, slot.previous_names);
    slot.previous_subkeys.swap(slot.current_subkeys);
    slot.snapshot_taken = true;
    slot.removed_by_program.clear();
    return done(true);
  }
  ctx.root_prefix = RootPrefix(reg.RootKey());
  const std::string& key_path = reg.CurrentPath();
  const bool blocked = host.BlockAllAddings();
  if (blocked) {
    BlockTarget subkeys{
        slot.current_subkeys,
        [&slot](const std::string& name) { RemoveName(slot.previous_subkeys, name); },
        slot.pending_subkey_blocks,
        slot.denied_subkey_blocks,
        [&table, &reg](const std::string& name) {
          return reg.TryDeleteSubkey(name,
                                     [&table](KeyId id) { return MayDeleteSubtree(table, id); });
        },
        [&](EventAction action, const std::string& name) {
          return SubkeyFacts(action, reg.RootKey(), key_path, name);
        }};
    RetryPendingBlocks(subkeys, key_path, key_changed, ctx, host);
    BlockTarget values = ValueBlockTarget(slot, slot.current_names.Mutable());
    RetryPendingBlocks(values, key_path, key_changed, ctx, host);
  } else {
    slot.pending_subkey_blocks.clear();
    slot.pending_value_blocks.clear();
    slot.denied_subkey_blocks.clear();
    slot.denied_value_blocks.clear();
  }

  // What the program itself removed since the last pass is no name of the snapshot: its deletion
  // is reported here, and a value another process added meanwhile still counts as added (the
  // counts would cancel out otherwise, and the addition would go unreported).
  std::vector<std::string> removed;
  std::vector<std::string> previous_kept;
  if (!slot.removed_by_program.empty()) {
    previous_kept = slot.previous_names.get();
    const NameSet present(slot.current_names);
    for (const std::string& name : slot.removed_by_program) {
      const size_t before = previous_kept.size();
      RemoveName(previous_kept, name);
      if (previous_kept.size() != before && !present.Contains(name)) removed.push_back(name);
    }
  }
  const std::vector<std::string>& previous_names =
      slot.removed_by_program.empty() ? slot.previous_names.get() : previous_kept;

  const bool every = blocked || ctx.report_every_difference;
  const NameChanges subkeys = CompareNames(slot.current_subkeys, slot.previous_subkeys, every);
  NameChanges values = CompareNames(slot.current_names, previous_names, every);
  values.deleted.insert(values.deleted.begin(), removed.begin(), removed.end());
  if (!subkeys.empty() || !values.empty()) {
    AddedValues read;
    if (!ReadAddedValues(reg, values.added, read)) return done(false);
    if (!subkeys.empty()) ScanSubkeys(table, slot, ctx, host, blocked, subkeys);
    if (!values.empty()) ScanValues(table, slot, ctx, host, blocked, values, read);
  }
  // The new snapshot is what this pass read, less what blocking deleted: a change made after the
  // read is found by the next pass instead of being taken in unseen.
  slot.removed_by_program.clear();
  slot.previous_names.swap(slot.current_names);
  ShareNames(slot, slot.previous_names);
  slot.previous_subkeys.swap(slot.current_subkeys);
  return done(true);
}

bool HasPendingBlocks(const Slot& slot) {
  return !slot.pending_value_blocks.empty() || !slot.pending_subkey_blocks.empty();
}

}  // namespace

std::string RenderValueText(const RegValue& value) {
  return FormatValueData(value.type, value.data);
}

void AdditionPass(KeyTable& table, ScanContext& ctx, ScanHost& host, const std::tm& now) {
  ctx.stamp = FormatStamp(now);
  // Subkey slots bound during the pass are read from the next one on.
  const int count = table.slot_count();
  // Begun before any slot is read, so that a change made while the pass runs is seen next time.
  KeyChangeTracker& changes = ctx.addition_changes;
  changes.Begin(table.store(), table.build_generation());
  ++ctx.pass_number;
  bool waiting = false;  // a slot waits for its snapshot or for a refused deletion
  for (int i = 0; i < count; ++i) {
    Slot& slot = table.slot(i);
    const KeyId key = slot.reg->CurrentKeyId();
    const bool key_changed = changes.Changed(key);
    // A deletion the store refused is tried again when its retry is due, or dropped once the box
    // is cleared, by reading the slot.
    const bool retry_due = HasPendingBlocks(slot) && ctx.pass_number >= slot.block_retry_pass;
    if (!key_changed && slot.snapshot_taken && !retry_due && slot.removed_by_program.empty()) {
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
    // The subkeys that came get slots of their own, read at the next pass (which reports what they
    // held as added); those that went stop being watched before their slots are reached, so that
    // a deleted subkey is reported once, by its key, rather than value by value.
    if (slot.subkey_levels > 0 && slot.snapshot_taken) {
      std::vector<int> started;
      for (const int stopped : table.FollowSubkeys(i, false, &started)) {
        if (ctx.latest_addition_key == table.slot(stopped).reg.get()) {
          ctx.latest_addition_key = nullptr;
        }
      }
      for (const int child : started) changes.Retry(table.slot(child).reg->CurrentKeyId());
    }
  }
  changes.End();
  ctx.addition_quiet = changes.quiet() && !waiting;
}

int DeleteLast(KeyTable& table, ScanContext& ctx) {
  if (ctx.latest_addition_key == nullptr ||
      ctx.latest_addition_generation != table.build_generation()) {
    return 0;
  }
  int deleted = 0;
  for (const std::string& name : ctx.latest_new_values) {
    if (name.empty()) continue;  // the unnamed default value is never removed
    if (ctx.latest_addition_key->DeleteValue(name)) ++deleted;
  }
  return deleted;
}

}  // namespace vantorel
