// The main window with its machine and its program folder on a real full disk (a small tmpfs of
// its own, see support/small_disk.h): what cannot be written is said once and done once there is
// room again, the journal says it lost a line, and the quit command still ends the program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>

#include "gui/form_fixture.h"
#include "reporting/journal.h"
#include "support/posix/store_integrity.h"
#include "support/registry_helpers.h"
#include "support/small_disk.h"

namespace vantorel {
namespace {

class FullDiskUiTest : public FormTest {
 protected:
  // The lines of the Changes list from the `first` on.
  std::vector<std::string> ChangesFrom(size_t first) const {
    const std::vector<std::string> all = Changes();
    return std::vector<std::string>(all.begin() + std::min(first, all.size()), all.end());
  }
};

TEST_F(FullDiskUiTest, WhatFindsNoRoomIsToldOnceDoneLaterAndTheQuitStillEnds) {
  VANTOREL_ON_SMALL_DISK(3072, disk);
  program_dir_ = disk + "/program";
  std::filesystem::create_directories(program_dir_);
  std::filesystem::current_path(program_dir_);
  machine_ = std::make_unique<Machine>(disk + "/machine");
  Store(kSetBlockAddings, "1");
  TForm1& form = Start();
  form.Timer1Timer();
  form.monitor().FinishStateSave();  // the start's state, on its own thread, before the disk fills
  // Another process adds a program while there is room; then the disk fills.
  StoreStatus status;
  std::unique_ptr<RegistryStore> writer = machine_->OpenConnection(&status);
  ASSERT_TRUE(status.ok()) << status.message;
  const KeyId run =
      FindKeyId(*writer, Root::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  ASSERT_NE(run, 0);
  SetString(*writer, run, "Blocked1", "C:\\windows\\win.ini");
  std::filesystem::remove("vantlog.log");
  ASSERT_GT(FillDisk(disk), 0);

  const size_t before = Changes().size();
  form.Timer1Timer();
  QCoreApplication::sendPostedEvents();
  form.Timer1Timer();  // the refused deletion is tried again, and not said again
  QCoreApplication::sendPostedEvents();
  std::vector<std::string> changes = ChangesFrom(before);
  // The deletion did not go through, so nothing says " BLOCKED!" yet.
  ASSERT_EQ(changes.size(), 2u) << ::testing::PrintToString(changes);
  EXPECT_NE(changes[0].find("NOT BLOCKED, will try again: "
                            "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Blocked1 ("),
            std::string::npos)
      << changes[0];
  EXPECT_TRUE(changes[0].ends_with(": Disk full)")) << changes[0];
  // The lines go to the user's own journal meanwhile, and the notice says where.
  EXPECT_EQ(changes[1].rfind("Journal not written: Disk full: vantlog.log; its lines go to ", 0),
            0u)
      << changes[1];
  EXPECT_TRUE(HasValue(*writer, run, "Blocked1"));
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_TRUE(fakes_.dialogs.errors.empty()) << fakes_.dialogs.errors[0];

  // Room again: the deletion is done, and the journal takes the line that says so.
  FreeDisk(disk);
  // Retried after a growing number of passes: within a few.
  for (int pass = 0; pass < 4 && HasValue(*writer, run, "Blocked1"); ++pass) {
    form.Timer1Timer();
    QCoreApplication::sendPostedEvents();
  }
  EXPECT_FALSE(HasValue(*writer, run, "Blocked1"));
  changes = ChangesFrom(before);
  ASSERT_EQ(changes.size(), 3u) << ::testing::PrintToString(changes);
  EXPECT_NE(changes[2].find("Blocked on a later try: "), std::string::npos) << changes[2];
  Journal journal("vantlog.log");
  EXPECT_NE(journal.ReadLines().back().find("Blocked on a later try: "), std::string::npos);

  // Full again at the quit: the switches cannot be stored, which is said once, and the program
  // ends all the same.
  form.CheckBox2->setChecked(false);
  ASSERT_GT(FillDisk(disk), 0);
  form.CloseButton->click();
  EXPECT_EQ(terminated_, 1);
  // The first setting it tried, in the registry wrapper's words, as for any store that refuses.
  EXPECT_EQ(fakes_.dialogs.errors, std::vector<std::string>{"Failed to set data for 'Path'"});
  FreeDisk(disk);
  form_.reset();
  EXPECT_EQ(Stored(kSetBlockAddings), "1") << "the last stored switch is kept whole";
  EXPECT_EQ(IntegrityCheck(machine_->RegistryPath()), "ok");
}

}  // namespace
}  // namespace vantorel
