// The addition and deletion scan: one pass per tick of Timer1. For each slot it compares the counts
// of value names and subkey names with the snapshot of the previous pass, reports additions and
// deletions, records the added names for "Delete Last", deletes additions when "Block all addings"
// is checked, and ends the slot by taking the key's names as the new snapshot.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "engine/key_changes.h"
#include "engine/key_table.h"
#include "engine/path_checks.h"
#include "reporting/entries.h"
#include "reporting/scan_host.h"

namespace vantorel {

// How long the program's store connection waits for another process's write before it answers
// busy: one or two ticks of the scans. A slot that finds the store busy is read again next time.
inline constexpr int kScanBusyTimeoutMs = 15;

// The program's own autostart entry, which "Run on Windows startup" writes: a value of this name
// in the current user's Run key whose data is the program folder followed by this name. "Block all
// addings" keeps a value with that data, so both sides take the name from here.
inline constexpr char kAutostartValue[] = "hollidex.exe";

// State the scans share between ticks: the texts and stamp that entries carry, and what "Delete
// Last" needs. Owned by the main window for the whole run.
struct ScanContext {
  static constexpr int kAddedNames = 10001;  // entries 0..10000; entry 0 is never written

  KindTexts kinds;
  std::string stamp;        // of the latest addition-scan tick, FormatStamp()
  std::string root_prefix;  // "HKLM\" etc. of the slot being scanned
  std::vector<std::string> added_names = std::vector<std::string>(kAddedNames);
  // The registry object of the slot of the latest addition; before the first addition, a fresh
  // object with no key open (set by the start-up initialisation).
  TRegistry* latest_addition_key = nullptr;

  // Value text to virus name, empty when nothing matches. Empty function: nothing ever matches.
  std::function<std::string(const std::string&)> virus_lookup;
  // The blocked program list (at most 100 names); empty names never match.
  std::vector<std::string> blocked_programs;
  // Whether a Windows path ("C:\x.exe") names an existing file or folder of the machine. Empty
  // function: nothing exists.
  std::function<bool(const std::string&)> path_exists;
  // Value change control's memory of which of those paths exist (path_exists answers it).
  PathChecks path_checks;

  // What "Delete Last" deletes: the names of the latest addition run that the slot's previous
  // list did not hold, in list order. Empty after a subkey run. At most kAddedNames - 1 names.
  std::vector<std::string> latest_new_values;
  // KeyTable::build_generation() when latest_addition_key was taken from a slot; a rebuilt table
  // has destroyed that object, and "Delete Last" then does nothing.
  uint64_t latest_addition_generation = 0;

  // The keys written since the latest addition pass. A slot whose key was not written would find
  // exactly its snapshot again, so the pass does not read it.
  KeyChangeTracker addition_changes;
  // The same for rename control, whose only inputs are the names of the watched keys.
  KeyChangeTracker rename_changes;
  // The same for value change control's passes.
  KeyChangeTracker value_changes;

  // Set by each pass: true when its outcome depended on nothing that changed, and the next pass
  // would find nothing to do until the registry is written. The timers may sleep meanwhile.
  bool addition_quiet = false;
  // Counts the addition passes: what the back-off of refused deletions is measured in.
  uint64_t pass_number = 0;
  bool value_quiet = false;
  bool rename_quiet = false;
};

// One pass over every slot of the table, stamped with `now` (FormatStamp, once per pass). Never
// throws: no registry error leaves the pass, and every slot's snapshot is brought up to date.
//
// Per slot, subkeys first, then values:
// - fewer names than the snapshot: one deleted entry per missing name, named from the end of the
//   previous list backwards, each followed by the alarm;
// - more names (d more): d added entries named by position from the end of the current list
//   (subkeys from the last name backwards, values in list order), each followed by the alarm;
//   entry k of added_names takes the k-th name from the end. A value that is neither a string,
//   an expandable string, an integer nor a binary emits no entry but is still recorded and
//   alarmed. Integer data is shown as "0x00000001 (1)", binary data as lower-case hex bytes
//   separated by blanks ("01 ab ff"), empty binary data as "(zero-length binary value)".
// - "Block all addings": the entries end with " BLOCKED!" and, once the slot's additions are
//   out, every name of the current list that the previous list did not hold (names compare
//   without regard to case) is deleted (a subkey with everything below it), whatever the counts
//   say. Each name deleted that no positional entry named gets a " BLOCKED!" entry of its own
//   after them (a value of an unknown type too, with an empty value text). A name that existed
//   before the pass is never deleted, even when the positional name of an entry is that name
//   (subkeys list in name order). Kept: a REG_SZ value whose data is exactly program folder +
//   kAutostartValue (case-sensitive); it is reported with " BLOCKED!" all the same. A deletion
//   the store refuses (another process holds the store) is said once in a BlockFailedEntry line and
//   tried again while the box stays checked, each retry that fails waiting twice as many passes
//   as the one before (up to kMaxBlockBackoff); one refused for access rights (a read-only
//   subkey) is said once in a BlockDeniedEntry line and tried again only when the key is written
//   again. When a retry goes through, a BlockRetriedEntry line says so.
// - a subkey name no key can have (empty, holding a backslash, too long) or a value name longer
//   than a value name may be comes from a damaged store: one DamagedNameEntry line names the key
//   that holds it, and it is never read by name, deleted or blocked; the rest of the key is
//   scanned as usual.
// - after a value addition run, unless host.Passive(): host.RestoreWindow().
// The slot's new snapshot is the names this pass read, less what blocking deleted: whatever
// arrives after the read is found by the next pass. When the store cannot be read (a listing, or
// the read of a value to be reported, answers busy or an I/O error) the slot reports nothing,
// deletes nothing and keeps its snapshot for the next pass.
// A slot whose key the store reports unwritten since the previous pass began is not read: it would
// find exactly its snapshot. A slot whose key could not be read, whose snapshot is still due or
// whose refused deletion waits for a retry is always read. ctx.addition_changes.Forget() makes the
// next pass read every slot.
// More than 10000 additions in one slot in one pass are all reported and alarmed; added_names then
// holds entries 1..10000, the last 10000 names of the list, and "Delete Last" deletes those only.
void AdditionPass(KeyTable& table, ScanContext& ctx, ScanHost& host, const std::tm& now);

// "Delete Last": deletes from the latest-addition key the values that the latest addition run
// recorded. Never deletes the unnamed default value or a value that existed before that run;
// after a subkey run, before any addition, or after the table was rebuilt it deletes nothing.
// Failures (the value is gone, the key is read-only) are silent.
void DeleteLast(KeyTable& table, ScanContext& ctx);

// The value text of an added value as entries show it (see AdditionPass); empty for a missing one.
std::string RenderValueText(const RegValue& value);

}  // namespace vantorel
