// Which watched keys a scan must read again at its next pass: those written since its previous
// pass, by this program or another process, as the store's per-key change stamps tell. Each scan
// keeps one tracker for the whole run. The tracker speaks for the store only: a scan that skips a
// key must itself account for every other input of its pass (its timers, files, switches).
#pragma once

#include <chrono>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/registry_store.h"

namespace vantorel {

class KeyChangeTracker {
 public:
  // How long the store may seem moved while no key's stamp moves before a pass reads every key:
  // longer than a write of a few values takes from its first page in the store's log to its
  // commit (a longer one costs one pass that reads everything).
  static constexpr std::chrono::milliseconds kUnexplainedGrace{50};

  // Starts a pass. `generation` names the table the scan walks (KeyTable::build_generation()); a
  // new one means every key must be read. Reads nothing but the store's change stamp while
  // nothing at all changed.
  void Begin(RegistryStore& store, uint64_t generation);

  // During a pass: true when `key` must be read because it may differ from what the previous
  // pass read. Always true in a pass that reads everything (the first one, one after Forget() or
  // a new table, one after the store could not say what changed, and the first pass that finds
  // the store moved while no key's stamp did for kUnexplainedGrace). Key 0 (no key open) never
  // changes once read.
  bool Changed(KeyId key) const;
  // True when this pass reads every key.
  bool ReadsAll() const { return all_; }

  // The pass could not read `key` (or could not finish with it): it counts as changed at the next
  // pass as well.
  void Retry(KeyId key);
  // Between passes: the next pass reads `key` in full whatever the stamps say, without counting it
  // as a change (a pass that reads only such keys is still quiet). The slow sweep's step: the
  // stamps are only rows of the store, which a writer past its rules can put back.
  void Sweep(KeyId key) { sweep_.insert(key); }
  // During a pass: `key` is read only for the sweep (the store named no change of it).
  bool SweptOnly(KeyId key) const {
    return !all_ && swept_.count(key) != 0 && changed_.count(key) == 0;
  }

  // Between passes: the store was written since the latest pass began (one look at its change
  // stamp). False while no pass has told where the store stood.
  bool StoreMoved(RegistryStore& store) const { return known_ && store.ChangeStamp() != stamp_; }

  // Ends the pass: every key it did not Retry() is taken as seen as of Begin().
  void End();

  // The next pass reads every key (for measuring, and whenever a caller cannot account for some
  // input of its own).
  void Forget() { known_ = false; }

  // After End(): the pass found no key written anywhere in the store since the pass before and had
  // nothing to retry, so the store gave it nothing to do.
  bool quiet() const { return quiet_; }

 private:
  bool known_ = false;  // a pass ended and counter_ tells where it stood
  bool all_ = true;     // the current pass reads everything
  bool quiet_ = false;
  // Since when the passes find the store moved without any key's stamp moving (Begin()).
  bool unexplained_ = false;
  std::chrono::steady_clock::time_point unexplained_since_;
  uint64_t generation_ = 0;
  uint64_t stamp_ = 0;    // the store's change stamp at the latest Begin()
  uint64_t counter_ = 0;  // the per-key counter that the latest ended pass has seen
  // Set by Begin(), taken over by End().
  bool pending_known_ = false;
  uint64_t pending_stamp_ = 0;
  uint64_t pending_counter_ = 0;
  uint64_t pending_generation_ = 0;
  std::unordered_set<KeyId> changed_;  // this pass: changed since counter_, or to retry
  std::unordered_set<KeyId> retry_;    // to retry at the next pass
  std::unordered_set<KeyId> sweep_;    // to read at the next pass, see Sweep()
  std::unordered_set<KeyId> swept_;    // this pass: read in full for the sweep
  std::vector<KeyId> listed_;
};

}  // namespace vantorel
