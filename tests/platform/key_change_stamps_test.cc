// The store's per-key change stamps: every kind of write, by this connection or another, names the
// key whose listing it changes; nothing else is named; a store of the first layout gains them when
// it is opened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "platform/posix/sqlite_registry_store.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Runs writes against a SQLite-backed store and compares the key ids that KeysChangedSince reports
// with the ones each write should touch. The fixture opens one database file twice, so a write can
// go through either connection while the changes are read through the first. Since remembers the
// last counter, which makes each Take report only what came after the one before. The main test
// walks a table of writes and rebuilds a small key tree before each run; the others cover reads,
// refused and rolled back writes, and a database stripped back to its first layout.
const KeyId kHklm = RootKeyId(Root::kLocalMachine);

std::unique_ptr<RegistryStore> OpenOrDie(const std::string& path) {
  StoreStatus status;
  auto store = SqliteRegistryStore::Open(path, &status);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_TRUE(status.ok()) << status.message;
  return store;
}

// The keys changed since the counter of the previous call.
class Since {
 public:
  // Taking once from counter 0 uses up everything written so far, so the next Take reports only
  // writes made after construction.
  explicit Since(RegistryStore& store) : store_(store) { Take(); }
  std::vector<KeyId> Take() {
    std::vector<KeyId> keys;
    uint64_t counter = 0;
    EXPECT_TRUE(store_.KeysChangedSince(counter_, &counter, &keys).ok());
    // Equal is allowed: the counter need not move when nothing was written.
    EXPECT_GE(counter, counter_);
    counter_ = counter;
    return keys;
  }

 private:
  RegistryStore& store_;
  uint64_t counter_ = 0;
};

// The cases below reach into the fixture's keys, so its members are public.
class KeyChangeStampsTest : public ::testing::Test {
 public:
  KeyChangeStampsTest()
      : store_(OpenOrDie(dir_.File("registry.db"))), other_(OpenOrDie(dir_.File("registry.db"))) {
    Create(kHklm, "Watched", &watched_);
    Create(watched_, "Child", &child_);
    Create(kHklm, "Elsewhere", &elsewhere_);
    SetString(watched_, "A", "1");
    SetString(watched_, "B", "2");
  }
  void Create(KeyId parent, const std::string& path, KeyId* id) {
    ASSERT_TRUE(store_->CreateKey(parent, path, id).ok());
  }
  void SetString(KeyId key, const std::string& name, const std::string& text) {
    // The text is stored with its closing NUL, so "1" becomes two bytes, the same data as
    // std::string("1\0", 2) in the cases below.
    ASSERT_TRUE(store_->SetValue(key, name, kRegSz, text + std::string(1, '\0')).ok());
  }

  // Members are destroyed in reverse order, so both connections are closed before the folder
  // object goes.
  TempDir dir_;
  std::unique_ptr<RegistryStore> store_;
  std::unique_ptr<RegistryStore> other_;  // another process, as far as the store can tell
  KeyId watched_ = 0, child_ = 0, elsewhere_ = 0;
};

TEST_F(KeyChangeStampsTest, EveryWriteNamesTheKeysWhoseListingItChanges) {
  struct Case {
    const char* what;
    std::function<StoreStatus(RegistryStore&, KeyChangeStampsTest&)> write;
    // A function and not a fixed list, because the keys are made anew for every run and their ids
    // are known only then.
    std::function<std::vector<KeyId>(KeyChangeStampsTest&)> changed;
  };
  const std::vector<Case> cases = {
      {"a new value",
       [](RegistryStore& s, KeyChangeStampsTest& t) {
         return s.SetValue(t.watched_, "C", kRegDword, std::string(4, '\0'));
       },
       [](KeyChangeStampsTest& t) { return std::vector<KeyId>{t.watched_}; }},
      {"a value rewritten with other data",
       [](RegistryStore& s, KeyChangeStampsTest& t) {
         // The explicit length keeps the NUL; built from the literal alone, the string would end
         // before it.
         return s.SetValue(t.watched_, "A", kRegSz, std::string("9\0", 2));
       },
       [](KeyChangeStampsTest& t) { return std::vector<KeyId>{t.watched_}; }},
      {"a value rewritten with the same data",
       [](RegistryStore& s, KeyChangeStampsTest& t) {
         // These are the very bytes SetString stored for "A". The key is still expected, so a
         // stamp marks a write, not a difference in the data.
         return s.SetValue(t.watched_, "A", kRegSz, std::string("1\0", 2));
       },
       [](KeyChangeStampsTest& t) { return std::vector<KeyId>{t.watched_}; }},
      {"a value renamed",
       [](RegistryStore& s, KeyChangeStampsTest& t) { return s.RenameValue(t.watched_, "A", "Z"); },
       [](KeyChangeStampsTest& t) { return std::vector<KeyId>{t.watched_}; }},
      {"a value deleted",
       [](RegistryStore& s, KeyChangeStampsTest& t) { return s.DeleteValue(t.watched_, "B"); },
       [](KeyChangeStampsTest& t) { return std::vector<KeyId>{t.watched_}; }},
      {"a subkey created",
       [](RegistryStore& s, KeyChangeStampsTest& t) {
         KeyId id = 0;
         return s.CreateKey(t.watched_, "New", &id);
       },
       // The new key is listed too; the test does not know its id, so it is taken from the store.
       [](KeyChangeStampsTest& t) {
         KeyId id = 0;
         t.store_->FindKey(t.watched_, "New", &id);
         return std::vector<KeyId>{t.watched_, id};
       }},
      {"a subkey deleted",
       [](RegistryStore& s, KeyChangeStampsTest& t) { return s.DeleteKey(t.child_); },
       [](KeyChangeStampsTest& t) { return std::vector<KeyId>{t.watched_, t.child_}; }},
      {"the key itself deleted",
       [](RegistryStore& s, KeyChangeStampsTest& t) { return s.DeleteKey(t.watched_); },
       [](KeyChangeStampsTest& t) {
         // The whole subtree goes: the parent loses a subkey, and the deleted key and its child
         // are each named.
         return std::vector<KeyId>{kHklm, t.watched_, t.child_};
       }},
      {"the key marked read-only",
       [](RegistryStore& s, KeyChangeStampsTest& t) { return s.SetReadOnly(t.watched_, true); },
       [](KeyChangeStampsTest& t) { return std::vector<KeyId>{kHklm, t.watched_}; }},
      {"a batch over two keys",
       [](RegistryStore& s, KeyChangeStampsTest& t) {
         // Both writes become visible with the commit, and each key is expected once.
         s.Begin();
         s.SetValue(t.watched_, "A", kRegSz, std::string("x\0", 2));
         s.SetValue(t.elsewhere_, "E", kRegSz, std::string("y\0", 2));
         return s.Commit();
       },
       [](KeyChangeStampsTest& t) { return std::vector<KeyId>{t.watched_, t.elsewhere_}; }},
  };
  for (const Case& c : cases) {
    for (bool from_other : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (from_other ? ", by another connection" : ""));
      KeyChangeStampsTest& t = *this;
      // A fresh tree for every case, so that each write finds what it needs.
      store_->SetReadOnly(watched_, false);
      // The result is not checked, since the previous case may have deleted the key already; the
      // assertion below checks the state that matters. The mark left by the read-only case has to
      // be lifted first, as done just above.
      store_->DeleteKey(watched_);
      ASSERT_FALSE(store_->KeyAlive(watched_));
      Create(kHklm, "Watched", &watched_);
      Create(watched_, "Child", &child_);
      SetString(watched_, "A", "1");
      SetString(watched_, "B", "2");
      // Created after the rebuild, so the writes that made the fresh tree are not counted as part
      // of the case.
      Since since(*store_);
      EXPECT_THAT(since.Take(), IsEmpty()) << "nothing was written";
      const StoreStatus st = c.write(from_other ? *other_ : *store_, t);
      ASSERT_TRUE(st.ok()) << st.message;
      EXPECT_THAT(since.Take(), UnorderedElementsAreArray(c.changed(t)));
      EXPECT_THAT(since.Take(), IsEmpty()) << "a change is listed once";
    }
  }
}

TEST_F(KeyChangeStampsTest, ReadsAndRefusedWritesChangeNothing) {
  Since since(*store_);
  std::vector<RegValue> values;
  RegValue value;
  store_->ListValues(watched_, &values);
  store_->GetValue(watched_, "A", &value);
  ASSERT_TRUE(store_->SetReadOnly(elsewhere_, true).ok());
  // Marking the key read-only is itself a change; without this call it would turn up in the final
  // check.
  since.Take();
  // Refused because the key is read-only, while the next write fails because the value does not
  // exist. Both go through the other connection.
  EXPECT_FALSE(other_->SetValue(elsewhere_, "X", kRegSz, std::string("1\0", 2)).ok());
  EXPECT_FALSE(other_->DeleteValue(watched_, "missing").ok());
  store_->Begin();
  // Twelve bytes: the eleven characters of "rolled back" and the closing NUL.
  store_->SetValue(watched_, "A", kRegSz, std::string("rolled back\0", 12));
  store_->Rollback();
  EXPECT_THAT(since.Take(), IsEmpty());
}

TEST(KeyChangeStampsUpgradeTest, AStoreOfTheFirstLayoutGainsTheStampsWhenOpened) {
  TempDir dir;
  const std::string path = dir.File("registry.db");
  KeyId key = 0;
  {
    auto store = OpenOrDie(path);
    ASSERT_TRUE(store->CreateKey(kHklm, "Kept", &key).ok());
    ASSERT_TRUE(store->SetValue(key, "V", kRegSz, std::string("v\0", 2)).ok());
  }
  {  // Back to the first layout: no counter, no stamps, no triggers.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const char* sql :
         {"DROP TRIGGER value_added", "DROP TRIGGER value_changed", "DROP TRIGGER value_deleted",
          "DROP TRIGGER key_added", "DROP TRIGGER key_changed", "DROP TRIGGER key_deleted",
          "DROP TABLE key_changes", "DROP TABLE change_counter", "PRAGMA user_version=1"}) {
      ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // Closed before the store opens the file again, so the upgrade does not meet a second
    // connection.
    sqlite3_close(db);
  }
  auto store = OpenOrDie(path);
  RegValue value;
  ASSERT_TRUE(store->GetValue(key, "V", &value).ok()) << "the keys and values are kept";
  Since since(*store);
  ASSERT_TRUE(store->SetValue(key, "W", kRegSz, std::string("w\0", 2)).ok());
  // Only the write made after the upgrade is listed; the value "V" from before does not come up.
  EXPECT_THAT(since.Take(), UnorderedElementsAreArray({key}));
}

}  // namespace
}  // namespace vantorel
