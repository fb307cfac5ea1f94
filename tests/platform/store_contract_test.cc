// The promises every registry store keeps, run against the back end of the build: the SQLite store
// of the stand-in machine on Linux, the real registry (a private tree of it) on Windows. A promise
// the back end cannot keep is skipped with its reason (support/store_back_end.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/registry_store.h"
#include "support/registry_helpers.h"
#include "support/store_back_end.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

using Names = std::vector<std::string>;

// Fixture for the contract tests: each test gets its own temporary directory, a machine inside it
// and one key, Software\Contract under the local machine root, as its working ground. Tests reach
// the store through the machine, and open a second connection with Other() when a change has to
// come from another writer.
class StoreContractTest : public ::testing::Test {
 protected:
  // machine_ is built from a path inside dir_, and the body needs the finished machine to make the
  // key, so key_ is assigned here and not in the initializer list.
  StoreContractTest() : machine_(dir_.File("machine")) {
    key_ = MakeKey(store(), Root::kLocalMachine, "Software\\Contract");
  }
  RegistryStore& store() { return machine_.store(); }
  // A key below the test's own key, made when missing.
  KeyId Child(const std::string& path) {
    // Starts at 0 so that a failed call returns a defined id. The check is an EXPECT because
    // gtest's ASSERT macros return from the function without a value, which does not compile in
    // one that returns a KeyId.
    KeyId id = 0;
    const StoreStatus st = store().CreateKey(key_, path, &id);
    EXPECT_TRUE(st.ok()) << path << ": " << st.message;
    return id;
  }
  // Opens a second connection to the same machine. The caller owns it, and as a local of the test
  // body it is closed before the fixture's members go. Tests look keys up by path on it instead of
  // passing it ids from store().
  std::unique_ptr<RegistryStore> Other() {
    StoreStatus st;
    std::unique_ptr<RegistryStore> other = machine_.OpenConnection(&st);
    EXPECT_TRUE(st.ok()) << st.message;
    return other;
  }
  // Takes the store as a parameter so that the same check can run over a second connection.
  Names ValueNamesOf(RegistryStore& s, KeyId id) {
    Names names;
    EXPECT_TRUE(s.ListValueNames(id, &names).ok());
    return names;
  }

  // Must stay above machine_: members are built in this order and destroyed in reverse, so the
  // directory exists before the machine uses it and outlives it.
  TempDir dir_;
  Machine machine_;
  KeyId key_ = 0;
};

TEST_F(StoreContractTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  KeyId mixed = 0;
  ASSERT_TRUE(store().CreateKey(key_, "MixedCase", &mixed).ok());
  KeyId found = 0;
  // Searches from the root, not from key_, so that every part of the path differs in case from the
  // one that was created.
  ASSERT_TRUE(store()
                  .FindKey(RootKeyId(Root::kLocalMachine), "SOFTWARE\\contract\\mixedCASE", &found)
                  .ok());
  // The two writes go through different ids, one from FindKey and one from CreateKey. A single
  // value can remain only if both ids reach the same key and "Name" and "NAME" are one name; the
  // list then shows the spelling of the first write.
  SetString(store(), found, "Name", "first");
  SetString(store(), mixed, "NAME", "second");  // the same value, rewritten
  EXPECT_EQ(ValueNamesOf(store(), mixed), Names{"Name"});
  RegValue value;
  ASSERT_TRUE(store().GetValue(mixed, "nAmE", &value).ok());
  EXPECT_EQ(value.data, StringData("second"));
  Names subkeys;
  ASSERT_TRUE(store().ListSubkeys(key_, &subkeys).ok());
  EXPECT_EQ(subkeys, Names{"MixedCase"});
  SetString(store(), mixed, "", "default");  // the unnamed default value
  ASSERT_TRUE(store().GetValue(mixed, "", &value).ok());
  EXPECT_EQ(value.data, StringData("default"));
}

// Names in any script are kept as written and compare as the registry compares them: upper-cased
// letter by letter, so a change of case is the same name and any other letter another one.
TEST_F(StoreContractTest, NamesInEveryScriptAreKeptAndCompareWithoutCase) {
  struct Case {
    const char* script;
    std::string name;
    std::string other_case;  // the same name for the registry
    // Guards against a comparison that ignores or merges characters outside ASCII: the ASCII
    // letters are equal, so such a comparison would take both names for one.
    std::string other_name;  // differs in a letter outside ASCII only
  };
  // In the Cyrillic row the middle letter is D0 BE, its upper case D0 9E, and the other name has
  // D1 8B there. CJK has no case, so its first two spellings are equal; in the emoji row only the
  // Latin "a" changes case, and the other name differs in the last byte, 80 against 81.
  const Case cases[] = {
      {"Cyrillic", "\xD0\x94\xD0\xBE\xD0\xBC", "\xD0\x94\xD0\x9E\xD0\x9C",
       "\xD0\x94\xD1\x8B\xD0\xBC"},  // Дом ДОМ Дым
      {"Greek", "\xCE\xB1\xCE\xB2\xCE\xAC", "\xCE\x91\xCE\x92\xCE\x86",
       "\xCE\xB1\xCE\xB2\xCE\xAD"},  // αβά ΑΒΆ αβέ
      {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC",
       "\xE6\x97\xA5\xE6\x96\x87"},  // 日本 日文
      {"emoji", "a\xF0\x9F\x98\x80", "A\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x81"},
      {"accented Latin", "\xC5\x81ukasz", "\xC5\x82UKASZ", "\xC5\x81uk\xC3\xA1sz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const KeyId key = Child(c.name);
    KeyId again = 0;
    // Starts as true, so the false expected below must have been written by the call.
    bool created = true;
    ASSERT_TRUE(store().CreateKey(key_, c.other_case, &again, &created).ok());
    EXPECT_EQ(again, key);
    EXPECT_FALSE(created);
    SetString(store(), key, c.name, c.name + " data");
    SetString(store(), key, c.other_case, "rewritten");  // one value, rewritten
    SetString(store(), key, c.other_name, "second");     // a value of its own
    Names names = ValueNamesOf(store(), key);  // in no promised order
    std::sort(names.begin(), names.end());
    Names want = {c.name, c.other_name};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    RegValue value;
    ASSERT_TRUE(store().GetValue(key, c.other_case, &value).ok());
    EXPECT_EQ(DataText(value.data), "rewritten");
    // Deletes by the other spelling. The value stored under c.name must go, and the one that
    // differs by a real letter must stay.
    ASSERT_TRUE(store().DeleteValue(key, c.other_case).ok());
    EXPECT_EQ(ValueNamesOf(store(), key), Names{c.other_name});
    Root root;
    std::string path;
    // The path comes back without the root, which has its own out parameter, and with the last
    // part spelled as first created, although CreateKey has since been called with the other case.
    ASSERT_TRUE(store().KeyPath(key, &root, &path).ok());
    EXPECT_EQ(path, "Software\\Contract\\" + c.name);
  }
  Names subkeys;
  ASSERT_TRUE(store().ListSubkeys(key_, &subkeys).ok());
  // Each round called CreateKey with two spellings, so a count above the number of cases would
  // mean that one of them had made a second key.
  EXPECT_EQ(subkeys.size(), std::size(cases));
  // Malformed UTF-8 is no name at all: refused, never stored as something else.
  KeyId id = 0;
  // E9 opens a three-byte sequence that is cut off here, and FF occurs nowhere in UTF-8. Key names
  // and value names are tried separately, as they enter through different calls.
  EXPECT_EQ(store().CreateKey(key_, "bad\xE9", &id).code, StoreCode::kInvalidName);
  EXPECT_EQ(store().SetValue(key_, "bad\xFF", kRegSz, StringData("x")).code,
            StoreCode::kInvalidName);
}

TEST_F(StoreContractTest, SubkeysListInUpperCasedNameOrder) {
  for (const char* name : {"b", "_x", "C", "A"}) Child(name);
  Names subkeys;
  ASSERT_TRUE(store().ListSubkeys(key_, &subkeys).ok());
  // Shows which folding decides the order. Upper-cased, the names start with 41, 42, 43 and 5F, so
  // "_x" is last. Lower-cased, 5F would come before 61 and "_x" would lead; by plain bytes "b"
  // (62) would be last.
  EXPECT_EQ(subkeys, (Names{"A", "b", "C", "_x"}));
}

TEST_F(StoreContractTest, ValuesListInCreationOrder) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  for (const char* name : {"z", "A", "m"}) SetString(store(), key_, name, "1");
  SetString(store(), key_, "z", "2");  // a rewrite keeps its place
  ASSERT_TRUE(store().DeleteValue(key_, "A").ok());
  SetString(store(), key_, "A", "3");  // made again: last
  // Step by step: z, A, m after the first loop; unchanged by the rewrite of z; z, m after the
  // deletion; then A at the end.
  EXPECT_EQ(ValueNamesOf(store(), key_), (Names{"z", "m", "A"}));
}

TEST_F(StoreContractTest, TypesAndBytesComeBackAsWritten) {
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
  };
  // Strings with zero bytes are given an explicit length, since a plain literal would end at the
  // first one. "embedded NUL" is two terminated strings in a row, 8 bytes, and must not be cut
  // after the first. "lone surrogate" is the unit D800, low byte first, plus a NUL, and has to
  // survive though it is not valid UTF-16.
  const Case cases[] = {
      {"text", kRegSz, StringData("caf\xC3\xA9 \xE2\x82\xAC \xD0\x94\xF0\x9F\x98\x80")},
      {"expand", kRegExpandSz, StringData("%SystemRoot%\\x.exe")},
      {"multi", kRegMultiSz, MultiStringData({"one", "\xE6\x97\xA5"})},
      {"embedded NUL", kRegSz, StringData("a") + StringData("b")},
      {"lone surrogate", kRegSz, std::string("\x00\xD8\0\0", 4)},
      {"binary", kRegBinary, std::string("\x00\x01\xff", 3)},
      {"empty binary", kRegBinary, std::string()},
      {"dword", kRegDword, std::string("\x01\x00\x00\x80", 4)},
      {"qword", kRegQword, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {"own type", 0x1234, std::string("xyz", 3)},
  };
  // Everything is written before anything is read back, so a value that disturbs another one shows
  // up too.
  for (const Case& c : cases) {
    ASSERT_TRUE(store().SetValue(key_, c.name, c.type, c.data).ok()) << c.name;
  }
  for (const Case& c : cases) {
    RegValue value;
    ASSERT_TRUE(store().GetValue(key_, c.name, &value).ok()) << c.name;
    EXPECT_EQ(value.type, c.type) << c.name;
    EXPECT_EQ(value.data, c.data) << c.name;
  }
  std::vector<RegValue> listed;
  ASSERT_TRUE(store().ListValues(key_, &listed).ok());
  EXPECT_EQ(listed.size(), std::size(cases));
  // Text without its ending NUL, handed over from a buffer in which a NUL follows: it stays
  // without, although Windows counts in the NUL of a caller that seems to have forgotten it.
  const std::string buffer = StringData("C:\\tool.exe");
  // Drops the two bytes of the final NUL unit: the 11 characters take 24 bytes with it and 22
  // without. The view points into buffer, so the zero bytes still lie right behind its end.
  const std::string_view unended(buffer.data(), buffer.size() - 2);
  for (const uint32_t type : {kRegSz, kRegExpandSz, kRegMultiSz}) {
    ASSERT_TRUE(store().SetValue(key_, "unended", type, unended).ok()) << type;
    RegValue value;
    ASSERT_TRUE(store().GetValue(key_, "unended", &value).ok()) << type;
    EXPECT_EQ(value.data, unended) << type;
  }
}

TEST_F(StoreContractTest, ADeletedKeyAnswersAsDeletedAndItsPathMakesANewKey) {
  // Makes both levels but returns the id of Below only, so the id of Doomed is looked up next.
  const KeyId doomed = Child("Doomed\\Below");
  KeyId top = 0;
  ASSERT_TRUE(store().FindKey(key_, "Doomed", &top).ok());
  SetString(store(), doomed, "v", "1");
  std::unique_ptr<RegistryStore> other = Other();
  KeyId other_top = 0;
  ASSERT_TRUE(
      other->FindKey(RootKeyId(Root::kLocalMachine), "Software\\Contract\\Doomed", &other_top)
          .ok());
  // Deletes the upper key through the other connection. The first connection must then notice a
  // deletion it did not make, for the key itself and for the one below it.
  ASSERT_TRUE(other->DeleteKey(other_top).ok());

  EXPECT_FALSE(store().KeyAlive(doomed));
  EXPECT_FALSE(store().KeyAlive(top));
  Names names;
  EXPECT_EQ(store().ListValueNames(doomed, &names).code, StoreCode::kNotFound);
  EXPECT_TRUE(names.empty());
  // The length 2 takes in the literal's own NUL, giving the bytes 32 00, one UTF-16 unit.
  EXPECT_EQ(store().SetValue(doomed, "v", kRegSz, std::string("2", 2)).code, StoreCode::kNotFound);

  const KeyId again = Child("Doomed\\Below");
  // A new id keeps an old one that someone still holds from coming back to life and pointing at
  // the new key.
  EXPECT_NE(again, doomed);
  EXPECT_FALSE(store().KeyAlive(doomed));
  EXPECT_TRUE(store().KeyAlive(again));
  EXPECT_TRUE(ValueNamesOf(store(), again).empty());
}

TEST_F(StoreContractTest, NamesPastTheLimitsFailClearlyAndChangeNothing) {
  std::string deep;
  // Adds kMaxKeyDepth levels below key_, which is itself two levels under the root, so the whole
  // path is past the limit.
  for (size_t i = 0; i < kMaxKeyDepth; ++i) deep += "d\\";
  struct Case {
    const char* what;
    StoreStatus status;
    const char* text;
  };
  KeyId id = 0;
  // The store calls run while this array is being filled, in the order of the rows; the loop below
  // only looks at the kept statuses.
  const Case cases[] = {
      {"key name", store().CreateKey(key_, std::string(kMaxKeyNameLength + 1, 'k'), &id),
       "characters long; a key name may have at most 255"},
      {"value name",
       store().SetValue(key_, std::string(kMaxValueNameLength + 1, 'v'), kRegSz, std::string()),
       "characters long; a value name may have at most 16383"},
      {"depth", store().CreateKey(key_, deep, &id), "keys may nest at most 512 levels"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.code, StoreCode::kInvalidName) << c.what;
    EXPECT_NE(c.status.message.find(c.text), std::string::npos)
        << c.what << ": " << c.status.message;
  }
  Names subkeys;
  ASSERT_TRUE(store().ListSubkeys(key_, &subkeys).ok());
  // For the depth case this also means that none of the upper "d" levels may be left behind by the
  // failed call.
  EXPECT_TRUE(subkeys.empty());
  EXPECT_TRUE(ValueNamesOf(store(), key_).empty());
}

TEST_F(StoreContractTest, RenamingKeepsTheDataAndRefusesATakenName) {
  SetString(store(), key_, "old", "data");
  SetString(store(), key_, "taken", "other");
  // The clash is found without regard to case. The refused rename must leave "old" in place,
  // because the next line renames it.
  EXPECT_EQ(store().RenameValue(key_, "old", "TAKEN").code, StoreCode::kExists);
  ASSERT_TRUE(store().RenameValue(key_, "old", "new").ok());
  // The new name matches the value's own present name, which must not count as taken.
  ASSERT_TRUE(store().RenameValue(key_, "new", "NEW").ok());  // a change of case only
  RegValue value;
  EXPECT_EQ(store().GetValue(key_, "old", &value).code, StoreCode::kNotFound);
  ASSERT_TRUE(store().GetValue(key_, "new", &value).ok());
  EXPECT_EQ(value.data, StringData("data"));
  Names names = ValueNamesOf(store(), key_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{"NEW", "taken"}));
  EXPECT_EQ(store().RenameValue(key_, "missing", "x").code, StoreCode::kNotFound);
}

TEST_F(StoreContractTest, MissingValuesAndRootsAnswerTheirCodes) {
  RegValue value;
  const StoreStatus missing = store().GetValue(key_, "missing", &value);
  EXPECT_EQ(missing.code, StoreCode::kNotFound);
  EXPECT_EQ(missing.message, "The value 'missing' does not exist");
  EXPECT_EQ(store().DeleteValue(key_, "missing").code, StoreCode::kNotFound);
  const StoreStatus root = store().DeleteKey(RootKeyId(Root::kLocalMachine));
  EXPECT_EQ(root.code, StoreCode::kAccessDenied);
  EXPECT_EQ(root.message, "A root key cannot be deleted");
  KeyId id = 0;
  // The message names the first part of the path that is missing, not the whole path.
  EXPECT_EQ(store().FindKey(key_, "Nowhere\\Below", &id).message,
            "The key 'Nowhere' does not exist");
}

TEST_F(StoreContractTest, TheChangeStampMovesForEveryWriterAndOnlyThen) {
  // The result is dropped: the baseline is taken from a second call, with no write between the
  // two.
  store().ChangeStamp();
  const uint64_t quiet = store().ChangeStamp();
  EXPECT_EQ(store().ChangeStamp(), quiet);
  SetString(store(), key_, "own", "1");
  const uint64_t after_own = store().ChangeStamp();
  EXPECT_NE(after_own, quiet);
  std::unique_ptr<RegistryStore> other = Other();
  // A write by the other connection must move the stamp seen by this one as well.
  SetString(*other, FindKeyId(*other, Root::kLocalMachine, "Software\\Contract"), "theirs", "2");
  EXPECT_NE(store().ChangeStamp(), after_own);

  uint64_t counter = 0;
  std::vector<KeyId> keys;
  // Fetches just the current counter, with no key list, as the starting point for the next call.
  ASSERT_TRUE(store().KeysChangedSince(0, &counter, nullptr).ok());
  SetString(*other, FindKeyId(*other, Root::kLocalMachine, "Software\\Contract"), "more", "3");
  ASSERT_TRUE(store().KeysChangedSince(counter, &counter, &keys).ok());
  // Asks only that the written key is among those reported, not that it is the only one.
  EXPECT_NE(std::find(keys.begin(), keys.end(), key_), keys.end());
}

// Another connection for a thread of the program's own reads the same store, and never makes a
// store where there is none any more (a store deleted while the program runs stays deleted).
TEST_F(StoreContractTest, AConnectionOpenerReadsTheStoreAndNeverMakesOne) {
  // An empty opener means that the back end offers no further connections, so the test is skipped
  // before calling it.
  const RegistryStore::Opener open = store().ConnectionOpener();
  if (!open) GTEST_SKIP() << "The registry back end gives no other connection";
  SetString(store(), key_, "seen", "by the other");
  {
    // The inner scope closes this connection before the store is deleted below.
    std::unique_ptr<RegistryStore> other = open();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ValueNamesOf(*other, FindKeyId(*other, Root::kLocalMachine, "Software\\Contract")),
              Names{"seen"});
  }
  DeleteStoreOf(machine_);
  // The opener was obtained while the store existed. It must now answer with null, and the next
  // check makes sure that the attempt did not create the store again.
  EXPECT_EQ(open(), nullptr);
  EXPECT_FALSE(StoreIsThere(machine_));
}

TEST_F(StoreContractTest, AReadOnlyKeyCannotBeWrittenButIsFound) {
  SKIP_UNLESS_STORE_KEEPS(kReadOnlyMarks);
  ASSERT_TRUE(store().SetReadOnly(key_, true).ok());
  EXPECT_FALSE(store().IsWritable(key_));
  EXPECT_EQ(store().SetValue(key_, "v", kRegSz, std::string("1", 2)).code,
            StoreCode::kAccessDenied);
  KeyId id = 0;
  // The mark stops writing, not lookup: the same key is still found by its path.
  EXPECT_TRUE(store().FindKey(RootKeyId(Root::kLocalMachine), "Software\\Contract", &id).ok());
}

TEST_F(StoreContractTest, ARolledBackBatchLeavesNothing) {
  SKIP_UNLESS_STORE_KEEPS(kTransactions);
  ASSERT_TRUE(store().Begin().ok());
  SetString(store(), key_, "v", "1");
  store().Rollback();
  // The write was made inside the open batch, so after the rollback the key must be as empty as
  // before Begin.
  EXPECT_TRUE(ValueNamesOf(store(), key_).empty());
}

}  // namespace
}  // namespace vantorel
