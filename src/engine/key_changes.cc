#include "engine/key_changes.h"

namespace vantorel {

void KeyChangeTracker::Begin(RegistryStore& store, uint64_t generation) {
  // The stamp first: a change that lands after it moves it again, so the next pass looks.
  const uint64_t stamp = store.ChangeStamp();
  pending_generation_ = generation;
  pending_stamp_ = stamp;
  changed_.swap(retry_);
  retry_.clear();
  swept_.swap(sweep_);
  sweep_.clear();
  const bool same_table = known_ && generation == generation_;
  if (same_table && stamp == stamp_) {
    all_ = false;
    pending_known_ = true;
    pending_counter_ = counter_;
    return;
  }
  uint64_t counter = 0;
  const StoreStatus st =
      store.KeysChangedSince(counter_, &counter, same_table ? &listed_ : nullptr);
  if (!st.ok() || (same_table && counter < counter_)) {
    // The store cannot say (or its counter went back, as a store replaced by another would):
    // read everything now and ask again from scratch next time.
    all_ = true;
    pending_known_ = false;
    return;
  }
  // The store was written (its stamp moved) but no key's stamp did: a writer put the stamps back
  // to hide what it wrote. Everything is read.
  all_ = !same_table || counter == counter_;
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
