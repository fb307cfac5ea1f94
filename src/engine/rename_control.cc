// Rename control.
#include "engine/rename_control.h"

#include <algorithm>

#include "reporting/entries.h"

namespace vantorel {
namespace {

// Returns false when the slot's names could not be read.
bool RenameSlot(Slot& slot, ScanContext& ctx, ScanHost& host) {
  TRegistry& reg = *slot.reg;
  std::vector<std::string> current;
  if (!reg.GetValueNames(current)) return false;
  const std::vector<std::string>& previous = slot.rename_previous;
  // Equal counts also let std::mismatch walk both lists by the length of the previous one without
  // running past the current one.
  if (!current.empty() && previous.size() == current.size()) {
    auto [at_previous, at_current] =
        std::mismatch(previous.begin(), previous.end(), current.begin());
    if (at_previous != previous.end()) {
      const std::string& old_name = *at_previous;
      // The new name is taken from the end of the list, not from the differing position: a, b, c
      // turned into a, c, d differs at position 1 and is reported as b renamed to d.
      const std::string& new_name = current.back();
      RegValue value;
      // A value that cannot be read gives an empty text; the entry is still reported, with type
      // and new_data left unset in the facts.
      const std::string text =
          reg.TryReadRaw(new_name, &value).ok() ? RenderValueText(value) : std::string();
      ctx.root_prefix = RootPrefix(reg.RootKey());
      EventFacts facts =
          ValueFacts(EventAction::kValueRenamed, reg.RootKey(), reg.CurrentPath(), old_name);
      facts.new_name = new_name;
      if (!text.empty()) {
        facts.type = value.type;
        facts.new_data = text;
      }
      Emit(EntryKind::kRenamed,
           RenameEntry(ctx.stamp, ctx.kinds, ctx.root_prefix, reg.CurrentPath(), old_name, new_name,
                       text),
           host, facts);
    }
  }
  // Replaced only after the report, since old_name refers into the previous list and new_name into
  // current, which is moved from here.
  slot.rename_previous = NameList(std::move(current));
  ShareNames(slot, slot.rename_previous);
  return true;
}

}  // namespace

void RenamePass(KeyTable& table, ScanContext& ctx, ScanHost& host) {
  KeyChangeTracker& changes = ctx.rename_changes;
  changes.Begin(table.store(), table.build_generation());
  if (ctx.before_control_reads) ctx.before_control_reads();
  const int count = table.slot_count();
  for (int i = 0; i < count; ++i) {
    Slot& slot = table.slot(i);
    const KeyId key = slot.reg->CurrentKeyId();
    // An unwritten key holds the names its previous list holds: nothing to compare.
    if (!changes.Changed(key)) continue;
    // The slot kept its previous list, so the key has to come up again for the comparison to be
    // made.
    if (!RenameSlot(slot, ctx, host)) changes.Retry(key);
  }
  changes.End();
  ctx.rename_quiet = changes.quiet();
}

}  // namespace vantorel
