// Value change control: finds watched values whose data changed while their names stayed. Timer5
// runs both passes (compare, then take the old state); Timer3 empties the old-value lists so that
// they are taken afresh. String changes can be written back ("Block all changes"), values of the
// fix-flag slots that name a missing drive path are removed, and a changed text is looked up in
// the virus base and the blocked program list. State lives in the slots and the table's tables.
#pragma once

#include <string>

#include "engine/addition_scan.h"
#include "engine/key_table.h"
#include "reporting/scan_host.h"

namespace vantorel {

// One tick of Timer5: the first pass over every slot in table order, then the second pass.
// Never throws; a value the store cannot read is passed over and the pass goes on.
//
// First pass, per slot: only while the old-value list is filled and the value names match the
// addition scan's snapshot in number (a pending addition or deletion pauses the slot; comparing
// resumes with the old state once the addition scan has recorded it), and only for the values
// that snapshot names: a value whose addition the addition scan has not reported yet is never
// removed, rewritten or reported here. Old texts are kept with their value's name (compared
// without regard to case): a value is only ever compared with, or restored to, its own old text,
// also after names moved. Per value, by type:
// - string, expandable string, multi-string (a multi-string as its items joined by "\0"): with
//   the fix flag, a plain string IsIncorrectValue() answers true for is deleted and the rest of
//   the slot waits for the next tick. A text that differs from the old text kept under the same
//   value name is reported (ValueChangedEntry, alarm); under "Block all changes" the old data is
//   written back with its old type, whatever the new text holds; the new text is looked up in the
//   virus base ("May be a virus: ...") and in the blocked program list (the value is deleted,
//   "Adress Block! <value>=<text>" once for each matching name). The old-value list is then
//   emptied: no further string of the slot is compared in this tick.
// - integer, binary (first byte only): compared with the old state taken at the same position for
//   the same name by the previous second pass; a change beeps even in passive mode and goes to the
//   message line, the Changes list and the journal. Positions from 1201 up are not compared.
// - every other type: never compared.
// Second pass, per slot with as many names as the addition scan's snapshot: an empty old-value
// list is filled (text, type and data of each compared string, empty for other types, each with
// its value's name);
// a filled one keeps every value's old text, takes the text of a value new to it and drops the
// names that went. The integer and first-byte tables take the current state.
// A value the addition scan reported as added since the previous tick (Slot::added_data) takes
// the data its added entry named as its old state instead: before the first pass for a string
// (in the old-value list, or the reset's lists while that is being taken afresh), in the second
// pass's tables for an integer or binary data. A write made after the addition scan read the value
// and before this control did is so reported as a change from what the journal said (and undone
// under "Block all changes"); a value deleted and added again, both reported, is compared with
// its added data, not with the data of the value that went.
void ValueChangePass(KeyTable& table, ScanContext& ctx, ScanHost& host);

// Timer3: empties the old-value list of every slot in use. Every slot then skips one tick of
// comparing while the second pass takes the old state afresh.
void ResetOldValues(KeyTable& table);

// The incorrect-value test: true when `value` is a drive path ("X:\...") that, taken whole, names
// neither a file nor a folder of the machine (ctx.path_exists; without it nothing is judged
// incorrect). When true it has sent the incorrect-value entry, which names `location` (the value)
// and its data, to the Changes list and the journal. A network path ("\\..."), a
// quoted path or any text without ":\" at its second place is never incorrect.
// `facts`, when given, names the value for the entry's event.
bool IsIncorrectValue(const std::string& value, const std::string& location, const ScanContext& ctx,
                      ScanHost& host, const EventFacts* facts = nullptr);

// The first byte of binary data as a change entry shows it: the character itself when printable,
// otherwise its code in hex, "(0x00)".
std::string RenderFirstByte(unsigned char byte);

}  // namespace vantorel
