// The quit command from its three paths: Cancel changes nothing, OK stores the switches in their
// order and ends the program.
#include <gtest/gtest.h>

#include <functional>

#include "gui/form_fixture.h"
#include "platform/unicode.h"
#include "support/faulty_store.h"

namespace vantorel {
namespace {

using QuitTest = FormTest;

// Quits the main window by its close button, its menu entry and the window's close request, and
// checks that all three behave alike. Refusing the question leaves the store, the timers and the
// window as they were. Agreeing stores the program path and then the switches, removes the timers
// and ends the program once, even when storing fails. The tests run several cases in a loop over
// one fixture, so each pass drops its form, and where a fresh store is needed its machine after
// that, before the next begins.
struct QuitPath {
  const char* name;
  std::function<void(TForm1&)> run;
};

const QuitPath kPaths[] = {
    {"CloseButton", [](TForm1& f) { f.CloseButton->click(); }},
    {"QuitMenu", [](TForm1& f) { f.N11->trigger(); }},
    {"CloseRequest", [](TForm1& f) { f.close(); }},
};

TEST_F(QuitTest, CancelStoresNothingAndStopsNoTimer) {
  for (const QuitPath& path : kPaths) {
    SCOPED_TRACE(path.name);
    fakes_.dialogs.confirm_answer = false;
    // The fake dialogs outlive each form, so without this the second pass would see two questions.
    fakes_.dialogs.confirms.clear();
    TForm1& form = Start();
    // A switch is changed first, so that a wrongful save would add a name to the store.
    form.CheckBox2->setChecked(true);
    // The snapshot is taken after Start(), so names stored during start-up do not count as a
    // change.
    const std::vector<std::string> before = StoredNames();
    path.run(form);
    EXPECT_EQ(fakes_.dialogs.confirms,
              (std::vector<std::string>{"Closing Vantorel|Do you want to quit Vantorel?"}));
    EXPECT_EQ(StoredNames(), before);
    EXPECT_EQ(terminated_, 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.MaskEdit1->text().toStdString(), "Registry Control Aborted");
    // A completed quit sets these pointers to null, so they are asserted before being used.
    ASSERT_NE(form.Timer1, nullptr);
    ASSERT_NE(form.Timer2, nullptr);
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_TRUE(form.Timer3->isActive());
    EXPECT_TRUE(form.FileMon->isActive());
    // Timer4 and Timer5 may be idle in a running program, depending on their switches, so only
    // their existence is checked.
    ASSERT_NE(form.Timer4, nullptr);
    ASSERT_NE(form.Timer5, nullptr);
    form_.reset();
  }
}

TEST_F(QuitTest, OkStoresPathAndTheSwitchesInOrderAndEnds) {
  for (const QuitPath& path : kPaths) {
    SCOPED_TRACE(path.name);
    TempDir machine_dir;
    // The order of the names can be checked only in a store that starts empty; names left by the
    // previous path would already be there.
    machine_ = std::make_unique<Machine>(machine_dir.File("machine"));
    terminated_ = 0;
    TForm1& form = Start();
    form.CheckBox2->setChecked(true);                        // badd
    // The state is set directly, since a click on this tristate box would stop at grey first.
    form.options()->CheckBox20->setCheckState(Qt::Checked);  // RoWWp
    form.NoChan->setChecked(false);                          // noch
    form.fmonSwitch->setChecked(true);                       // Fmon
    form.CheckBox1->setChecked(false);                       // LOnly
    path.run(form);
    EXPECT_TRUE(fakes_.dialogs.errors.empty());
    EXPECT_EQ(form.MaskEdit1->text().toStdString(), "Registry Control Aborted");
    // The list is in order of storing, not of the alphabet: Path comes before the switches, and
    // Place after them.
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"VCK", "RNC", "Path", "badd", "RoWWp",
                                                       "noch", "Fmon", "LOnly", "Place"}));
    // current_path() gives no closing slash, so one is added; file names are put straight after
    // the stored folder.
    EXPECT_EQ(Stored("Path"), std::filesystem::current_path().string() + "/");
    EXPECT_EQ(Stored("badd"), "1");
    EXPECT_EQ(Stored("RoWWp"), "1");
    EXPECT_EQ(Stored("noch"), "0");
    EXPECT_EQ(Stored("Fmon"), "1");
    EXPECT_EQ(Stored("LOnly"), "0");
    EXPECT_EQ(form.Timer1, nullptr);
    EXPECT_EQ(form.Timer2, nullptr);
    EXPECT_EQ(form.Timer3, nullptr);
    EXPECT_EQ(form.Timer4, nullptr);
    EXPECT_EQ(form.Timer5, nullptr);
    EXPECT_EQ(form.FileMon, nullptr);
    EXPECT_EQ(terminated_, 1);
    form_.reset();
    // The form goes first because it works on the machine's store, and the machine goes before
    // machine_dir, which holds its files, leaves scope.
    machine_.reset();
  }
}

TEST_F(QuitTest, PathIsStoredOnlyWhileBlank) {
  const struct {
    const char* stored;
    std::string expected;
  } cases[] = {
      {" \t ", std::filesystem::current_path().string() + "/"},
      {"/opt/vantorel/", "/opt/vantorel/"},
  };
  // Spaces and tabs alone count as blank and are replaced by the working directory. A real path
  // stays, even though the working directory is another folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Store("Path", c.stored);
    Start().CloseButtonClick();
    EXPECT_EQ(Stored("Path"), c.expected);
    form_.reset();
  }
}

TEST_F(QuitTest, TheWorkingDirectoryOfTheMomentIsStoredAndHoldsTheDataFromThenOn) {
  TForm1& form = Start();
  const std::string elsewhere = dir_.File("elsewh\xC3\xA9re");  // UTF-8 e acute on disk
  std::filesystem::create_directories(elsewhere);
  // The directory changes only after Start(), so the stored folder can come only from the moment
  // of quitting.
  std::filesystem::current_path(elsewhere);
  form.CloseButtonClick();
  // Read back from the system instead of reusing elsewhere, because the system may report the same
  // folder under a resolved path.
  const std::string stored_folder = std::filesystem::current_path().string() + "/";
  EXPECT_EQ(Stored("Path"), stored_folder);  // stored as UTF-8, like every text
  EXPECT_NE(stored_folder.find("elsewh\xC3\xA9re/"), std::string::npos);

  // The next start finds its journal in that folder, whatever the working directory is then.
  std::filesystem::current_path(program_dir_);
  TForm1& again = Start();
  again.monitor().AddToLog("entry");
  EXPECT_TRUE(std::filesystem::exists(elsewhere + "/vantlog.log"));
  EXPECT_FALSE(std::filesystem::exists(program_dir_ + "/vantlog.log"));
}

// Once the user said OK, the program ends even when nothing can be stored; what could not be
// stored is told once.
TEST_F(QuitTest, WhatCannotBeStoredIsToldOnceAndTheProgramStillEnds) {
  const struct {
    const char* name;
    std::function<void(FaultyStore&)> break_it;
    std::string error;
  } cases[] = {
      {"read-only settings key",
       [this](FaultyStore&) {
         KeyId id = 0;
         // An ASSERT in a lambda leaves just the lambda, so the test itself would still go on to
         // the quit.
         ASSERT_TRUE(machine_->store()
                         .FindKey(RootKeyId(Root::kCurrentUser), "Software\\Vantorel", &id)
                         .ok());
         ASSERT_TRUE(machine_->store().SetReadOnly(id, true).ok());
       },
       "Failed to set data for 'Path'"},
      {"program folder gone", [this](FaultyStore&) { std::filesystem::remove_all(program_dir_); },
       "File not found: the program folder cannot be stored: the current folder is gone"},
      {"store failing every write",
       [](FaultyStore& faulty) { faulty.FailAlways(StoreOp::kSetValue, StoreFault::kDiskFull); },
       "Failed to set data for 'Path'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir machine_dir;
    FaultyStore* front = nullptr;
    // FaultyFront fills in front while the machine is being built, so the pointer may be used only
    // after this line and not after machine_.reset().
    machine_ = std::make_unique<Machine>(machine_dir.File("machine"), FaultyFront(&front));
    FaultyStore& faulty = *front;
    // One case deletes this folder while it is the working directory, so each pass makes it again
    // and enters it.
    std::filesystem::create_directories(program_dir_);
    std::filesystem::current_path(program_dir_);
    fakes_.dialogs.errors.clear();
    terminated_ = 0;
    TForm1& form = Start();
    // The fault is set only after Start(), so start-up runs on a working store and the quit alone
    // meets it.
    c.break_it(faulty);
    form.CloseButton->click();
    // Path is stored first, so it is the one named; the switches that fail after it must add no
    // further message.
    EXPECT_EQ(fakes_.dialogs.errors, std::vector<std::string>{c.error});
    EXPECT_EQ(terminated_, 1);
    EXPECT_EQ(form.Timer1, nullptr);
    EXPECT_EQ(form.FileMon, nullptr);
    form_.reset();
    machine_.reset();
  }
}

}  // namespace
}  // namespace vantorel
