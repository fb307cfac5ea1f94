// The registry store's promises: case rules, enumeration order, key identity, read-only subtrees,
// limits, exact types and bytes, the change stamp, batches, busy and broken databases, and two
// processes writing at once.
#include "platform/posix/sqlite_registry_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Root ids are the same in every store, so this one constant works for stores on different files
// and in a forked child.
const KeyId kHkcu = RootKeyId(Root::kCurrentUser);

// A failed open marks the test as failed but does not stop it: EXPECT is used because ASSERT
// cannot stand in a function that returns a value. The caller still gets whatever Open returned.
std::unique_ptr<RegistryStore> OpenOrDie(const std::string& path) {
  StoreStatus status;
  auto store = SqliteRegistryStore::Open(path, &status);
  EXPECT_TRUE(status.ok()) << status.message;
  return store;
}

// Everything below `id` as text (names, types, data, read-only marks), to show that a refused
// operation changed nothing.
std::string Dump(RegistryStore& store, KeyId id, const std::string& indent = "") {
  // Values come before subkeys, both in the order in which the store lists them, so a change of
  // order shows up in a comparison just as a change of data does.
  std::string out;
  std::vector<RegValue> values;
  store.ListValues(id, &values);
  for (const RegValue& v : values) {
    out += indent + "'" + v.name + "' " + std::to_string(v.type) + " [" + v.data + "]\n";
  }
  std::vector<std::string> subkeys;
  store.ListSubkeys(id, &subkeys);
  for (const std::string& name : subkeys) {
    // ListSubkeys gives names without ids, so the id needed for the mark and for going deeper is
    // looked up by name.
    KeyId child = 0;
    store.FindKey(id, name, &child);
    // A writable Parent with a locked Locked and Inner below gives "Parent", then "  Locked
    // (read-only)", then Locked's values and "    Inner (read-only)", two more spaces for each
    // level.
    out += indent + name + (store.IsWritable(child) ? "" : " (read-only)") + "\n";
    out += Dump(store, child, indent + "  ");
  }
  return out;
}

// The same listing as the fixture's SubkeyNames, for tests that work on a store of their own
// instead of store_.
std::vector<std::string> SubkeyNamesOf(RegistryStore& store, KeyId key) {
  std::vector<std::string> names;
  store.ListSubkeys(key, &names);
  return names;
}

// Gives each test its own folder and an open store in it, so that ids, order and marks start from
// nothing. A test that needs a second connection opens Path() again.
class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = OpenOrDie(Path()); }
  std::string Path() const { return dir_.File("registry.db"); }

  // Also serves as a lookup: for a path that exists it returns the id of the key that is there. It
  // expects success, so it cannot be used below a read-only key, where CreateKey is refused even
  // for an existing key.
  KeyId Create(const std::string& path, KeyId parent = kHkcu) {
    KeyId id = 0;
    StoreStatus st = store_->CreateKey(parent, path, &id);
    EXPECT_TRUE(st.ok()) << path << ": " << st.message;
    return id;
  }
  // Makes the value or rewrites the one that has this name in any case. The default data is for
  // tests in which the name alone matters.
  void Set(KeyId key, const std::string& name, const std::string& data = "x",
           uint32_t type = kRegSz) {
    StoreStatus st = store_->SetValue(key, name, type, data);
    EXPECT_TRUE(st.ok()) << name << ": " << st.message;
  }
  // The status is dropped here, so a test that must tell a key without values from a deleted key
  // calls ListValueNames itself.
  std::vector<std::string> ValueNames(KeyId key) {
    std::vector<std::string> names;
    store_->ListValueNames(key, &names);
    return names;
  }
  std::vector<std::string> SubkeyNames(KeyId key) {
    std::vector<std::string> names;
    store_->ListSubkeys(key, &names);
    return names;
  }

  TempDir dir_;
  // Declared after dir_ and so destroyed before it: the connection is closed while the folder
  // object still exists.
  std::unique_ptr<RegistryStore> store_;
};

// Each step works on the list the step before left: a b c, then b c a after "a" is deleted and
// made again, then c a b2 after the rename.
TEST_F(RegistryStoreTest, ValuesEnumerateInCreationOrder) {
  KeyId key = Create("Order");
  Set(key, "a");
  Set(key, "b");
  Set(key, "c");
  EXPECT_THAT(ValueNames(key), ElementsAre("a", "b", "c"));

  Set(key, "B", "rewritten");  // a rewrite keeps its place, and its name as created
  EXPECT_THAT(ValueNames(key), ElementsAre("a", "b", "c"));

  ASSERT_TRUE(store_->DeleteValue(key, "a").ok());
  Set(key, "a");  // deleted and created again: last
  EXPECT_THAT(ValueNames(key), ElementsAre("b", "c", "a"));

  ASSERT_TRUE(store_->RenameValue(key, "b", "b2").ok());  // renamed: last
  EXPECT_THAT(ValueNames(key), ElementsAre("c", "a", "b2"));

  // The full listing must keep the same order as the list of names. The data "rewritten" was
  // stored under "B", so this also shows that a rewrite in another case reached "b" and that the
  // rename took the data along.
  std::vector<RegValue> values;
  ASSERT_TRUE(store_->ListValues(key, &values).ok());
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[2].name, "b2");
  EXPECT_EQ(values[2].data, "rewritten");
}

TEST_F(RegistryStoreTest, SubkeysEnumerateInUpperCasedNameOrder) {
  // The inner Create makes "Sorted" on the first pass and finds it on the other four. The names
  // are made in an order that differs from the expected one, so creation order cannot pass for
  // sorting. Sorted by plain bytes they would come as A, Z, _x, a1, b.
  for (const char* name : {"b", "_x", "Z", "a1", "A"}) Create(name, Create("Sorted"));
  // Upper-cased, '_' (0x5F) sorts after 'Z' but before the lower-case letters it would otherwise
  // precede.
  EXPECT_THAT(SubkeyNames(Create("Sorted")), ElementsAre("A", "a1", "b", "Z", "_x"));
}

TEST_F(RegistryStoreTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  KeyId app = Create("Software\\MyApp");
  KeyId found = 0;
  ASSERT_TRUE(store_->FindKey(kHkcu, "SOFTWARE\\myapp", &found).ok());
  EXPECT_EQ(found, app);
  // Starts as true, so the check below passes only if the store itself writes false for a key it
  // merely found.
  bool created = true;
  KeyId again = 0;
  ASSERT_TRUE(store_->CreateKey(kHkcu, "software\\MYAPP", &again, &created).ok());
  EXPECT_EQ(again, app);
  EXPECT_FALSE(created);
  // The creation as "MYAPP" above neither added a second subkey nor changed the spelling of the
  // first.
  EXPECT_THAT(SubkeyNames(Create("Software")), ElementsAre("MyApp"));

  Set(app, "Path", "one");
  // Differs from "Path" in case only, so it replaces the data and leaves one value, under the name
  // it was created with.
  Set(app, "PATH", "two");
  EXPECT_THAT(ValueNames(app), ElementsAre("Path"));
  RegValue value;
  ASSERT_TRUE(store_->GetValue(app, "path", &value).ok());
  EXPECT_EQ(value.name, "Path");
  EXPECT_EQ(value.data, "two");

  // A change of case only is a rename, not a clash.
  ASSERT_TRUE(store_->RenameValue(app, "path", "pATH").ok());
  EXPECT_THAT(ValueNames(app), ElementsAre("pATH"));

  // The path is given without the root's name and in the spelling used at creation, whatever case
  // the lookups used.
  Root root;
  std::string path;
  ASSERT_TRUE(store_->KeyPath(app, &root, &path).ok());
  EXPECT_EQ(root, Root::kCurrentUser);
  EXPECT_EQ(path, "Software\\MyApp");
}

TEST_F(RegistryStoreTest, EmptyPathComponentsAreIgnored) {
  // The leading, doubled and trailing separators make empty parts; what remains is "a" and "b", so
  // this is the key that the plain path finds below.
  KeyId key = Create("\\a\\\\b\\");
  KeyId found = 0;
  ASSERT_TRUE(store_->FindKey(kHkcu, "a\\b", &found).ok());
  EXPECT_EQ(found, key);
  // A path of separators alone has no parts left, so it names the key the search starts from.
  ASSERT_TRUE(store_->FindKey(key, "\\\\", &found).ok());
  EXPECT_EQ(found, key);
  EXPECT_THAT(SubkeyNames(Create("a")), ElementsAre("b"));
}

TEST_F(RegistryStoreTest, DefaultValueIsTheValueWithTheEmptyName) {
  KeyId empty = Create("Empty");
  KeyId key = Create("WithDefault");
  Set(key, "", "default");
  EXPECT_THAT(ValueNames(key), ElementsAre(""));
  EXPECT_THAT(ValueNames(empty), IsEmpty());
  RegValue value;
  ASSERT_TRUE(store_->GetValue(key, "", &value).ok());
  EXPECT_EQ(value.data, "default");
  // A key whose default value was not set answers "not found", which callers can tell from a
  // default value that is set but empty.
  EXPECT_EQ(store_->GetValue(empty, "", &value).code, StoreCode::kNotFound);
}

TEST_F(RegistryStoreTest, RootsHaveFixedIdsAndCannotBeDeleted) {
  // The cast relies on the roots being numbered from 0 to kRootCount - 1 without gaps.
  for (int i = 0; i < kRootCount; ++i) {
    Root root = static_cast<Root>(i);
    Root found;
    // Filled beforehand, so the empty path expected below must have been written by KeyPath.
    std::string path = "x";
    ASSERT_TRUE(store_->KeyPath(RootKeyId(root), &found, &path).ok());
    EXPECT_EQ(found, root);
    EXPECT_EQ(path, "");
    EXPECT_EQ(store_->DeleteKey(RootKeyId(root)).code, StoreCode::kAccessDenied);
    EXPECT_TRUE(store_->KeyAlive(RootKeyId(root)));
  }
  EXPECT_STREQ(RootFullName(Root::kLocalMachine), "HKEY_LOCAL_MACHINE");
}

// An id held by a caller outlives its key. The test checks that such an id is refused by reads and
// writes alike and does not come to mean another key later.
TEST_F(RegistryStoreTest, DeletedKeyHandleListsAndReadsNothing) {
  KeyId top = Create("Top");
  KeyId child = Create("Top\\Child");
  KeyId grandchild = Create("Top\\Child\\Deep");
  KeyId sibling = Create("Sibling");
  Set(child, "v", "old");
  Set(grandchild, "w");
  Set(sibling, "s");

  // One delete takes the two levels below as well; the loop then treats the ids of all three keys
  // the same way.
  ASSERT_TRUE(store_->DeleteKey(top).ok());
  for (KeyId dead : {top, child, grandchild}) {
    EXPECT_FALSE(store_->KeyAlive(dead));
    EXPECT_FALSE(store_->IsWritable(dead));
    // The list starts with an entry, so a refused call that left the caller's old names in place
    // would be caught.
    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(store_->ListValueNames(dead, &names).code, StoreCode::kNotFound);
    EXPECT_THAT(names, IsEmpty());
    names = {"stale"};
    EXPECT_EQ(store_->ListSubkeys(dead, &names).code, StoreCode::kNotFound);
    EXPECT_THAT(names, IsEmpty());
    RegValue value;
    EXPECT_EQ(store_->GetValue(dead, "v", &value).code, StoreCode::kNotFound);
    EXPECT_EQ(store_->SetValue(dead, "v", kRegSz, "x").code, StoreCode::kNotFound);
    KeyId id = 0;
    // A create below a deleted key must fail rather than bring the key back or leave a child
    // without a parent.
    EXPECT_EQ(store_->CreateKey(dead, "x", &id).code, StoreCode::kNotFound);
    EXPECT_EQ(store_->DeleteKey(dead).code, StoreCode::kNotFound);
  }
  // The delete stayed inside its subtree: the neighbouring key and its value are as they were.
  EXPECT_THAT(SubkeyNames(kHkcu), ElementsAre("Sibling"));
  EXPECT_THAT(ValueNames(sibling), ElementsAre("s"));

  // The same path again is a different, empty key; the old handle stays dead.
  KeyId new_child = Create("Top\\Child");
  EXPECT_NE(new_child, child);
  EXPECT_NE(new_child, top);
  EXPECT_THAT(ValueNames(new_child), IsEmpty());
  EXPECT_THAT(SubkeyNames(new_child), IsEmpty());
  EXPECT_FALSE(store_->KeyAlive(child));
  std::vector<std::string> names;
  EXPECT_EQ(store_->ListValueNames(child, &names).code, StoreCode::kNotFound);

  // Ids are not reused even when the newest key is the one deleted.
  KeyId newest = Create("Newest");
  ASSERT_TRUE(store_->DeleteKey(newest).ok());
  // SQLite's plain row ids continue from the largest id in use, so deleting the newest key would
  // free its id for the next one, and a held id would then point at an unrelated key. Hence the
  // new id must be greater, not just valid.
  EXPECT_GT(Create("Newest"), newest);
}

TEST_F(RegistryStoreTest, ReadOnlySubtreeRefusesEveryWriteAndChangesNothing) {
  KeyId parent = Create("Parent");
  KeyId locked = Create("Parent\\Locked");
  KeyId inner = Create("Parent\\Locked\\Inner");
  Set(locked, "v", "data");
  Set(inner, "w", "data");
  // The mark is set on one key, and the checks below show that it holds for what lies under it but
  // not for the parent above.
  ASSERT_TRUE(store_->SetReadOnly(locked, true).ok());
  EXPECT_TRUE(store_->IsWritable(parent));
  EXPECT_FALSE(store_->IsWritable(locked));
  EXPECT_FALSE(store_->IsWritable(inner));
  // Taken after the mark is set, so the read-only notes are part of what has to stay the same.
  const std::string before = Dump(*store_, kHkcu);

  KeyId id = 0;
  // The writes are kept as functions so that each runs inside the loop and is followed at once by
  // its own comparison with the dump.
  struct Case {
    const char* what;
    std::function<StoreStatus()> write;
  } cases[] = {
      {"set on the key", [&] { return store_->SetValue(locked, "new", kRegSz, "x"); }},
      {"rewrite below", [&] { return store_->SetValue(inner, "w", kRegSz, "other"); }},
      {"delete value", [&] { return store_->DeleteValue(inner, "w"); }},
      {"rename value", [&] { return store_->RenameValue(locked, "v", "v2"); }},
      {"create below", [&] { return store_->CreateKey(locked, "New", &id); }},
      {"create deeper", [&] { return store_->CreateKey(parent, "Locked\\Inner\\A\\B", &id); }},
      {"open existing to write", [&] { return store_->CreateKey(parent, "Locked", &id); }},
      {"delete the key", [&] { return store_->DeleteKey(locked); }},
      {"delete below", [&] { return store_->DeleteKey(inner); }},
      {"delete its parent", [&] { return store_->DeleteKey(parent); }},
  };
  // Two refusals are easy to lose in a change: opening an existing locked key with CreateKey
  // counts as a write although it would make nothing, and deleting the writable parent is refused
  // because the locked key would go with it.
  for (const Case& c : cases) {
    StoreStatus st = c.write();
    EXPECT_EQ(st.code, StoreCode::kAccessDenied) << c.what;
    EXPECT_THAT(st.message, HasSubstr("read-only")) << c.what;
    EXPECT_EQ(Dump(*store_, kHkcu), before) << c.what;
  }

  // Still found and read.
  KeyId found = 0;
  ASSERT_TRUE(store_->FindKey(kHkcu, "parent\\locked\\inner", &found).ok());
  EXPECT_EQ(found, inner);
  EXPECT_THAT(ValueNames(inner), ElementsAre("w"));

  // With the mark gone, a rewrite and the delete of the parent that were refused above succeed, so
  // the mark was their only obstacle.
  ASSERT_TRUE(store_->SetReadOnly(locked, false).ok());
  EXPECT_TRUE(store_->IsWritable(inner));
  EXPECT_TRUE(store_->SetValue(inner, "w", kRegSz, "other").ok());
  EXPECT_TRUE(store_->DeleteKey(parent).ok());
}

TEST_F(RegistryStoreTest, LimitsAreRefusedWithAClearErrorAndChangeNothing) {
  KeyId key = Create("Limits");
  // The value that the case "rename to 16384" tries to rename; without it that case could fail for
  // a missing value instead of the long name.
  Set(key, "existing");
  std::string deep;
  // Adds 510 parts "d\"; the last "d" in the next line makes 511 keys below "Deep".
  for (size_t i = 0; i < kMaxKeyDepth - 2; ++i) deep += "d\\";
  KeyId deepest = Create(deep + "d", Create("Deep"));  // depth 1 + 511 = 512: allowed
  const std::string key_255(255, 'k'), key_256(256, 'k');
  const std::string value_16383(16383, 'v'), value_16384(16384, 'v');
  // Limits count UTF-16 units, as the registry does: 255 Cyrillic letters are 510 bytes but a
  // name that fits; 128 emoji are 256 units.
  std::string cyrillic_255, emoji_128;
  for (int i = 0; i < 255; ++i) cyrillic_255 += "\xD0\x96";
  for (int i = 0; i < 128; ++i) emoji_128 += "\xF0\x9F\x98\x80";

  KeyId id = 0;
  // Each limit is tried on both sides where that is cheap: the largest name that fits must succeed
  // and the next one must be refused, so a limit that is off by one fails in one of the two cases.
  struct Case {
    const char* what;
    std::function<StoreStatus()> op;
    bool ok;
    const char* limit;  // the number the message names
    KeyId scope;        // where a refused operation would have left its trace
  } cases[] = {
      {"key name 255", [&] { return store_->CreateKey(key, key_255, &id); }, true, "", key},
      {"key name 256", [&] { return store_->CreateKey(key, key_256, &id); }, false, "255", key},
      {"long name deep in a path",
       [&] { return store_->CreateKey(key, "fresh\\" + key_256 + "\\x", &id); }, false, "255", key},
      {"find with name 256", [&] { return store_->FindKey(key, key_256, &id); }, false, "255", key},
      {"255 Cyrillic letters", [&] { return store_->CreateKey(key, cyrillic_255, &id); }, true, "",
       key},
      {"128 emoji", [&] { return store_->CreateKey(key, emoji_128, &id); }, false, "256", key},
      {"value name 16383", [&] { return store_->SetValue(key, value_16383, kRegSz, "x"); }, true,
       "", key},
      {"value name 16384", [&] { return store_->SetValue(key, value_16384, kRegSz, "x"); }, false,
       "16383", key},
      {"rename to 16384", [&] { return store_->RenameValue(key, "existing", value_16384); }, false,
       "16383", key},
      {"depth 513", [&] { return store_->CreateKey(deepest, "one\\more", &id); }, false, "512",
       deepest},
      {"depth 513 from the top",
       [&] {
         // The same limit reached with one path from the root: Deep is 1, the 510 parts and "d"
         // bring it to 512, and "e" would be 513. The depth must be counted from the root, not
         // from the key the call starts at.
         return store_->CreateKey(RootKeyId(Root::kCurrentUser), "Deep\\" + deep + "d\\e", &id);
       },
       false, "512", deepest},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, because the cases that succeed add keys and values to the same
    // scope.
    const std::string before = Dump(*store_, c.scope);
    StoreStatus st = c.op();
    if (c.ok) {
      EXPECT_TRUE(st.ok()) << c.what << ": " << st.message;
      continue;
    }
    // A search for a name that is too long gives this code too, not "not found".
    EXPECT_EQ(st.code, StoreCode::kInvalidName) << c.what;
    EXPECT_THAT(st.message, HasSubstr(c.limit)) << c.what;
    EXPECT_EQ(Dump(*store_, c.scope), before) << c.what;
  }
  KeyId found = 0;
  // "fresh" is a valid part that stands before the long one in its path. Its absence shows that a
  // path refused at a later part leaves no first half behind.
  EXPECT_EQ(store_->FindKey(key, "fresh", &found).code, StoreCode::kNotFound);
}

// Parent links written past the store with SQL: a loop, a chain that ends at a missing key, a key
// posing as a root. Every call that walks the ancestors ends, answers damage, and changes nothing.
TEST_F(RegistryStoreTest, ParentLinksThatLeadToNoRootAreDamageAndNeverWalkedForEver) {
  // The cases cover the ways a walk to the root can go wrong: it returns to a key it has passed,
  // it reaches an id with no row, or it stops at a key without a parent that is no root.
  struct Case {
    const char* what;
    std::string sql;  // $A and $B: the ids of HKCU\A and HKCU\A\B
  };
  const Case cases[] = {
      {"loop", "UPDATE keys SET parent = $B WHERE id = $A"},
      {"self loop", "UPDATE keys SET parent = $A WHERE id = $A"},
      {"missing parent", "UPDATE keys SET parent = 999999 WHERE id = $A"},
      {"false root", "UPDATE keys SET parent = NULL WHERE id = $A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("registry.db");
    // Each case has a store of its own, because the damage stays in the file and would spoil the
    // next case.
    std::unique_ptr<RegistryStore> store = OpenOrDie(path);
    KeyId a = 0, b = 0;
    ASSERT_TRUE(store->CreateKey(kHkcu, "A", &a).ok());
    // Makes B and C in one call, which leaves C's id in b; the FindKey that follows sets b to B,
    // the key the checks are about.
    ASSERT_TRUE(store->CreateKey(a, "B\\C", &b).ok());
    ASSERT_TRUE(store->FindKey(a, "B", &b).ok());
    ASSERT_TRUE(store->SetValue(b, "v", kRegSz, "x").ok());
    std::string sql = c.sql;
    // Writes the real ids into the statement. With ids 7 and 8 the loop case becomes "UPDATE keys
    // SET parent = 8 WHERE id = 7". The inner loop ends because a number put in contains no "$".
    for (auto [from, to] : {std::pair{"$A", a}, std::pair{"$B", b}}) {
      for (size_t at; (at = sql.find(from)) != std::string::npos;) {
        sql.replace(at, 2, std::to_string(to));
      }
    }
    // A second connection changes the row while the store stays open, so the store has to notice
    // links that were sound when it made the keys.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);

    // IsWritable can only say yes or no. With damaged parents it says no, the answer that stops a
    // write, and the reason is read from Damage().
    EXPECT_FALSE(store->IsWritable(b));
    EXPECT_EQ(store->Damage().code, StoreCode::kDamaged);
    EXPECT_THAT(store->Damage().message, HasSubstr("is damaged (the parents of key"));
    Root root;
    std::string key_path;
    EXPECT_EQ(store->KeyPath(b, &root, &key_path).code, StoreCode::kDamaged);
    EXPECT_EQ(store->DeleteKey(a).code, StoreCode::kDamaged);
    EXPECT_EQ(store->DeleteKey(b).code, StoreCode::kDamaged);
    EXPECT_EQ(store->SetValue(b, "w", kRegSz, "y").code, StoreCode::kDamaged);
    KeyId made = 0;
    // Both a new name and the existing "C" are refused: the ancestors are checked even when the
    // key is already there and nothing would be added.
    EXPECT_EQ(store->CreateKey(b, "New", &made).code, StoreCode::kDamaged);
    EXPECT_EQ(store->CreateKey(b, "C", &made).code, StoreCode::kDamaged);
    // Questions about the key's own rows need no walk to the root, so they are still answered and
    // the data can still be read.
    EXPECT_TRUE(store->KeyAlive(a));
    EXPECT_TRUE(store->KeyAlive(b));
    // Contains, not an exact list: in the loop case A's parent is B, so B lists A beside C.
    EXPECT_THAT(SubkeyNamesOf(*store, b), ::testing::Contains("C"));
    std::vector<std::string> values;
    ASSERT_TRUE(store->ListValueNames(b, &values).ok());
    EXPECT_THAT(values, ElementsAre("v"));
    sqlite3_close(db);
  }
}

TEST_F(RegistryStoreTest, AnyTypeAndEveryByteAreKept) {
  // The length is given because a string built from the literal alone would end at the first zero
  // byte and hold just "a".
  const std::string bytes("a\0b\0\0\x80\xff\r\n", 9);
  // The last two types do not fit in a signed 32-bit integer and must come back as the same
  // unsigned numbers. The first case has no data at all and must still be found as a value.
  struct Case {
    uint32_t type;
    std::string data;
  } cases[] = {
      {kRegNone, ""},
      {kRegSz, std::string("text\0", 5)},
      {kRegExpandSz, bytes},
      {kRegBinary, bytes},
      {kRegDword, std::string("\x01\0\0\0", 4)},
      {kRegDwordBigEndian, std::string("\0\0\0\x01", 4)},
      {kRegLink, bytes},
      {kRegMultiSz, std::string("a\0b\0\0", 5)},
      {kRegQword, std::string(8, '\0')},
      {12, bytes},
      {0x7fffffffu, bytes},
      {0x80000000u, bytes},
      {0xffffffffu, std::string(100000, '\xfe')},
  };
  KeyId key = Create("Types");
  for (size_t i = 0; i < std::size(cases); ++i) {
    Set(key, std::string(1, 'v').append(std::to_string(i)), cases[i].data, cases[i].type);
  }
  // Takes the store as a parameter because it runs twice: on the connection that wrote the values
  // and on one opened afterwards.
  auto check = [&](RegistryStore& store) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      RegValue value;
      ASSERT_TRUE(store.GetValue(key, std::string(1, 'v').append(std::to_string(i)), &value).ok());
      EXPECT_EQ(value.type, cases[i].type) << i;
      EXPECT_EQ(value.data, cases[i].data) << i;
    }
  };
  check(*store_);
  // Closes the writing connection first, so the second check can rest only on what is in the file.
  store_.reset();
  auto reopened = OpenOrDie(Path());
  check(*reopened);
}

TEST_F(RegistryStoreTest, RenameValueRefusesATakenNameAndAMissingValue) {
  KeyId key = Create("Rename");
  Set(key, "a", "1");
  Set(key, "b", "2");
  // "B" clashes with the existing "b" because names are compared without case. The message names
  // the one that was asked for.
  StoreStatus st = store_->RenameValue(key, "a", "B");
  EXPECT_EQ(st.code, StoreCode::kExists);
  EXPECT_THAT(st.message, HasSubstr("B"));
  EXPECT_EQ(store_->RenameValue(key, "missing", "c").code, StoreCode::kNotFound);
  EXPECT_EQ(store_->DeleteValue(key, "missing").code, StoreCode::kNotFound);
  EXPECT_THAT(ValueNames(key), ElementsAre("a", "b"));
}

TEST_F(RegistryStoreTest, ChangeStampMovesOnEveryChangeAndOnlyThen) {
  KeyId key = Create("Stamp");
  // A second connection to the same file stands in for another program; the stamp has to move for
  // its writes as well as for the store's own.
  auto other = OpenOrDie(Path());
  uint64_t stamp = store_->ChangeStamp();
  EXPECT_EQ(store_->ChangeStamp(), stamp);
  // Run only for their reads; the results are not needed.
  ValueNames(key);
  Dump(*store_, kHkcu);
  EXPECT_EQ(store_->ChangeStamp(), stamp) << "reads are no change";

  Set(key, "own");
  uint64_t after_own = store_->ChangeStamp();
  // Stamps are compared for being different, not greater: callers may rely on a change being
  // visible, not on a direction.
  EXPECT_NE(after_own, stamp);
  EXPECT_EQ(store_->ChangeStamp(), after_own);

  KeyId same = 0;
  ASSERT_TRUE(other->FindKey(kHkcu, "Stamp", &same).ok());
  ASSERT_TRUE(other->SetValue(same, "theirs", kRegSz, "x").ok());
  uint64_t after_theirs = store_->ChangeStamp();
  EXPECT_NE(after_theirs, after_own);
  EXPECT_EQ(store_->ChangeStamp(), after_theirs);

  // Inside a batch this connection already sees its writes, and a rollback takes them back.
  ASSERT_TRUE(store_->Begin().ok());
  Set(key, "batched");
  uint64_t in_batch = store_->ChangeStamp();
  EXPECT_NE(in_batch, after_theirs);
  store_->Rollback();
  // The stamp must move again on the rollback, or a caller that read inside the batch would go on
  // showing "batched". Nothing here requires it to return to the value it had before the batch.
  EXPECT_NE(store_->ChangeStamp(), in_batch);
  EXPECT_THAT(ValueNames(key), ElementsAre("own", "theirs"));
}

TEST_F(RegistryStoreTest, BatchesAreAllOrNothingAndNest) {
  KeyId key = Create("Batch");
  auto other = OpenOrDie(Path());

  ASSERT_TRUE(store_->Begin().ok());
  Set(key, "one");
  Set(key, "two");
  std::vector<std::string> seen;
  // The read succeeds while the batch is open: an unfinished batch hides its writes from other
  // connections but does not block their reading.
  ASSERT_TRUE(other->ListValueNames(key, &seen).ok());
  EXPECT_THAT(seen, IsEmpty()) << "another process sees none of an open batch";
  ASSERT_TRUE(store_->Commit().ok());
  ASSERT_TRUE(other->ListValueNames(key, &seen).ok());
  EXPECT_THAT(seen, ElementsAre("one", "two"));

  // An inner rollback discards only the inner batch.
  ASSERT_TRUE(store_->Begin().ok());
  Set(key, "outer");
  ASSERT_TRUE(store_->Begin().ok());
  Set(key, "inner");
  store_->Rollback();
  ASSERT_TRUE(store_->Commit().ok());
  EXPECT_THAT(ValueNames(key), ElementsAre("one", "two", "outer"));

  // An outer rollback discards everything, committed inner batches included.
  ASSERT_TRUE(store_->Begin().ok());
  // The commit of this inner batch only hands "gone" to the outer one; nothing is final until the
  // outermost batch commits.
  ASSERT_TRUE(store_->Begin().ok());
  Set(key, "gone");
  ASSERT_TRUE(store_->Commit().ok());
  store_->Rollback();
  EXPECT_THAT(ValueNames(key), ElementsAre("one", "two", "outer"));

  // A refused write inside a batch leaves the batch's other writes in place.
  ASSERT_TRUE(store_->Begin().ok());
  Set(key, "kept");
  // 20000 units are over the limit of 16383. The refusal concerns this one write, so the batch
  // stays open and "kept" can still be committed.
  EXPECT_EQ(store_->SetValue(key, std::string(20000, 'n'), kRegSz, "x").code,
            StoreCode::kInvalidName);
  ASSERT_TRUE(store_->Commit().ok());
  EXPECT_THAT(ValueNames(key), ElementsAre("one", "two", "outer", "kept"));

  // Every Begin above has had its Commit or Rollback, so no batch is open at this point.
  EXPECT_FALSE(store_->Commit().ok()) << "a commit without a batch is an error";
}

TEST_F(RegistryStoreTest, LockedStoreAnswersBusyAndReadersGoOn) {
  KeyId key = Create("Busy");
  Set(key, "before");
  auto other = OpenOrDie(Path());
  // The lock is held by this same thread, so waiting for it could not help: the answer has to come
  // at once.
  other->SetBusyTimeout(0);
  ASSERT_TRUE(store_->Begin().ok());
  // Leaves the batch with an uncommitted write, which keeps the other connection from writing
  // until the Commit below.
  Set(key, "pending");

  StoreStatus st = other->SetValue(key, "blocked", kRegSz, "x");
  EXPECT_EQ(st.code, StoreCode::kBusy);
  EXPECT_THAT(st.message, HasSubstr("locked"));
  EXPECT_THAT(st.message, HasSubstr(Path()));
  std::vector<std::string> names;
  // Reading goes on during the lock and gives the state before the batch, without "pending".
  EXPECT_TRUE(other->ListValueNames(key, &names).ok());
  EXPECT_THAT(names, ElementsAre("before"));

  ASSERT_TRUE(store_->Commit().ok());
  EXPECT_TRUE(other->SetValue(key, "after", kRegSz, "x").ok());
  // "blocked" is missing because a busy write is dropped, not queued: a caller that wants it has
  // to try again.
  EXPECT_THAT(ValueNames(key), ElementsAre("before", "pending", "after"));
}

TEST(RegistryStoreOpenTest, BrokenOrForeignFilesAreRefusedAndLeftAlone) {
  TempDir dir;
  const std::string garbage = dir.File("garbage.db");
  const std::string garbage_text(5000, 'G');
  std::ofstream(garbage, std::ios::binary) << garbage_text;

  // A sound SQLite database that belongs to something else, so the file opens as a database and
  // must be recognised by its contents.
  const std::string foreign = dir.File("foreign.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(text)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  // A sound store of a few pages, closed (so checkpointed), with one page in the middle overwritten
  // as a failing disk or a stray write would leave it: the header still reads well.
  const std::string damaged = dir.File("damaged.db");
  {
    auto store = OpenOrDie(damaged);
    KeyId key = 0;
    ASSERT_TRUE(store->CreateKey(kHkcu, "Software\\Full", &key).ok());
    // 200 values of 300 bytes are 60,000 bytes, more than fourteen pages of 4096, so the page
    // overwritten below lies well inside the file.
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(
          store->SetValue(key, "v" + std::to_string(i), kRegBinary, std::string(300, 'd')).ok());
    }
  }
  {
    // Opened for reading and writing together, because opening for output alone would empty the
    // file. The write covers bytes 16384 to 20479 and leaves the rest.
    std::fstream file(damaged, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(4096 * 4);
    file << std::string(4096, '\x5a');
  }
  std::ifstream damaged_in(damaged, std::ios::binary);
  // The bytes after the damage was done, to show at the end that the refused opens repaired and
  // rewrote nothing.
  const std::string damaged_bytes(std::istreambuf_iterator<char>(damaged_in), {});

  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {garbage, "not a database"},
      {damaged, "is damaged"},
      {foreign, "not a registry store"},
      {dir.path(), "cannot be opened"},  // a folder
      {dir.File("missing/registry.db"), "cannot be opened"},
  };
  for (const Case& c : cases) {
    StoreStatus status;
    auto store = SqliteRegistryStore::Open(c.path, &status);
    EXPECT_FALSE(status.ok()) << c.path;
    EXPECT_THAT(status.message, HasSubstr(c.path));
    EXPECT_THAT(status.message, HasSubstr(c.says));
    // A failed open still returns an object, so callers need no null check: its calls answer with
    // the code the open failed with, as the next checks show.
    ASSERT_NE(store, nullptr);
    KeyId id = 0;
    EXPECT_EQ(store->CreateKey(kHkcu, "x", &id).code, status.code);
    std::vector<std::string> names;
    EXPECT_EQ(store->ListSubkeys(kHkcu, &names).code, status.code);
  }
  StoreStatus status;
  // The loop compares codes only with each other; here the damaged file's code and the note that
  // it is kept are checked by name.
  SqliteRegistryStore::Open(damaged, &status);
  EXPECT_EQ(status.code, StoreCode::kDamaged);
  EXPECT_THAT(status.message, HasSubstr("kept as it is"));
  std::ifstream in(garbage, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage_text);
  std::ifstream damaged_again(damaged, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(damaged_again), {}), damaged_bytes);
}

// Two processes each write 5,000 values into one key, every value its own transaction. All 10,000
// must be there afterwards, whole, and each process's values in the order it wrote them. The
// writers end with _exit and never close their connections, as a crashed process would: what they
// committed must still be there.
TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kPerProcess = 5000;
  KeyId key = Create("Shared");
  store_.reset();  // no connection may cross fork()

  // For 'a' and 7 this gives "data of a7", a zero byte and "tail". Data cut at the zero byte would
  // lose the tail and fail the comparison below.
  auto data_of = [](char who, int i) {
    return std::string("data of ") + who + std::to_string(i) + std::string("\0tail", 5);
  };
  std::vector<pid_t> children;
  for (char who : {'a', 'b'}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child opens a connection of its own. The key's id came from the parent process and is
    // good here because ids are stored in the file.
    if (pid == 0) {
      StoreStatus status;
      auto store = SqliteRegistryStore::Open(Path(), &status);
      int failures = status.ok() ? 0 : 1;
      // Stops at the first failed write, so the exit status tells the parent of it instead of a
      // later success hiding it.
      for (int i = 0; i < kPerProcess && failures == 0; ++i) {
        std::string name = who + std::to_string(i);
        if (!store->SetValue(key, name, kRegBinary, data_of(who, i)).ok()) ++failures;
      }
      // Besides leaving the connection open, _exit keeps the child from running the rest of the
      // test and the fixture's destructors, which belong to the parent.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A writer that was killed by a signal has no exit status, so the way it ended is checked
    // before the code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }

  store_ = OpenOrDie(Path());
  std::vector<RegValue> values;
  ASSERT_TRUE(store_->ListValues(key, &values).ok());
  ASSERT_EQ(values.size(), 2u * kPerProcess);
  // The next number expected from each writer, 'a' at index 0 and 'b' at 1. The writers may mix in
  // any way: a0, b0, b1, a1 passes, while a1 before a0, or a gap, fails.
  int next[2] = {0, 0};
  for (const RegValue& v : values) {
    char who = v.name[0];
    ASSERT_TRUE(who == 'a' || who == 'b') << v.name;
    int& expected = next[who - 'a'];
    ASSERT_EQ(v.name, who + std::to_string(expected));
    ASSERT_EQ(v.data, data_of(who, expected));
    ASSERT_EQ(v.type, kRegBinary);
    ++expected;
  }
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

// The store's file deleted or replaced under an open connection: the connection notices, reopens
// what is at the path now, and never makes a store where there is none.
TEST(RegistryStoreFileTest, ADeletedOrReplacedFileIsNoticedAndReopenedButNeverCreated) {
  TempDir dir;
  const std::string path = dir.File("registry.db");
  auto store = OpenOrDie(path);
  KeyId old_key = 0;
  ASSERT_TRUE(store->CreateKey(kHkcu, "Software\\Old", &old_key).ok());
  EXPECT_TRUE(store->CheckFile().ok());
  // Builds a separate store with one key that tells it apart. Its connection closes when the
  // lambda returns, before the caller renames the file into place.
  auto replacement = [&](const std::string& name, const std::string& key) {
    const std::string other = dir.File(name);
    auto made = OpenOrDie(other);
    KeyId id = 0;
    EXPECT_TRUE(made->CreateKey(kHkcu, key, &id).ok());
    return other;
  };
  auto exists = [](const std::string& file) { return access(file.c_str(), F_OK) == 0; };

  // Deleted: said, and the reopen finds nothing and makes nothing.
  ASSERT_EQ(unlink(path.c_str()), 0);
  StoreStatus status = store->CheckFile();
  EXPECT_EQ(status.code, StoreCode::kNotFound);
  EXPECT_EQ(status.message, "The registry store '" + path + "' was deleted");
  const uint64_t stamp = store->ChangeStamp();
  status = store->Reopen();
  EXPECT_EQ(status.code, StoreCode::kNotFound);
  EXPECT_THAT(status.message, HasSubstr(path));
  EXPECT_FALSE(exists(path));
  KeyId id = 0;
  EXPECT_EQ(store->CreateKey(kHkcu, "Software\\New", &id).code, StoreCode::kNotFound);
  EXPECT_FALSE(exists(path)) << "a write after the loss made a store";
  // The failed reopen also moves the stamp, so a caller that watches it learns that what it read
  // before no longer holds.
  EXPECT_NE(store->ChangeStamp(), stamp);

  // Put back by another store: reopened, and it reads the new file.
  ASSERT_EQ(rename(replacement("first.db", "Software\\First").c_str(), path.c_str()), 0);
  ASSERT_TRUE(store->Reopen().ok());
  EXPECT_TRUE(store->CheckFile().ok());
  EXPECT_TRUE(store->FindKey(kHkcu, "Software\\First", &id).ok());
  // The old file's keys must not show through: nothing may be carried over from the connection
  // before the reopen.
  EXPECT_EQ(store->FindKey(kHkcu, "Software\\Old", &id).code, StoreCode::kNotFound);

  // Replaced by another store while open: said; the reopen reads the new one.
  ASSERT_EQ(rename(replacement("second.db", "Software\\Second").c_str(), path.c_str()), 0);
  status = store->CheckFile();
  // A replaced file has another code than a deleted one, so a caller can tell them apart without
  // reading the message.
  EXPECT_EQ(status.code, StoreCode::kIo);
  EXPECT_EQ(status.message, "The registry store '" + path + "' was replaced by another file");
  ASSERT_TRUE(store->Reopen().ok());
  EXPECT_TRUE(store->FindKey(kHkcu, "Software\\Second", &id).ok());
  ASSERT_TRUE(store->SetValue(id, "written", kRegSz, std::string("x\0", 2)).ok());
  // A fresh connection to the path finds the key too, so the file there is still a sound store
  // after the write.
  EXPECT_TRUE(OpenOrDie(path)->FindKey(kHkcu, "Software\\Second", &id).ok());

  // Replaced by what is no store: refused, and the file is left as it is.
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } refused[] = {
      {"empty", "", "holds no registry store"},
      {"text", std::string(5000, 'G'), "not a database"},
  };
  // The empty file matters because SQLite takes one for a new database and would fill it at the
  // first write. The reopen must refuse it, and the byte comparison shows that it stays empty.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string other = dir.File(c.name);
    std::ofstream(other, std::ios::binary) << c.bytes;
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    EXPECT_FALSE(store->CheckFile().ok());
    status = store->Reopen();
    EXPECT_FALSE(status.ok());
    EXPECT_THAT(status.message, HasSubstr(c.says));
    // After a refused reopen the store does not fall back to the previous file: a key that was
    // found a moment ago now gives the reopen's error.
    EXPECT_EQ(store->FindKey(kHkcu, "Software\\Second", &id).code, status.code);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
  }
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

// A store of the layout before Unicode held Windows-1252 bytes as names and string data, and
// folded ASCII only. It is brought up to Unicode once, when it is opened: every name and every
// string converted, nothing else touched, two names that are one name now both kept.
TEST(RegistryStoreUpgradeTest, AWindows1252StoreIsConvertedOnceWhenOpened) {
  TempDir dir;
  const std::string path = dir.File("registry.db");
  KeyId key = 0;
  {
    auto store = OpenOrDie(path);
    ASSERT_TRUE(store->CreateKey(kHkcu, "Software\\Old", &key).ok());
    // Five values made in a known order, as rows to be overwritten. Their order is what lets the
    // checks below use values[0] to values[4].
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      ASSERT_TRUE(store->SetValue(key, name, kRegBinary, "x").ok());
    }
  }
  {  // Rewritten as the earlier build wrote it, with its version number.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    struct Old {
      const char* was;
      std::string name;
      uint32_t type;
      std::string data;
    } const old[] = {
        {"a", "Caf\xE9", kRegSz, std::string("\xE9\x80\xDF\0", 4)},  // é € ß
        {"b", "CAF\xC9", kRegSz, std::string("second\0", 7)},        // one name with Café now
        {"c",
         "Stra\xDF"
         "e",
         kRegMultiSz, std::string("\xE9\0\x80\0\0", 5)},
        {"d", "Bin\xE4r", kRegBinary, std::string("\xE9\x80", 2)},  // bytes stay bytes
        {"e", "Expand", kRegExpandSz, std::string("%P%\\\xDF\0", 6)},
    };
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "UPDATE reg_values SET name = ?1, name_upper = ?2, type = ?3, "
                                 "data = ?4 WHERE name = ?5",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    for (const Old& o : old) {
      // Folds ASCII letters only: "Caf\xE9" becomes "CAF\xE9" while "CAF\xC9" stays as it is. The
      // two differ in this column, which is how both could exist in one key of the old store.
      std::string upper = o.name;
      for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
      // Names are bound as blobs, since SQLite does not treat a text and a blob with the same
      // bytes as equal. SQLITE_STATIC makes no copy, so o and upper must live until the step is
      // done, which they do.
      sqlite3_bind_blob(stmt, 1, o.name.data(), static_cast<int>(o.name.size()), SQLITE_STATIC);
      sqlite3_bind_blob(stmt, 2, upper.data(), static_cast<int>(upper.size()), SQLITE_STATIC);
      sqlite3_bind_int(stmt, 3, static_cast<int>(o.type));
      sqlite3_bind_blob(stmt, 4, o.data.data(), static_cast<int>(o.data.size()), SQLITE_STATIC);
      sqlite3_bind_blob(stmt, 5, o.was, 1, SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
      // Exactly one row must change; a WHERE that matched nothing would still end with
      // SQLITE_DONE.
      ASSERT_EQ(sqlite3_changes(db), 1);
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    const std::string sql =
        "UPDATE keys SET name = x'4f6c64e9', name_upper = x'4f4c44e9' "
        "WHERE id = " +
        std::to_string(key) + "; PRAGMA user_version=2";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  for (int open = 0; open < 2; ++open) {  // the second open finds nothing left to convert
    SCOPED_TRACE(open == 0 ? "first open" : "second open");
    // A second conversion would show in the bytes: C3 A9, already the UTF-8 form of é, would be
    // taken for two Windows-1252 letters and doubled in length.
    auto store = OpenOrDie(path);
    KeyId found = 0;
    // Finds the key only if its name was converted and its folded form was rebuilt, since the
    // search has the accented letter in upper case and the stored name in lower case.
    ASSERT_TRUE(store->FindKey(kHkcu, "software\\OLD\xC3\x89", &found).ok());  // OLDÉ
    EXPECT_EQ(found, key);
    Root root;
    std::string key_path;
    ASSERT_TRUE(store->KeyPath(key, &root, &key_path).ok());
    EXPECT_EQ(key_path, "Software\\Old\xC3\xA9");
    std::vector<RegValue> values;
    ASSERT_TRUE(store->ListValues(key, &values).ok());
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0].name, "Caf\xC3\xA9");
    // The three bytes become two, three and two bytes of UTF-8. 80 is the euro sign in
    // Windows-1252, so a conversion that took the bytes for Latin-1 would fail here.
    EXPECT_EQ(values[0].data, StringData("\xC3\xA9\xE2\x82\xAC\xC3\x9F"));
    // Under Unicode folding this name equals the one before it, so the later value gets " (2)" and
    // keeps its data.
    EXPECT_EQ(values[1].name, "CAF\xC3\x89 (2)");
    EXPECT_EQ(values[1].data, StringData("second"));
    // The literal is split because an "e" right after \x9F would be read as another hex digit.
    EXPECT_EQ(values[2].name,
              "Stra\xC3\x9F"
              "e");
    EXPECT_EQ(values[2].data, MultiStringData({"\xC3\xA9", "\xE2\x82\xAC"}));
    EXPECT_EQ(values[3].name, "Bin\xC3\xA4r");
    // The value's name was converted but its binary data was not: the same two bytes as before.
    EXPECT_EQ(values[3].data, "\xE9\x80");
    EXPECT_EQ(values[4].data, StringData("%P%\\\xC3\x9F"));
    RegValue value;
    EXPECT_TRUE(store->GetValue(key, "CAF\xC3\x89", &value).ok());  // Unicode folding now
    // The plain name belongs to the first of the two values, so a program that asks for it gets
    // the earlier one.
    EXPECT_EQ(value.name, "Caf\xC3\xA9");
    // ß is not folded to "SS", so this is a different name.
    EXPECT_TRUE(store->GetValue(key, "STRASSE", &value).code == StoreCode::kNotFound);
  }
}

// The value listing is read from an index of (key, order, name). A store made before it has an
// index of (key, order) only, and one that a writer changed by hand may have neither: each lists
// the same names in the same order, and a writable open leaves the listing's index in place.
TEST(RegistryStoreUpgradeTest, TheListingsIndexIsAddedWhereMissingAndTheOrderKept) {
  const struct {
    const char* name;
    const char* indexes;  // what the store is given in place of the listing's index
  } cases[] = {
      {"made before the listing's index",
       "CREATE INDEX values_in_order ON reg_values(key_id, seq)"},
      {"no index of the order at all", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("registry.db");
    KeyId key = 0;
    {
      auto store = OpenOrDie(path);
      ASSERT_TRUE(store->CreateKey(kHkcu, "Software\\Run", &key).ok());
      // Not in alphabetical order, so a listing that came out sorted by name would differ from the
      // order of creation.
      for (const char* name : {"z", "a", "m"}) {
        ASSERT_TRUE(store->SetValue(key, name, kRegSz, "x").ok());
      }
    }
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      // Takes the listing's index away from a store that has just been made with it, then adds the
      // older index in the first case and nothing in the second.
      const std::string sql = std::string("DROP INDEX values_listing; ") + c.indexes;
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    {
      auto store = OpenOrDie(path);
      std::vector<std::string> names;
      ASSERT_TRUE(store->ListValueNames(key, &names).ok());
      EXPECT_THAT(names, ElementsAre("z", "a", "m"));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string plan;
    // Asks SQLite how it would run the query, without running it, so key_id = 1 need not exist.
    // The callback gets one row for each step of the plan, with the description in the last
    // column.
    sqlite3_exec(
        db, "EXPLAIN QUERY PLAN SELECT name FROM reg_values WHERE key_id = 1 ORDER BY seq",
        [](void* out, int columns, char** text, char**) {
          *static_cast<std::string*>(out) += text[columns - 1] + std::string("; ");
          // Any other result would make sqlite3_exec stop after this row.
          return 0;
        },
        &plan, nullptr);
    sqlite3_close(db);
    // "COVERING" means that the names come from the index alone, without a visit to the table.
    // That needs the name in the index, which the older index of key and order lacks.
    EXPECT_THAT(plan, ::testing::HasSubstr("COVERING INDEX values_listing")) << plan;
  }
}

}  // namespace
}  // namespace vantorel
