// Export and import over the store, as vreg and the registry editor share them: what an export of
// a key collects, and an import that is written whole or not at all.
#include "regfile/store_transfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/faulty_store.h"
#include "support/store_back_end.h"
#include "support/temp_dir.h"

namespace vantorel::regfile {
namespace {

class StoreTransferTest : public ::testing::Test {
 protected:
  KeyId Create(const std::string& path) {
    KeyId id = 0;
    EXPECT_TRUE(store().CreateKey(RootKeyId(Root::kCurrentUser), path, &id).ok()) << path;
    return id;
  }
  bool Exists(const std::string& path) {
    KeyId id = 0;
    return store().FindKey(RootKeyId(Root::kCurrentUser), path, &id).ok();
  }
  RegistryStore& store() { return machine_->store(); }

  TempDir dir_;
  // Must stay declared above machine_: members initialize in declaration order, and machine_'s
  // initializer passes on this pointer's address to be filled. Declared below, the nullptr here
  // would overwrite it.
  FaultyStore* faulty_ = nullptr;
  std::unique_ptr<Machine> machine_ =
      std::make_unique<Machine>(dir_.File("machine"), FaultyFront(&faulty_));
};

TEST_F(StoreTransferTest, AnExportHoldsTheKeyWithItsStoredCaseAndEverythingBelowIt) {
  const KeyId top = Create("Software\\Top");
  // The length is given because a plain literal would end at its first NUL. These are the two
  // bytes of one UTF-16 unit, and the DWORD below is 1 in little-endian order.
  ASSERT_TRUE(store().SetValue(top, "B", kRegSz, std::string("b\0", 2)).ok());
  ASSERT_TRUE(store().SetValue(top, "A", kRegDword, std::string("\1\0\0\0", 4)).ok());
  Create("Software\\Top\\Beta\\Deep");
  Create("Software\\Top\\alpha");

  std::vector<RegFileKey> keys;
  ASSERT_TRUE(CollectExport(store(), Root::kCurrentUser, "software\\TOP", &keys).ok());
  std::vector<std::string> paths;
  for (const RegFileKey& key : keys) {
    EXPECT_EQ(key.root, Root::kCurrentUser);
    paths.push_back(key.path);
  }
  // A parent comes before its subkeys, and siblings sort without regard to case: alpha precedes
  // Beta although 'B' (0x42) is below 'a' (0x61) and Beta was created first.
  EXPECT_EQ(paths, (std::vector<std::string>{"Software\\Top", "Software\\Top\\alpha",
                                             "Software\\Top\\Beta", "Software\\Top\\Beta\\Deep"}));
  std::vector<RegValue> listed;
  ASSERT_TRUE(store().ListValues(top, &listed).ok());
  ASSERT_EQ(keys[0].values.size(), 2u);
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(keys[0].values[i].name, listed[i].name);  // the store's order
    EXPECT_EQ(keys[0].values[i].data, listed[i].data);
  }

  keys.clear();
  EXPECT_EQ(CollectExport(store(), Root::kCurrentUser, "Software\\Missing", &keys).code,
            StoreCode::kNotFound);
}

TEST_F(StoreTransferTest, AnImportIsWrittenWholeOrNotAtAll) {
  Create("Software\\Old");
  const std::string file =
      "REGEDIT4\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\New]\r\n"
      "\"One\"=\"1\"\r\n"
      "\"Two\"=\"2\"\r\n\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Old]\r\n"
      "[-HKEY_CURRENT_USER\\Software\\NeverThere]\r\n";
  RegFileError error;
  const auto ops = ParseRegFile(file, &error);
  ASSERT_TRUE(ops) << error.reason;
  // Starts at -1 so that the 0 expected after success must have been written by the call.
  int failed_line = -1;
  // Deleting NeverThere, which was never created, must not count as a failure.
  StoreStatus status = ApplyRegFileOps(store(), *ops, &failed_line);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(failed_line, 0);
  EXPECT_TRUE(Exists("Software\\New"));
  EXPECT_FALSE(Exists("Software\\Old"));
  RegValue two;
  KeyId id = 0;
  ASSERT_TRUE(store().FindKey(RootKeyId(Root::kCurrentUser), "Software\\New", &id).ok());
  ASSERT_TRUE(store().GetValue(id, "Two", &two).ok());
  EXPECT_EQ(two.data, StringData("2"));

  // The second value of another file fails: the line is named, and nothing of that file stays.
  Create("Software\\Old");
  const auto newer = ParseRegFile(
      "REGEDIT4\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Newer]\r\n"
      "\"One\"=\"1\"\r\n"
      "\"Two\"=\"2\"\r\n\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Old]\r\n",
      &error);
  ASSERT_TRUE(newer) << error.reason;
  // Counts the value writes and arms the fault just before the second, so "One" goes in and "Two"
  // fails. The count lives in the lambda's own capture, hence mutable.
  faulty_->before_call = [this, sets = 0](StoreOp op) mutable {
    if (op == StoreOp::kSetValue && ++sets == 2)
      faulty_->FailNext(StoreOp::kSetValue, StoreFault::kIo);
  };
  status = ApplyRegFileOps(store(), *newer, &failed_line);
  EXPECT_FALSE(status.ok());
  // Counted from 1 with blank lines included: header 1, blank 2, key 3, "One" 4, "Two" 5.
  EXPECT_EQ(failed_line, 5);
  // The status and the line are checked on every back end; the two checks below need a rollback,
  // since Newer and its first value were written before the fault.
  SKIP_UNLESS_STORE_KEEPS(kTransactions);
  EXPECT_FALSE(Exists("Software\\Newer"));
  EXPECT_TRUE(Exists("Software\\Old"));
}

}  // namespace
}  // namespace vantorel::regfile
