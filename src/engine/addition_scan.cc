// The addition and deletion scan and "Delete Last".
#include "engine/addition_scan.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <unordered_set>

#include "platform/ansi.h"

namespace vantorel {

namespace {

constexpr char kOwnProgram[] = "hollidex.exe";
constexpr size_t kTableLimit = ScanContext::kAddedNames - 1;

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
                     const std::vector<std::string>& previous, const std::string& key_path,
                     ScanContext& ctx, ScanHost& host) {
  const size_t d = previous.size() - current.size();
  for (size_t k = 1; k <= d; ++k) {
    const std::string& name = previous[previous.size() - k];
    Emit(EntryKind::kDeleted,
         DeletedEntry(ctx.stamp, ctx.kinds, Location(ctx.root_prefix, key_path, name)), host);
  }
}

void NoteLatestAddition(KeyTable& table, Slot& slot, ScanContext& ctx) {
  ctx.latest_addition_key = slot.reg.get();
  ctx.latest_addition_generation = table.build_generation();
}

void ScanSubkeys(KeyTable& table, Slot& slot, ScanContext& ctx, ScanHost& host) {
  const std::vector<std::string>& current = slot.current_subkeys;
  const std::vector<std::string>& previous = slot.previous_subkeys;
  const std::string& key_path = slot.reg->CurrentPath();
  if (current.size() < previous.size()) {
    ReportDeletions(current, previous, key_path, ctx, host);
    return;
  }
  if (current.size() == previous.size()) return;

  const bool blocked = host.BlockAllAddings();
  const size_t d = current.size() - previous.size();
  // The latest run is a subkey run: "Delete Last" has no value of it to delete.
  NoteLatestAddition(table, slot, ctx);
  ctx.latest_new_values.clear();
  for (size_t k = 1; k <= d; ++k) {
    const std::string& name = current[current.size() - k];
    std::string line =
        SubkeyAddedEntry(ctx.stamp, ctx.kinds, Location(ctx.root_prefix, key_path, name), blocked);
    if (k <= kTableLimit) ctx.added_names[k] = name;
    Emit(EntryKind::kSubkeyAdded, line, host);
  }

  if (blocked) {
    for (const std::string& name : NewNames(current, NameSet(previous))) {
      slot.reg->DeleteKey(name);
    }
  }
}

// True for the autostart value the program writes for itself: it survives "Block all addings".
bool IsOwnEntry(TRegistry& reg, const std::string& name, const std::string& own_data) {
  RegValue value;
  if (!reg.ReadRaw(name, &value) || value.type != kRegSz) return false;
  return TextUpToNul(value.data) == own_data;
}

void ScanValues(KeyTable& table, Slot& slot, ScanContext& ctx, ScanHost& host) {
  const std::vector<std::string>& current = slot.current_names;
  const std::vector<std::string>& previous = slot.previous_names;
  TRegistry& reg = *slot.reg;
  const std::string& key_path = reg.CurrentPath();
  if (current.size() < previous.size()) {
    ReportDeletions(current, previous, key_path, ctx, host);
    return;
  }
  if (current.size() == previous.size()) return;

  const bool blocked = host.BlockAllAddings();
  const NameSet previous_set(previous);
  const size_t d = current.size() - previous.size();
  // This run becomes the latest addition before its first entry goes out, so that "Delete Last"
  // always names values of the key it deletes from.
  NoteLatestAddition(table, slot, ctx);
  ctx.latest_new_values.clear();
  for (size_t k = d; k >= 1; --k) {
    const std::string& name = current[current.size() - k];
    RegValue value;
    const bool shown = reg.ReadRaw(name, &value) && IsShownType(value.type);
    if (k <= kTableLimit) {
      ctx.added_names[k] = name;
      if (!previous_set.Contains(name)) ctx.latest_new_values.push_back(name);
    }
    if (!shown) {
      try {
        host.RaiseAlarm();
      } catch (const std::exception&) {
      }
      continue;
    }
    const std::string value_text = RenderValueText(value);
    const std::string location = Location(ctx.root_prefix, key_path, name);
    if (blocked) {
      Emit(EntryKind::kValueAddedBlocked,
           ValueAddedEntry(ctx.stamp, ctx.kinds, location, value_text, true), host);
      continue;
    }
    // Only texts can name a program; integer and binary data are not looked up.
    std::string virus_mark;
    if (ctx.virus_lookup && (value.type == kRegSz || value.type == kRegExpandSz)) {
      const std::string virus = ctx.virus_lookup(value_text);
      if (!virus.empty()) virus_mark = VirusMarkOnAddition(virus);
    }
    Emit(EntryKind::kValueAdded, ValueAddedEntry(ctx.stamp, ctx.kinds, location, value_text, false),
         host, virus_mark);
  }

  if (blocked) {
    const std::string own_data = host.ProgramFolder() + kOwnProgram;
    for (const std::string& name : NewNames(current, previous_set)) {
      if (IsOwnEntry(reg, name, own_data)) continue;
      reg.DeleteValue(name);
    }
  }
  if (!host.Passive()) {
    try {
      host.RestoreWindow();
    } catch (const std::exception&) {
    }
  }
}

// Returns false when the store could not be read for the slot.
bool ScanSlot(KeyTable& table, Slot& slot, ScanContext& ctx, ScanHost& host) {
  TRegistry& reg = *slot.reg;
  // A store that cannot be read says nothing about the key: the slot keeps its snapshot and is
  // looked at again next time, rather than reporting every name as deleted (and then, once the
  // store answers again, as added and, under "Block all addings", deleted).
  const bool read = reg.GetValueNames(slot.current_names) && reg.GetKeyNames(slot.current_subkeys);
  const bool compare = read && slot.snapshot_taken;
  if (compare) {
    ctx.root_prefix = RootPrefix(reg.RootKey());
    const bool same_counts = slot.current_names.size() == slot.previous_names.size() &&
                             slot.current_subkeys.size() == slot.previous_subkeys.size();
    if (same_counts) {
      // Nothing to report: the names just read are the new snapshot. A change made since then is
      // seen by the next pass instead of being swallowed.
      slot.previous_names.swap(slot.current_names);
      slot.previous_subkeys.swap(slot.current_subkeys);
      slot.current_names.clear();
      slot.current_subkeys.clear();
      return true;
    }
    if (!slot.current_subkeys.empty() || !slot.previous_subkeys.empty()) {
      ScanSubkeys(table, slot, ctx, host);
    }
    ScanValues(table, slot, ctx, host);
  }
  if (read) {
    // The new snapshot, read after the blocking deletions so that they are not reported next
    // time. Should the store fail just now, the names read at the start stand in for it.
    std::vector<std::string> names, subkeys;
    if (reg.GetValueNames(names) && reg.GetKeyNames(subkeys)) {
      slot.previous_names.swap(names);
      slot.previous_subkeys.swap(subkeys);
    } else {
      slot.previous_names = slot.current_names;
      slot.previous_subkeys = slot.current_subkeys;
    }
    slot.snapshot_taken = true;
  }
  slot.current_names.clear();
  slot.current_subkeys.clear();
  return read;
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
  const int count = std::clamp(table.slot_count(), 0, KeyTable::kSlotCount);
  // Taken before any slot is read, so that a change made while the pass runs is seen next time.
  const uint64_t stamp = table.store().ChangeStamp();
  if (ctx.quiet_stamp == stamp && ctx.quiet_generation == table.build_generation()) {
    for (int i = 0; i < count; ++i) {
      table.slot(i).current_names.clear();
      table.slot(i).current_subkeys.clear();
    }
    return;
  }
  bool all_read = true;
  for (int i = 0; i < count; ++i) all_read = ScanSlot(table, table.slot(i), ctx, host) && all_read;
  // A slot the store did not answer for must be tried again even if nothing changes.
  if (all_read) {
    ctx.quiet_stamp = stamp;
    ctx.quiet_generation = table.build_generation();
  } else {
    ctx.quiet_stamp.reset();
  }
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
