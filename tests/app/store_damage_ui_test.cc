// A registry store that cannot be trusted: the program never looks as if it were watching. At
// start-up a machine that cannot be opened is told in a message box and the program does not
// start; a store that reports damage while running stops the registry scans for good and says so.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/form_fixture.h"
#include "support/faulty_store.h"
#include "support/registry_helpers.h"

namespace vantorel {
namespace {

using StoreDamageTest = FormTest;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A machine whose registry.db had one page overwritten after it was closed: its header still
// reads as a sound registry store.
void DamageOnePage(const std::string& folder) {
  {
    Machine machine(folder);
    KeyId key = MakeKey(machine.store(), Root::kLocalMachine, "Software\\Full");
    for (int i = 0; i < 200; ++i) SetRaw(machine.store(), key, "v" + std::to_string(i), 3, "x");
  }
  std::fstream file(folder + "/registry.db", std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(4096 * 3);
  file << std::string(4096, '\x5a');
}

TEST_F(StoreDamageTest, AMachineThatCannotBeOpenedIsToldInAMessageBoxAndKeptAsItIs) {
  const std::string file = dir_.File("plain file");
  std::ofstream(file) << "not a folder";
  const std::string damaged = dir_.File("damaged");
  DamageOnePage(damaged);
  const std::string damaged_bytes = ReadAll(damaged + "/registry.db");

  const struct {
    std::string folder;
    std::string says;
  } cases[] = {
      {file + "/machine", "cannot create"},
      {damaged, damaged + "/registry.db' cannot be opened: it is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fakes_.dialogs.errors.clear();
    EXPECT_EQ(OpenMachineForStartUp(c.folder, fakes_.dialogs), nullptr);
    ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
    EXPECT_NE(fakes_.dialogs.errors[0].find("Vantorel cannot start, so nothing is monitored"),
              std::string::npos)
        << fakes_.dialogs.errors[0];
    EXPECT_NE(fakes_.dialogs.errors[0].find(c.says), std::string::npos) << fakes_.dialogs.errors[0];
  }
  EXPECT_EQ(ReadAll(damaged + "/registry.db"), damaged_bytes);
}

TEST_F(StoreDamageTest, DamageMetWhileRunningStopsTheRegistryScansForGood) {
  FaultyStore faulty(machine_->connection());
  machine_->SetStoreFront(&faulty);
  TForm1& form = Start();
  ASSERT_TRUE(fakes_.dialogs.errors.empty());
  ASSERT_TRUE(form.Timer1->isActive());

  faulty.FailAlways(StoreOp::kAny, StoreFault::kDamaged);
  form.Timer1Timer();
  const std::string notice =
      FaultyStore::StatusOf(StoreFault::kDamaged).message + "; registry monitoring is not running";
  EXPECT_EQ(fakes_.dialogs.errors, std::vector<std::string>{notice});
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), notice);
  EXPECT_EQ(Changes(), std::vector<std::string>{notice});
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_FALSE(form.Timer4->isActive());
  EXPECT_FALSE(form.Timer5->isActive());
  EXPECT_TRUE(form.FileMon->isActive());  // the INI files do not live in the store

  // It lasts: a store that answers again is not trusted again, and "On" starts nothing.
  faulty.Heal();
  form.Timer1Timer();
  form.Button4Click();
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_EQ(fakes_.dialogs.errors, (std::vector<std::string>{notice, notice}));
  EXPECT_EQ(Changes(), std::vector<std::string>{notice});
  form_.reset();
  machine_->SetStoreFront(nullptr);
}

}  // namespace
}  // namespace vantorel
