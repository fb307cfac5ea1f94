// A registry store that cannot be trusted: the program never looks as if it were watching. At
// start-up a machine that cannot be opened is told in a message box and the program does not
// start; a store that reports damage while running stops the registry scans for good and says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "gui/form_fixture.h"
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
  FaultyStore* front = nullptr;
  machine_ = std::make_unique<Machine>(dir_.File("machine"), FaultyFront(&front));
  FaultyStore& faulty = *front;
  TForm1& form = Start();
  ASSERT_TRUE(fakes_.dialogs.errors.empty());
  ASSERT_TRUE(form.Timer1->isActive());

  faulty.FailAlways(StoreOp::kAny, StoreFault::kDamaged);
  std::string line_under_box;
  fakes_.dialogs.on_error = [&](const std::string&) {
    line_under_box = form.MaskEdit1->text().toStdString();
  };
  form.Timer1Timer();
  const std::string notice =
      FaultyStore::StatusOf(StoreFault::kDamaged).message + "; registry monitoring is not running";
  EXPECT_EQ(fakes_.dialogs.errors, std::vector<std::string>{notice});
  EXPECT_EQ(line_under_box, notice) << "the line told of a watch that had stopped";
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
}

const char kRunPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Another process's connection to whatever store is at the machine's path now.
std::unique_ptr<RegistryStore> Writer(Machine& machine) {
  StoreStatus status;
  std::unique_ptr<RegistryStore> store = machine.OpenConnection(&status);
  EXPECT_TRUE(status.ok()) << status.message;
  return store;
}

// A store replaced by another (a backup put back, say) under "Block all addings": the program goes
// on with the new file; what it holds beyond the old one is reported, and none of it deleted.
TEST_F(StoreDamageTest, AStoreReplacedByAnotherIsWatchedAndItsDifferencesReportedNotBlocked) {
  Store(kSetBlockAddings, "1");
  TForm1& form = Start();
  form.Timer1Timer();
  const size_t before = Changes().size();
  {
    Machine other(dir_.File("other"));
    SetString(other.store(), FindKeyId(other.store(), Root::kLocalMachine, kRunPath), "FromNewFile",
              "C:\\windows\\win.ini");
  }
  const std::string path = machine_->RegistryPath();
  ASSERT_EQ(std::rename(dir_.File("other/registry.db").c_str(), path.c_str()), 0);

  form.Timer1Timer();
  const std::string notice = "The registry store '" + path +
                             "' was replaced by another file while Vantorel ran; monitoring goes "
                             "on with the new file, from what it holds now";
  std::vector<std::string> changes = Changes();
  ASSERT_EQ(changes.size(), before + 2) << ::testing::PrintToString(changes);
  EXPECT_EQ(changes[before], notice);
  EXPECT_TRUE(changes[before + 1].ends_with(
      "] Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\FromNewFile="
      "C:\\windows\\win.ini"))
      << changes[before + 1];
  const std::string journal = ReadAll(program_dir_ + "/vantlog.log");
  EXPECT_NE(journal.find(notice + "\r\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("\\Run\\FromNewFile=C:\\windows\\win.ini\r\n"), std::string::npos);
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
  EXPECT_TRUE(form.Timer1->isActive());
  std::unique_ptr<RegistryStore> writer = Writer(*machine_);
  const KeyId run = FindKeyId(*writer, Root::kLocalMachine, kRunPath);
  form.Timer1Timer();
  EXPECT_TRUE(HasValue(*writer, run, "FromNewFile")) << "blocking deleted what the new file held";
  EXPECT_EQ(Changes().size(), before + 2);

  // What is added to the new file from then on is reported and blocked, as ever.
  SetString(*writer, run, "AfterSwap", "C:\\windows\\win.ini");
  form.Timer1Timer();
  changes = Changes();
  ASSERT_EQ(changes.size(), before + 3);
  EXPECT_NE(changes.back().find("\\Run\\AfterSwap=C:\\windows\\win.ini BLOCKED!"),
            std::string::npos)
      << changes.back();
  EXPECT_FALSE(HasValue(*writer, run, "AfterSwap"));
  EXPECT_TRUE(HasValue(*writer, run, "FromNewFile"));
}

// A store deleted with no other in its place: monitoring of the registry stops and says so, the
// program makes no store of its own there, and it goes on once a store is there again.
TEST_F(StoreDamageTest, ADeletedStoreStopsTheRegistryScansUntilAStoreIsThereAgain) {
  TForm1& form = Start();
  form.Timer1Timer();
  const size_t before = Changes().size();
  const std::string path = machine_->RegistryPath();
  ASSERT_EQ(unlink(path.c_str()), 0);

  std::string line_under_box;
  fakes_.dialogs.on_error = [&](const std::string&) {
    line_under_box = form.MaskEdit1->text().toStdString();
  };
  form.Timer1Timer();
  const std::string notice = "The registry store '" + path +
                             "' was deleted while Vantorel ran; registry monitoring is not "
                             "running until a registry store is there again";
  EXPECT_EQ(fakes_.dialogs.errors, std::vector<std::string>{notice});
  EXPECT_EQ(line_under_box, notice) << "the line told of a watch that had stopped";
  EXPECT_EQ(form.MaskEdit1->text().toStdString(), notice);
  ASSERT_EQ(Changes().size(), before + 1);
  EXPECT_EQ(Changes().back(), notice);
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_TRUE(form.FileMon->isActive());  // the INI files do not live in the store
  for (int i = 0; i < 3; ++i) {
    form.Timer3Timer();
    form.Timer1Timer();
    form.Timer5Timer();
  }
  form.Button4Click();  // "On" starts nothing, and says why
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_EQ(fakes_.dialogs.errors, (std::vector<std::string>{notice, notice}));
  EXPECT_EQ(Changes().size(), before + 1);
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "the program made a store of its own";

  // Another process makes a new machine store there and adds a program to it before the program
  // looks: the program goes on with the store, and the addition is reported.
  {
    Machine again(machine_->folder());
    SetString(again.store(), FindKeyId(again.store(), Root::kLocalMachine, kRunPath), "Early",
              "C:\\early.exe");
  }
  form.Timer3Timer();
  std::vector<std::string> changes = Changes();
  ASSERT_EQ(changes.size(), before + 3) << ::testing::PrintToString(changes);
  EXPECT_EQ(changes[before + 1], "A registry store is at '" + path +
                                     "' again; monitoring goes on with it, from what it holds now");
  EXPECT_NE(changes[before + 2].find("\\Run\\Early=C:\\early.exe"), std::string::npos);
  EXPECT_TRUE(form.Timer1->isActive());
  std::unique_ptr<RegistryStore> writer = Writer(*machine_);
  SetString(*writer, FindKeyId(*writer, Root::kLocalMachine, kRunPath), "Probe", "C:\\x.exe");
  form.Timer1Timer();
  ASSERT_EQ(Changes().size(), before + 4);
  EXPECT_NE(Changes().back().find("\\Run\\Probe=C:\\x.exe"), std::string::npos);
  EXPECT_EQ(fakes_.dialogs.errors.size(), 2u);
}

}  // namespace
}  // namespace vantorel
