// A registry store that cannot be trusted: the program never looks as if it were watching. At
// start-up a machine that cannot be opened is told in a message box and the program does not
// start; while it runs, the window shows what the monitor says of a store damaged, lost or back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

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

// What the monitor decides about a damaged store (tested on the monitor) the window shows: the line
// tells it while the box is up, the Changes list holds it, the window's timers stop and "On" stays.
TEST_F(StoreDamageTest, DamageIsShownUnderItsBoxAndTheWindowsRegistryTimersStop) {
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
  for (QTimer* t : {form.Timer1.get(), form.Timer3.get(), form.Timer4.get(), form.Timer5.get()}) {
    EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
  }
  EXPECT_TRUE(form.FileMon->isActive());  // the INI files do not live in the store

  // "Off", then "On": the box says why again, and "On" stays the button shown.
  form.Button1Click();
  form.Button4Click();
  EXPECT_EQ(fakes_.dialogs.errors, (std::vector<std::string>{notice, notice}));
  EXPECT_FALSE(form.Button4->isHidden());
  EXPECT_TRUE(form.Button1->isHidden());
  EXPECT_FALSE(form.Timer1->isActive());
}

const char kRunPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Another process's connection to whatever store is at the machine's path now.
std::unique_ptr<RegistryStore> Writer(Machine& machine) {
  StoreStatus status;
  std::unique_ptr<RegistryStore> store = machine.OpenConnection(&status);
  EXPECT_TRUE(status.ok()) << status.message;
  return store;
}

// A store deleted and made again: the window shows the notices the monitor hands it and runs its
// timers as the monitor decides, through the real timers and the real watch on the store's files.
TEST_F(StoreDamageTest, AStoreLostAndBackIsShownAndTheWindowsTimersFollow) {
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
  ASSERT_EQ(Changes().size(), before + 1);
  EXPECT_EQ(Changes().back(), notice);
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_TRUE(form.Timer3->isActive());
  EXPECT_TRUE(form.FileMon->isActive());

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
  EXPECT_EQ(form.CurrentMessage(), changes[before + 2]);
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(fakes_.dialogs.errors.size(), 1u);

  // The window watches the new file: a quiet Timer1 that went to sleep wakes at a write (with
  // Timer3, which would wake it too, held).
  form.Timer3->stop();
  QCoreApplication::processEvents();
  for (int i = 0; i < 3 && form.Timer1->isActive(); ++i) {
    std::this_thread::sleep_for(Monitor::kWakeGrace);
    form.Timer1Timer();
  }
  ASSERT_FALSE(form.Timer1->isActive()) << "Timer1 never went to sleep";
  std::unique_ptr<RegistryStore> writer = Writer(*machine_);
  SetString(*writer, FindKeyId(*writer, Root::kLocalMachine, kRunPath), "Probe", "C:\\x.exe");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!form.Timer1->isActive() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_TRUE(form.Timer1->isActive()) << "the write did not wake Timer1";
}

}  // namespace
}  // namespace vantorel
