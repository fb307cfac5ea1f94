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
#include "options/autostart.h"
#include "reporting/entries.h"
#include "reporting/scan_host.h"

namespace vantorel {

// How long the program's store connection waits for another process's write before it answers
// busy: one or two ticks of the scans. A slot that finds the store busy is read again next time.
inline constexpr int kScanBusyTimeoutMs = 15;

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
  // Run by a pass of rename control and of value change control once its tracker has looked at
  // the store (Begin) and before it reads any key: the monitor has the addition scan read there
  // first what it has not seen yet. A write that lands after the look is left to the next pass,
  // so whatever the control pass reads was reported as added before.
  std::function<void()> before_control_reads;

  // For the first pass after a start that found the saved state of the previous run: every name
  // that differs from the snapshot (the saved one) is reported whatever the counts say, and each
  // addition and deletion entry ends with `entry_note` (what says it happened while the program
  // was not running). The monitor clears both after that pass.
  bool report_every_difference = false;
  std::string entry_note;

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
// Per slot, subkeys first, then values, named by what really appeared and went (names compare
// without regard to case; nothing rests on the order the registry lists names in):
// - deleted: the snapshot's names the listing lacks, in the snapshot's order, one deleted entry
//   and alarm each; values the program itself removed since the last pass (value change control:
//   Slot::removed_by_program) are reported so too and left out of the comparison, so that a value
//   added meanwhile is still an addition;
// - added: the listing's names the snapshot lacks, in listing order, one added entry and alarm
//   each, with the data of a value of any type as vreg query renders it (RenderValueText); entry
//   k of added_names takes the k-th of them from the end, and "Delete Last" the same names; the
//   data read for an entry not blocked goes to Slot::added_data, where value change control
//   takes it as the value's old state;
// - as many names as the snapshot but other ones (a rename, or an addition and a deletion between
//   two passes): nothing here; rename control reports it.
// - "Block all addings": every added name is deleted (a subkey with everything below it), also at
//   equal counts, which then reports the deletions too; a name that existed before the pass is
//   never deleted. " BLOCKED!" ends the entry of a name whose deletion went through. Kept, and
//   reported without " BLOCKED!": a REG_SZ value whose data is exactly OwnAutostartData()
//   (case-sensitive), the program's own Run value, and a value that went before it could be read. A
//   deletion the store refuses (another process holds the store) is said once in a BlockFailedEntry
//   line, instead of the added entry, and tried again while the box stays checked, each retry that
//   fails waiting twice as many passes as the one before (up to kMaxBlockBackoff); one refused
//   for access rights (a read-only subkey) is said once in a BlockDeniedEntry line and tried again
//   only when the key is written again. When a retry goes through, a BlockRetriedEntry line says
//   so.
// - without blocking, an added string or expandable string whose text holds a name of the blocked
//   program list (ctx.blocked_programs, case-sensitive) is deleted after its entry, with an
//   AddressBlockEntry line (an AddressBlockFailedEntry line when the store refuses).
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
// holds entries 1..10000, the last 10000 added names, and "Delete Last" deletes those only.
void AdditionPass(KeyTable& table, ScanContext& ctx, ScanHost& host, const std::tm& now);

// "Delete Last": deletes from the latest-addition key the values that the latest addition run
// recorded. Never deletes the unnamed default value or a value that existed before that run;
// after a subkey run, before any addition, or after the table was rebuilt it deletes nothing.
// Failures (the value is gone, the key is read-only) are silent. Returns how many values it
// deleted.
int DeleteLast(KeyTable& table, ScanContext& ctx);

// The value text of a value as entries show it: its data as vreg query shows it
// (FormatValueData).
std::string RenderValueText(const RegValue& value);

}  // namespace vantorel
