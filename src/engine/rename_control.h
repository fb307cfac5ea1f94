// Rename control: reports values of a watched key that changed their name while the number of
// values stayed (a value renamed, or one deleted and another added between two looks), which the
// addition scan's counts cannot see. One pass per tick of Timer4; it only reports. Its state is
// the two rename lists of each slot.
#pragma once

#include "engine/addition_scan.h"
#include "engine/key_table.h"
#include "reporting/scan_host.h"

namespace vantorel {

// One pass over every slot in table order. Per slot: the names read now are compared by position
// (exact, case-sensitive) with those of the previous pass when both lists hold the same number of
// names (and the current one is not empty); at the first position where they differ, the name of
// the previous pass there is reported as renamed to the last name of the key, with that value's
// text (RenderValueText: strings as they are, integers and binary data as the addition entries
// show them, empty when the value went), through RenameEntry and the alarm. Only that first
// difference is reported. The names read become the previous list. A slot whose names cannot be
// read keeps its previous list and reports nothing. Never throws. A key that was not written since
// the previous pass (and a table that was not rebuilt) is not read: no name of it can have changed.
void RenamePass(KeyTable& table, ScanContext& ctx, ScanHost& host);

}  // namespace vantorel
