/*
 * Drives TRegistry against the store of a Machine built in a temporary directory. The object
 * carries a root and at most one open key, and the tests check how paths resolve against the two,
 * when the key stays open and when it closes, and which calls fail by return value and which by
 * throwing ERegistryException. Where a test needs data or a state that the object wouldn't produce
 * itself, it goes straight to store_ or uses a second TRegistry on the same store.
 */
#include "registry/registry.h"

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/unicode.h"
#include "support/store_back_end.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

class TRegistryTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Declaration order matters: the machine needs dir_'s path, and store_ refers into the machine.
  // Destruction runs the other way, so the machine goes before its directory.
  Machine machine_{dir_.path() + "/machine"};
  RegistryStore& store_ = machine_.store();
};

TEST_F(TRegistryTest, NewObjectHasCurrentUserRootAndNoKey) {
  TRegistry reg(store_);
  EXPECT_EQ(reg.RootKey(), Root::kCurrentUser);
  EXPECT_FALSE(reg.HasCurrentKey());
  EXPECT_EQ(reg.CurrentPath(), "");
  // Filled beforehand to show that the list is cleared even with no key open, not merely left
  // alone.
  std::vector<std::string> names{"stale"};
  reg.GetValueNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(reg.ReadString("x"), "");
  EXPECT_FALSE(reg.DeleteValue("x"));
  EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
}

TEST_F(TRegistryTest, PathRuleLeadingBackslashFromRootOtherwiseRelative) {
  TRegistry reg(store_);
  reg.SetRootKey(Root::kLocalMachine);
  // With false a missing key isn't created, so these opens rely on keys that a new machine already
  // has.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Microsoft");
  ASSERT_TRUE(reg.OpenKey("Windows\\CurrentVersion", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Microsoft\\Windows\\CurrentVersion");
  ASSERT_TRUE(reg.OpenKey("\\Software", false));
  EXPECT_EQ(reg.CurrentPath(), "Software");
  // Relative to the open key, so the existence test looks below it.
  EXPECT_FALSE(reg.KeyExists("Software"));
  EXPECT_TRUE(reg.KeyExists("\\Software"));
  EXPECT_TRUE(reg.KeyExists("microsoft"));
  reg.CloseKey();
  EXPECT_TRUE(reg.KeyExists("Software"));  // no key open: from the root
}

TEST_F(TRegistryTest, FailedOpenKeepsTheOpenKey) {
  TRegistry reg(store_);
  reg.SetRootKey(Root::kLocalMachine);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false));
  EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  // The write goes to Run, showing that the old key is still usable and not just that its path is
  // still reported.
  reg.WriteString("Still", "here");
  EXPECT_EQ(reg.ReadString("Still"), "here");
}

TEST_F(TRegistryTest, ChangingTheRootClosesTheKey) {
  TRegistry reg(store_);
  ASSERT_TRUE(reg.OpenKey("\\Software", false));
  reg.SetRootKey(Root::kCurrentUser);  // same root: stays open
  EXPECT_TRUE(reg.HasCurrentKey());
  reg.SetRootKey(Root::kUsers);
  EXPECT_FALSE(reg.HasCurrentKey());
  EXPECT_EQ(reg.CurrentPath(), "");
}

TEST_F(TRegistryTest, ReadOnlyKeyExistsButCannotBeOpened) {
  SKIP_UNLESS_STORE_KEEPS(kReadOnlyMarks);
  TRegistry reg(store_);
  reg.SetRootKey(Root::kLocalMachine);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Locked\\Inner", true));
  // Without this the check of HasCurrentKey below would find Inner still open, as a failed open
  // keeps the key it had.
  reg.CloseKey();
  KeyId locked = 0;
  ASSERT_TRUE(store_.FindKey(RootKeyId(Root::kLocalMachine), "Software\\Locked", &locked).ok());
  ASSERT_TRUE(store_.SetReadOnly(locked, true).ok());
  EXPECT_TRUE(reg.KeyExists("\\Software\\Locked\\Inner"));
  // Only Locked carries the mark, yet it also stops opening the unmarked Inner and creating New
  // beneath it.
  EXPECT_FALSE(reg.OpenKey("\\Software\\Locked\\Inner", false));
  EXPECT_FALSE(reg.OpenKey("\\Software\\Locked", true));
  EXPECT_FALSE(reg.HasCurrentKey());
  EXPECT_FALSE(reg.CreateKey("\\Software\\Locked\\New"));
}

TEST_F(TRegistryTest, TypedReadsAndTheirErrors) {
  TRegistry reg(store_);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Types", true));
  KeyId id = 0;
  ASSERT_TRUE(store_.FindKey(RootKeyId(Root::kCurrentUser), "Software\\Types", &id).ok());
  ASSERT_TRUE(store_.SetValue(id, "sz", kRegSz, StringData("abc") + StringData("def")).ok());
  ASSERT_TRUE(store_.SetValue(id, "ex", kRegExpandSz, StringData("%P%")).ok());
  // All 32 bits set, which ReadInteger gives back as signed: -1.
  ASSERT_TRUE(store_.SetValue(id, "dw", kRegDword, std::string("\xFF\xFF\xFF\xFF", 4)).ok());
  ASSERT_TRUE(store_.SetValue(id, "bin", kRegBinary, std::string("\x01\x02\x03", 3)).ok());
  ASSERT_TRUE(store_.SetValue(id, "multi", kRegMultiSz, MultiStringData({"a", "b"})).ok());
  ASSERT_TRUE(store_.SetValue(id, "odd", 0x12345, "zz").ok());

  // rdUnknown covers a multi-string, a type number such as 0x12345 and a missing value alike, so
  // it can't serve as an existence test.
  struct Case {
    const char* name;
    TRegDataType type;
  } types[] = {{"sz", TRegDataType::rdString},      {"ex", TRegDataType::rdExpandString},
               {"dw", TRegDataType::rdInteger},     {"bin", TRegDataType::rdBinary},
               {"multi", TRegDataType::rdUnknown},  {"odd", TRegDataType::rdUnknown},
               {"missing", TRegDataType::rdUnknown}};
  for (const auto& c : types) EXPECT_EQ(reg.GetDataType(c.name), c.type) << c.name;

  EXPECT_EQ(reg.ReadString("sz"), "abc");  // up to the first NUL
  EXPECT_EQ(reg.ReadString("ex"), "%P%");
  EXPECT_EQ(reg.ReadString("missing"), "");
  // Text goes in and out as UTF-8 and is kept as the registry keeps it, in UTF-16.
  reg.WriteString("\xD0\x98\xD0\xBC\xD1\x8F", "\xD0\x94\xD0\xBE\xD0\xBC \xF0\x9F\x98\x80");  // Имя
  // The name is asked for in capitals, so matching ignores case beyond ASCII too.
  EXPECT_EQ(reg.ReadString("\xD0\x98\xD0\x9C\xD0\xAF"),
            "\xD0\x94\xD0\xBE\xD0\xBC \xF0\x9F\x98\x80");
  RegValue stored;
  ASSERT_TRUE(store_.GetValue(id, "\xD0\x98\xD0\xBC\xD1\x8F", &stored).ok());
  // Compares raw bytes, since a conversion wrong in both directions could still read back right.
  // The last character takes a surrogate pair, and two zero bytes end the string.
  EXPECT_EQ(stored.data,
            Utf8ToUtf16Le("\xD0\x94\xD0\xBE\xD0\xBC \xF0\x9F\x98\x80") + std::string(2, '\0'));
  EXPECT_EQ(reg.ReadInteger("dw"), -1);
  unsigned char buf[4] = {};
  EXPECT_EQ(reg.ReadBinaryData("bin", buf, sizeof buf), 3);
  EXPECT_EQ(buf[2], 3);
  EXPECT_EQ(reg.ReadBinaryData("missing", buf, sizeof buf), 0);
  for (const char* name : {"dw", "bin", "multi"}) {
    try {
      reg.ReadString(name);
      ADD_FAILURE() << name;
    } catch (const ERegistryException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid data type for '") + name + "'");
    }
  }
  EXPECT_THROW(reg.ReadInteger("sz"), ERegistryException);
  EXPECT_THROW(reg.ReadBinaryData("bin", buf, 2), ERegistryException);  // does not fit
  EXPECT_THROW(reg.ReadBinaryData("sz", buf, sizeof buf), ERegistryException);
}

TEST_F(TRegistryTest, WriteFailureRaisesFailedToSetData) {
  TRegistry reg(store_);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Gone", true));
  TRegistry other(store_);
  // The key goes away through another object while reg still has it open; reg then throws on a
  // write but lists no names without complaint.
  ASSERT_TRUE(other.DeleteKey("\\Software\\Gone"));
  try {
    reg.WriteString("v", "x");
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'v'");
  }
  std::vector<std::string> names;
  reg.GetValueNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(other.DeleteKey("\\Software\\Gone"));  // silent failure
}

}  // namespace
}  // namespace vantorel
