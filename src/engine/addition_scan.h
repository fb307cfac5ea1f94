// The addition and deletion scan: one pass per tick of Timer1. For each slot it compares the counts
// of value names and subkey names with the snapshot of the previous pass, reports additions and
// deletions, records the added names for "Delete Last", deletes additions when "Block all addings"
// is checked, and ends the slot by taking the key's names as the new snapshot.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "engine/key_table.h"
#include "reporting/entries.h"
#include "reporting/scan_host.h"

namespace vantorel {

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
};

// One pass over every slot of the table. Never throws: a value that cannot be read as text is shown
// by its type's rendering, and every slot's snapshot is brought up to date.
void AdditionPass(KeyTable& table, ScanContext& ctx, ScanHost& host, const std::tm& now);

// "Delete Last": deletes from the latest-addition key the values that the latest addition run
// recorded. Never deletes the unnamed default value or a value that existed before that run.
void DeleteLast(KeyTable& table, ScanContext& ctx);

}  // namespace vantorel
