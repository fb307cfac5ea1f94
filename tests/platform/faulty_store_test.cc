// The fault-injecting store that the fault tests rely on: it fails what it is told, as often as it
// is told, and a failed call leaves the store behind it untouched.
#include "support/faulty_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/posix/sqlite_registry_store.h"
#include "support/registry_helpers.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

// Sets up a SQLite store in a temporary folder, with one key holding the value Keep, which the
// tests then wrap in a FaultyStore of their own. Calls under test go through the wrapper, while
// the stored names are mostly read straight from inner_, so that an armed fault or a counter does
// not disturb the check. Faults are armed with FailNext for a number of calls or with FailAlways
// until Heal.
class FaultyStoreTest : public ::testing::Test {
 protected:
  FaultyStoreTest() {
    StoreStatus st;
    inner_ = SqliteRegistryStore::Open(dir_.File("registry.db"), &st);
    EXPECT_TRUE(st.ok()) << st.message;
    key_ = MakeKey(*inner_, Root::kLocalMachine, "Software\\Run");
    SetString(*inner_, key_, "Keep", "1");
  }

  // Declared before inner_ and so destroyed after it: the folder object outlives the open
  // database.
  TempDir dir_;
  std::unique_ptr<RegistryStore> inner_;
  KeyId key_ = 0;
};

// Pairs an operation with a call that triggers it, so that one loop can run them all against any
// store.
struct OpCase {
  StoreOp op;
  std::function<StoreStatus(RegistryStore&, KeyId)> call;
};

TEST_F(FaultyStoreTest, EachFailedOperationAnswersItsFaultAndChangesNothing) {
  const std::vector<OpCase> cases = {
      {StoreOp::kFindKey,
       [](RegistryStore& s, KeyId) {
         KeyId id;
         return s.FindKey(RootKeyId(Root::kLocalMachine), "Software\\Run", &id);
       }},
      {StoreOp::kCreateKey,
       [](RegistryStore& s, KeyId k) {
         KeyId id;
         return s.CreateKey(k, "New", &id);
       }},
      {StoreOp::kDeleteKey, [](RegistryStore& s, KeyId k) { return s.DeleteKey(k); }},
      {StoreOp::kListValueNames,
       [](RegistryStore& s, KeyId k) {
         std::vector<std::string> names;
         StoreStatus st = s.ListValueNames(k, &names);
         // The list starts empty, so a failed call must not have put any names in it.
         EXPECT_TRUE(st.ok() || names.empty());
         return st;
       }},
      {StoreOp::kGetValue,
       [](RegistryStore& s, KeyId k) {
         RegValue v;
         return s.GetValue(k, "Keep", &v);
       }},
      {StoreOp::kSetValue,
       [](RegistryStore& s, KeyId k) { return s.SetValue(k, "Keep", kRegSz, "2"); }},
      {StoreOp::kDeleteValue, [](RegistryStore& s, KeyId k) { return s.DeleteValue(k, "Keep"); }},
      {StoreOp::kRenameValue,
       [](RegistryStore& s, KeyId k) { return s.RenameValue(k, "Keep", "Other"); }},
  };
  // Two faults share a code: a full disk is answered as kIo, just like a plain I/O fault, so the
  // code alone does not tell them apart.
  const std::vector<std::pair<StoreFault, StoreCode>> faults = {
      {StoreFault::kBusy, StoreCode::kBusy},       {StoreFault::kIo, StoreCode::kIo},
      {StoreFault::kDiskFull, StoreCode::kIo},     {StoreFault::kKeyDeleted, StoreCode::kNotFound},
      {StoreFault::kDamaged, StoreCode::kDamaged},
  };
  for (const OpCase& c : cases) {
    for (const auto& [fault, code] : faults) {
      SCOPED_TRACE(std::string(StoreOpName(c.op)) + ": " + FaultyStore::StatusOf(fault).message);
      // The second call of the round before really ran and may have deleted the key, renamed Keep
      // or added a subkey, so the key is built anew and its id taken again.
      inner_->DeleteKey(key_);
      key_ = MakeKey(*inner_, Root::kLocalMachine, "Software\\Run");
      SetString(*inner_, key_, "Keep", "1");
      FaultyStore faulty(*inner_);
      faulty.FailNext(c.op, fault);
      StoreStatus st = c.call(faulty, key_);
      EXPECT_EQ(st.code, code);
      EXPECT_FALSE(st.message.empty());
      EXPECT_EQ(faulty.failed(), 1);
      EXPECT_EQ(ValueNames(*inner_, key_), std::vector<std::string>{"Keep"});
      EXPECT_EQ(SubkeyNames(*inner_, key_), std::vector<std::string>{});
      // The next call of the same operation goes through again.
      EXPECT_TRUE(c.call(faulty, key_).ok());
      EXPECT_EQ(faulty.failed(), 1);
      // Failed calls count as well: one failed and one passed make 2, while failed() stays at 1.
      EXPECT_EQ(faulty.calls(c.op), 2);
    }
  }
}

TEST_F(FaultyStoreTest, CountsCallsAndFailsTheNextNOrAllUntilHealed) {
  FaultyStore faulty(*inner_);
  std::vector<std::string> names;
  faulty.FailNext(StoreOp::kListValueNames, StoreFault::kIo, 2);
  EXPECT_FALSE(faulty.ListValueNames(key_, &names).ok());
  EXPECT_FALSE(faulty.ListValueNames(key_, &names).ok());
  EXPECT_TRUE(faulty.ListValueNames(key_, &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"Keep"});

  faulty.FailAlways(StoreOp::kAny, StoreFault::kDamaged);
  // An answer without a status has to show the fault as false, although the key is there.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(faulty.KeyAlive(key_));
  EXPECT_FALSE(faulty.IsWritable(key_));
  faulty.Heal();
  EXPECT_TRUE(faulty.KeyAlive(key_));
  EXPECT_EQ(faulty.calls(StoreOp::kListValueNames), 3);
  EXPECT_EQ(faulty.calls(StoreOp::kKeyAlive), 6);
  // Three list calls, six KeyAlive and one IsWritable make 10. Of these, two list calls, five
  // KeyAlive and the IsWritable failed, which makes 8.
  EXPECT_EQ(faulty.calls(StoreOp::kAny), 10);
  EXPECT_EQ(faulty.failed(), 8);
}

TEST_F(FaultyStoreTest, AFailedCommitDiscardsTheBatch) {
  FaultyStore faulty(*inner_);
  ASSERT_TRUE(faulty.Begin().ok());
  // The length is given because the data holds its closing zero byte, which a plain literal would
  // lose.
  ASSERT_TRUE(faulty.SetValue(key_, "InBatch", kRegSz, std::string("x\0", 2)).ok());
  faulty.FailNext(StoreOp::kCommit, StoreFault::kDiskFull);
  EXPECT_EQ(faulty.Commit().code, StoreCode::kIo);
  // Read from inner_, this shows that InBatch is gone from the store itself and that the earlier
  // Keep survived.
  EXPECT_EQ(ValueNames(*inner_, key_), std::vector<std::string>{"Keep"});
  // The connection is usable again: a new batch commits.
  ASSERT_TRUE(faulty.Begin().ok());
  ASSERT_TRUE(faulty.SetValue(key_, "Later", kRegSz, std::string("y\0", 2)).ok());
  EXPECT_TRUE(faulty.Commit().ok());
  EXPECT_EQ(ValueNames(*inner_, key_), (std::vector<std::string>{"Keep", "Later"}));
}

TEST_F(FaultyStoreTest, AStampThatCannotBeReadCountsAsAChange) {
  FaultyStore faulty(*inner_);
  const uint64_t first = faulty.ChangeStamp();
  EXPECT_EQ(faulty.ChangeStamp(), first);
  faulty.FailNext(StoreOp::kChangeStamp, StoreFault::kIo);
  const uint64_t failed = faulty.ChangeStamp();
  EXPECT_NE(failed, first);
  // The stamp stays at its new value once reading works again, so a single failure counts as one
  // change, not two.
  EXPECT_EQ(faulty.ChangeStamp(), failed);
}

TEST_F(FaultyStoreTest, RunsTheHookBeforeEachCall) {
  FaultyStore faulty(*inner_);
  std::vector<std::string> seen;
  faulty.before_call = [&](StoreOp op) {
    seen.push_back(StoreOpName(op));
    // Written through inner_, so the hook does not set itself off again and seen holds one entry.
    // Reading "raced" below proves that the hook ran before the value was fetched.
    if (op == StoreOp::kGetValue) SetString(*inner_, key_, "Keep", "raced");
  };
  RegValue value;
  ASSERT_TRUE(faulty.GetValue(key_, "Keep", &value).ok());
  EXPECT_EQ(value.data, StringData("raced"));
  EXPECT_EQ(seen, std::vector<std::string>{"GetValue"});
}

}  // namespace
}  // namespace vantorel
