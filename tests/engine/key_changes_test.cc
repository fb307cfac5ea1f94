// Which keys a pass reads again, on a store whose change stamp is a number of its own (the
// stand-in's) and on one whose stamp is its per-key counter, both taken by one look (the real
// registry's): the second kind is looked at once a pass, and neither loses a write made before,
// during or after a pass.
#include "engine/key_changes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/posix/sqlite_registry_store.h"
#include "support/faulty_store.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

class CountingStore : public FaultyStore {
 public:
  CountingStore(RegistryStore& inner, bool stamp_is_counter)
      : FaultyStore(inner), stamp_is_counter_(stamp_is_counter) {}
  bool StampIsCounter() const override { return stamp_is_counter_; }
  uint64_t ChangeStamp() override {
    ++looks;
    if (!stamp_is_counter_) return FaultyStore::ChangeStamp();
    uint64_t counter = 0;
    FaultyStore::KeysChangedSince(0, &counter, nullptr);
    return counter;
  }
  StoreStatus KeysChangedSince(uint64_t since, uint64_t* counter,
                               std::vector<KeyId>* keys) override {
    ++looks;
    return FaultyStore::KeysChangedSince(since, counter, keys);
  }
  int looks = 0;

 private:
  bool stamp_is_counter_;
};

TEST(KeyChangeTrackerTest, EveryWriteIsReadOnceWithOneLookAPassWhereTheStampIsTheCounter) {
  for (const bool stamp_is_counter : {false, true}) {
    SCOPED_TRACE(stamp_is_counter ? "the stamp is the counter" : "a stamp of its own");
    TempDir dir;
    StoreStatus st;
    std::unique_ptr<RegistryStore> inner = SqliteRegistryStore::Open(dir.File("registry.db"), &st);
    ASSERT_TRUE(st.ok()) << st.message;
    KeyId a = 0, b = 0;
    ASSERT_TRUE(inner->CreateKey(RootKeyId(Root::kCurrentUser), "Software\\A", &a).ok());
    ASSERT_TRUE(inner->CreateKey(RootKeyId(Root::kCurrentUser), "Software\\B", &b).ok());
    CountingStore store(*inner, stamp_is_counter);
    KeyChangeTracker tracker;
    tracker.Begin(store, 1);
    EXPECT_TRUE(tracker.ReadsAll());
    tracker.End();

    store.looks = 0;
    tracker.Begin(store, 1);  // nothing written: one look on either kind
    EXPECT_FALSE(tracker.Changed(a));
    tracker.End();
    EXPECT_TRUE(tracker.quiet());
    EXPECT_EQ(store.looks, 1);

    ASSERT_TRUE(inner->SetValue(a, "x", kRegSz, "1").ok());
    store.looks = 0;
    tracker.Begin(store, 1);
    EXPECT_TRUE(tracker.Changed(a));
    EXPECT_FALSE(tracker.Changed(b));
    EXPECT_EQ(store.looks, stamp_is_counter ? 1 : 2);
    ASSERT_TRUE(inner->SetValue(b, "y", kRegSz, "2").ok());  // after the pass's look
    tracker.End();
    EXPECT_FALSE(tracker.quiet());

    tracker.Begin(store, 1);
    EXPECT_FALSE(tracker.Changed(a));
    EXPECT_TRUE(tracker.Changed(b));
    tracker.End();
    tracker.Begin(store, 1);
    EXPECT_FALSE(tracker.Changed(b));
    tracker.End();
    EXPECT_TRUE(tracker.quiet());
  }
}

}  // namespace
}  // namespace vantorel
