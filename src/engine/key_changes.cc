#include "engine/key_changes.h"

namespace vantorel {

void KeyChangeTracker::Begin(RegistryStore& store, uint64_t generation) {
  const bool same_table = known_ && generation == generation_;
  // The stamp first: a change that lands after it moves it again, so the next pass looks. Where
  // the stamp is the counter, the one look gives both.
  const bool one_look = store.StampIsCounter();
  uint64_t counter = 0;
  StoreStatus st = StoreStatus::Ok();
  if (one_look) st = store.KeysChangedSince(counter_, &counter, same_table ? &listed_ : nullptr);
  const uint64_t stamp = one_look ? counter : store.ChangeStamp();
  pending_generation_ = generation;
  pending_stamp_ = stamp;
  changed_.swap(retry_);
  retry_.clear();
  swept_.swap(sweep_);
  sweep_.clear();
  if (same_table && st.ok() && stamp == stamp_) {
    all_ = false;
    pending_known_ = true;
    pending_counter_ = counter_;
    return;
  }
  if (!one_look) {
    st = store.KeysChangedSince(counter_, &counter, same_table ? &listed_ : nullptr);
  }
  if (!st.ok() || (same_table && counter < counter_)) {
    // The store cannot say (or its counter went back, as a store replaced by another would):
    // read everything now and ask again from scratch next time.
    all_ = true;
    unexplained_ = false;
    pending_known_ = false;
    return;
  }
  if (same_table && counter == counter_) {
    // The store moved but no key's stamp did. A write under way does that for a moment: the first
    // write after a checkpoint starts the store's log afresh, which other connections see before
    // its commit moves any stamp. So the passes read only what they must and ask again; once no
    // key's stamp has moved for kUnexplainedGrace since, a writer put the stamps back to hide
    // what it wrote, and the pass reads everything. (Read at once, every key of a large table was
    // read again after nearly every checkpoint: 30 ms at 90 keys of 1,200 values, during which
    // the write that started the log afresh waited to be reported.)
    const auto now = std::chrono::steady_clock::now();
    if (!unexplained_) {
      unexplained_ = true;
      unexplained_since_ = now;
    }
    all_ = now - unexplained_since_ >= kUnexplainedGrace;
    if (all_) unexplained_ = false;
    pending_known_ = true;
    // Not taken as seen: the next pass still finds the store moved since this one.
    pending_stamp_ = all_ ? stamp : stamp_;
    pending_counter_ = counter;
    return;
  }
  unexplained_ = false;
  all_ = !same_table;
  pending_known_ = true;
  pending_counter_ = counter;
  if (same_table) changed_.insert(listed_.begin(), listed_.end());
}

bool KeyChangeTracker::Changed(KeyId key) const {
  if (all_) return true;
  return key != 0 && (changed_.count(key) != 0 || swept_.count(key) != 0);
}

void KeyChangeTracker::Retry(KeyId key) { retry_.insert(key); }

void KeyChangeTracker::End() {
  quiet_ = !all_ && changed_.empty() && retry_.empty();
  known_ = pending_known_;
  stamp_ = pending_stamp_;
  counter_ = pending_counter_;
  generation_ = pending_generation_;
  changed_.clear();
  swept_.clear();
  // A pass that read everything but could not read some key must not be trusted for it: the
  // retries carry over; a key 0 retry would mean nothing and is dropped.
  retry_.erase(0);
}

}  // namespace vantorel
