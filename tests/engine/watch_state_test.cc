// The state kept between runs: its file format, and what a start finds of the changes made while
// the program was not running (values added, deleted and changed, subkeys, INI lines), on a
// first start, with a state of another machine folder, with a damaged file, and under "Block all
// addings".
#include "engine/watch_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/monitor.h"
#include "engine/state_writer.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "reporting/journal.h"
#include "support/fake_services.h"
#include "support/monitor_view.h"
#include "support/registry_helpers.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

using Lines = std::vector<std::string>;

const char kRunPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRun = std::string("HKLM\\") + kRunPath + "\\";
const std::string kStamp = "[03/14/26 09:26:53] ";
const std::string kNote = " (while Vantorel was not running)";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WatchStateFileTest, WhatIsWrittenReadsBackAndAnythingElseIsDamage) {
  WatchState state;
  state.machine = "/m/registry.db";
  RegValue text{"Run me", kRegSz, std::string("C:\\a b.exe\0", 11)};
  RegValue odd{"line\nbreak", kRegBinary, std::string("\0\r\n ", 4)};
  RegValue big{"Big", kRegBinary, std::string(5000, 'x')};
  SavedValue gone;
  gone.name = "Gone";
  gone.known = false;
  state.keys.push_back({Root::kLocalMachine,
                        kRunPath,
                        {SaveValue(text), SaveValue(odd), SaveValue(big), gone},
                        {"Sub key", ""}});
  state.keys.push_back({Root::kUsers, "", {}, {}});
  state.win_ini = {3, {"[windows]", "", "load= x "}};
  state.system_ini = {-1, {}};
  const std::string file = SerializeWatchState(state);

  WatchState read;
  std::string why;
  ASSERT_TRUE(ParseWatchState(file, &read, &why)) << why;
  EXPECT_EQ(read.machine, state.machine);
  ASSERT_EQ(read.keys.size(), 2u);
  EXPECT_EQ(read.keys[0].path, kRunPath);
  EXPECT_EQ(read.keys[1].root, Root::kUsers);
  ASSERT_EQ(read.keys[0].values.size(), 4u);
  EXPECT_TRUE(SameData(read.keys[0].values[0], text));
  EXPECT_EQ(read.keys[0].values[1].name, "line\nbreak");
  EXPECT_TRUE(SameData(read.keys[0].values[1], odd));
  EXPECT_TRUE(read.keys[0].values[2].digest);
  EXPECT_TRUE(SameData(read.keys[0].values[2], big));
  big.data[4000] = 'y';  // long data is compared by its digest
  EXPECT_FALSE(SameData(read.keys[0].values[2], big));
  EXPECT_FALSE(read.keys[0].values[3].known);
  EXPECT_EQ(read.keys[0].subkeys, (Lines{"Sub key", ""}));
  EXPECT_EQ(read.win_ini.lines, state.win_ini.lines);
  EXPECT_EQ(read.system_ini.size_blocks, -1);

  const struct {
    const char* what;
    std::string text;
  } damaged[] = {
      {"empty", ""},
      {"another header", "Vantorel watch state 2\nend\n"},
      {"cut short", file.substr(0, file.size() / 2)},
      {"no end line", file.substr(0, file.rfind("end\n"))},
      {"a last line without its end", file.substr(0, file.size() - 1)},
      {"bad hex", "Vantorel watch state 1\nmachine =zz\nend\n"},
      {"odd hex", "Vantorel watch state 1\nmachine =abc\nend\n"},
      {"a value before any key", "Vantorel watch state 1\nv =41 1 =\nend\n"},
      {"an unknown root", "Vantorel watch state 1\nkey HKXX =41\nend\n"},
      {"an unknown line", "Vantorel watch state 1\nwhat\nend\n"},
      {"more after the end", file + "s =41\n"},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    std::string error;
    EXPECT_FALSE(ParseWatchState(d.text, &read, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(read.keys.empty());
  }
}

// The state as the program reads it at a start, in parts as they come from the disk: the parts'
// size changes nothing, each key is handed over whole, and a line longer than any the program
// writes is damage before the file has been read to its end.
TEST(WatchStateFileTest, ReadInPartsOfAnySizeItIsTheSameAndAnEndlessLineIsDamage) {
  WatchState state;
  state.machine = "/m/registry.db";
  for (int k = 0; k < 3; ++k) {
    SavedKey key{Root::kLocalMachine, std::string(kRunPath) + std::to_string(k), {}, {"Sub"}};
    for (int i = 0; i < 40; ++i) {
      key.values.push_back(SaveValue({"V" + std::to_string(i), kRegSz, std::string(i * 7, 'a')}));
    }
    state.keys.push_back(std::move(key));
  }
  state.win_ini = {2, {"[windows]", "load=x"}};
  const std::string file = SerializeWatchState(state);
  for (size_t part : {size_t{1}, size_t{7}, size_t{4096}, file.size()}) {
    SCOPED_TRACE(part);
    std::vector<SavedKey> keys;
    WatchStateReader reader([&](SavedKey&& key) { keys.push_back(std::move(key)); });
    for (size_t at = 0; at < file.size(); at += part) {
      ASSERT_TRUE(reader.Take(std::string_view(file).substr(at, part)));
    }
    ASSERT_TRUE(reader.Finish()) << reader.error();
    WatchState read{reader.machine(), std::move(keys), reader.win_ini(), reader.system_ini()};
    EXPECT_EQ(SerializeWatchState(read), file);
  }

  const std::string head = SerializeWatchStateHead(state.machine) + "key HKLM =41\nv =";
  WatchStateReader reader([](SavedKey&&) { ADD_FAILURE() << "a key handed over"; });
  ASSERT_TRUE(reader.Take(head));
  const std::string endless(64 * 1024, '4');
  bool read = true;
  for (int i = 0; i < 64 && read; ++i) read = reader.Take(endless);
  EXPECT_FALSE(read) << "4 MB of one line taken";
  EXPECT_FALSE(reader.Finish());
  EXPECT_EQ(reader.error(), "line 4: a line too long");
}

// The program writes the state a key at a time; put together the parts are the one text, and a
// part that cannot be made (the store did not answer) leaves the file as it was.
TEST(WatchStateFileTest, WrittenKeyByKeyItIsTheWholeTextAndAFailedKeyKeepsTheOldFile) {
  WatchState state;
  state.machine = "/m/registry.db";
  for (int k = 0; k < 3; ++k) {
    SavedKey key{Root::kLocalMachine, std::string(kRunPath) + std::to_string(k), {}, {"Sub"}};
    for (int i = 0; i < 50; ++i) {
      key.values.push_back(SaveValue({"V" + std::to_string(i), kRegSz, std::string(i, 'a')}));
    }
    state.keys.push_back(std::move(key));
  }
  state.win_ini = {2, {"[windows]", "load=x"}};
  TempDir dir;
  const std::string path = dir.File(kStateFileName);
  const auto write = [&](size_t fail_at) {
    size_t next = 0;
    bool tail = false;
    ReplaceFileWholeInParts(path, [&](std::string* part) {
      part->clear();
      if (next == 0) {
        *part = SerializeWatchStateHead(state.machine);
      } else if (next - 1 < state.keys.size()) {
        if (next == fail_at) throw std::runtime_error("busy");
        AppendSavedKey(state.keys[next - 1], part);
      } else if (!tail) {
        *part = SerializeWatchStateTail(state.win_ini, state.system_ini);
        tail = true;
      } else {
        return false;
      }
      ++next;
      return true;
    });
  };
  write(0);
  const std::string whole = SerializeWatchState(state);
  EXPECT_EQ(ReadAll(path), whole);
  state.keys.pop_back();
  EXPECT_THROW(write(2), std::runtime_error);
  EXPECT_EQ(ReadAll(path), whole);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  write(0);
  EXPECT_EQ(ReadAll(path), SerializeWatchState(state));
}

// Two runs of the watch on one machine and one program folder, with the registry and the INI files
// changed between them.
class WhileClosedTest : public ::testing::Test {
 protected:
  WhileClosedTest()
      : machine_(std::make_unique<Machine>(dir_.File("machine"))), program_(dir_.File("program")) {
    std::setlocale(LC_TIME, "C");
    std::filesystem::create_directory(program_);
    if (const char* state = getenv("XDG_STATE_HOME")) saved_state_home_ = state;
    setenv("XDG_STATE_HOME", dir_.File("state").c_str(), 1);
    run_ = FindKeyId(store(), Root::kLocalMachine, kRunPath);
  }
  ~WhileClosedTest() override {
    monitor_.reset();
    if (saved_state_home_) {
      setenv("XDG_STATE_HOME", saved_state_home_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }

  RegistryStore& store() { return machine_->store(); }
  // A start of the program: the start-up steps, then the first pass of each scan.
  Monitor& Start() {
    monitor_ =
        std::make_unique<Monitor>(*machine_, clock_, view_, timers_, [this] { return now_; });
    monitor_->set_program_folder(program_ + "/");
    monitor_->TakeIniSnapshots();
    monitor_->BuildKeyTable();
    monitor_->CompareSavedState();
    monitor_->StartWatching();
    monitor_->Timer1Tick();
    monitor_->FileMonTick();
    return *monitor_;
  }
  // The quit: the state is written.
  void Quit() {
    monitor_->ProgramClosing();
    monitor_.reset();
    view_.Clear();
  }
  std::string Journal() const { return ReadAll(program_ + "/" + kJournalFileName); }
  void WriteIni(const std::string& name, const std::string& text) {
    std::ofstream(machine_->WindowsDir() + "/" + name, std::ios::binary) << text;
  }

  TempDir dir_;
  std::unique_ptr<Machine> machine_;
  std::string program_;
  std::optional<std::string> saved_state_home_;
  FakeClock clock_;
  RecordingView view_;
  FakeTimers timers_;
  std::chrono::steady_clock::time_point now_ =
      std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  std::unique_ptr<Monitor> monitor_;
  KeyId run_ = 0;
};

TEST_F(WhileClosedTest, EveryChangeMadeWhileClosedIsReportedAtTheNextStart) {
  SetString(store(), run_, "Kept", "C:\\kept.exe");
  SetString(store(), run_, "Changed", "C:\\old.exe");
  SetString(store(), run_, "Deleted", "C:\\deleted.exe");
  SetDword(store(), run_, "Number", 1);
  WriteIni("win.ini", "[windows]\r\nMAPI=1\r\n");
  Start();
  EXPECT_TRUE(view_.With("list:").empty()) << "a first start reports nothing";
  Quit();
  ASSERT_TRUE(std::filesystem::exists(program_ + "/" + kStateFileName));

  // Meanwhile, at boot or with the program closed:
  SetString(store(), run_, "Malware", "C:\\evil.exe");
  SetString(store(), run_, "Changed", "C:\\new.exe");
  SetDword(store(), run_, "Number", 2);
  ASSERT_TRUE(store().DeleteValue(run_, "Deleted").ok());
  MakeKey(store(), Root::kLocalMachine, std::string(kRunPath) + "\\Sub");
  WriteIni("win.ini", "[windows]\r\nMAPI=1\r\nload=C:\\evil.exe\r\n");

  Monitor& monitor = Start();
  const Lines expected = {
      kStamp + " Value Changed " + kRun + "Changed : C:\\old.exe=> C:\\new.exe" + kNote,
      kStamp + " Value Changed " + kRun + "Number : 0x1=> 0x2" + kNote,
      "WIN.INI: -->load=C:\\evil.exe" + kNote,
      kStamp + "Added " + kRun + "Sub" + kNote,
      kStamp + "Deleted " + kRun + "Deleted" + kNote,
      kStamp + "Added " + kRun + "Malware=C:\\evil.exe" + kNote,
  };
  EXPECT_EQ(view_.With("list:"), expected);
  for (const std::string& line : expected) {
    EXPECT_NE(Journal().find(line), std::string::npos) << line;
  }
  // Each once: the next passes find nothing more, and new changes carry no note.
  view_.Clear();
  monitor.Timer1Tick();
  monitor.FileMonTick();
  EXPECT_TRUE(view_.With("list:").empty());
  SetString(store(), run_, "Later", "C:\\later.exe");
  monitor.Timer1Tick();
  EXPECT_EQ(view_.With("list:"), Lines{kStamp + "Added " + kRun + "Later=C:\\later.exe"});
}

TEST_F(WhileClosedTest, AnAdditionMadeWhileClosedIsTheLatestForDeleteLastAndBlocked) {
  Start();
  Quit();
  SetString(store(), run_, "Malware", "C:\\evil.exe");
  Monitor& monitor = Start();
  EXPECT_EQ(view_.With("list:"), Lines{kStamp + "Added " + kRun + "Malware=C:\\evil.exe" + kNote});
  monitor.DeleteLast();
  EXPECT_FALSE(HasValue(store(), run_, "Malware"));
  monitor.Timer1Tick();  // reports that deletion, while running
  Quit();

  SetString(store(), run_, "Malware2", "C:\\evil.exe");
  view_.block_all_addings = true;
  Start();
  EXPECT_EQ(view_.With("list:"),
            Lines{kStamp + "Added " + kRun + "Malware2=C:\\evil.exe BLOCKED!" + kNote});
  EXPECT_FALSE(HasValue(store(), run_, "Malware2"));
}

TEST_F(WhileClosedTest, AStateOfAnotherMachineFolderReportsNothing) {
  Start();
  Quit();
  // Another machine folder, the same program folder.
  machine_ = std::make_unique<Machine>(dir_.File("other"));
  run_ = FindKeyId(store(), Root::kLocalMachine, kRunPath);
  SetString(store(), run_, "There", "C:\\there.exe");
  Start();
  EXPECT_TRUE(view_.With("list:").empty()) << ::testing::PrintToString(view_.calls);
}

TEST_F(WhileClosedTest, ADamagedStateIsSaidOnceAndAFreshOneKept) {
  SetString(store(), run_, "Changed", "C:\\old.exe");
  Start();
  Quit();
  const std::string path = program_ + "/" + kStateFileName;
  const std::string good = ReadAll(path);
  // Every key whole, only the end line missing: what the keys told is found wrong at the end
  // and nothing of it is reported or taken.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << good.substr(0, good.rfind("end\n"));
  SetString(store(), run_, "Unseen", "C:\\unseen.exe");
  SetString(store(), run_, "Changed", "C:\\new.exe");
  Monitor& monitor = Start();
  const Lines lines = view_.With("list:");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("The saved watch state '" + path + "' is damaged (line ", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find("a fresh state is kept from now on"), std::string::npos);
  // The fresh state is written at the next chance and read at the next start.
  monitor.SaveState();
  WatchState read;
  std::string why;
  EXPECT_TRUE(ParseWatchState(ReadAll(path), &read, &why)) << why;
  Quit();
  Start();
  EXPECT_TRUE(view_.With("list:").empty());
}

TEST_F(WhileClosedTest, TheStateIsWrittenAtMostOncePerIntervalWhileThingsChange) {
  Monitor& monitor = Start();
  monitor.FinishStateSave();  // the start's state, written on the state writer's thread
  const std::string path = program_ + "/" + kStateFileName;
  // The gap between writes is the interval, or twenty times what the last write took where that
  // is longer (a write flushed to a busy disk may take 50 ms and more): a minute is past either.
  const auto past_the_gap = std::chrono::minutes(1);
  now_ += past_the_gap;
  SetString(store(), run_, "A", "C:\\a.exe");
  monitor.Timer1Tick();       // a pass that found something, well after the last write
  monitor.FinishStateSave();  // written on the state writer's thread
  ASSERT_TRUE(std::filesystem::exists(path));
  const std::string first = ReadAll(path);
  EXPECT_NE(first.find("=41"), std::string::npos);  // the name "A"
  SetString(store(), run_, "B", "C:\\b.exe");
  monitor.Timer1Tick();
  monitor.FinishStateSave();
  EXPECT_EQ(ReadAll(path), first) << "not again within the interval";
  now_ += past_the_gap;
  monitor.RoundTick();
  monitor.FinishStateSave();
  EXPECT_NE(ReadAll(path), first);
}

// A pass that reads keys is not a change: the other scans' first passes read every key, the slow
// sweep reads one now and then, and other keys are written all the time. None of that writes the
// state again; a watched value's data changed does, and the state saved then is what the next
// start compares with.
TEST_F(WhileClosedTest, TheStateIsWrittenOnlyWhenSomethingItHoldsChanged) {
  SetDword(store(), run_, "Number", 1);
  Monitor& monitor = Start();
  monitor.FinishStateSave();  // the start's state
  const std::string path = program_ + "/" + kStateFileName;
  ASSERT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove(path);  // a save from now on brings it back
  auto due_ticks = [&] {
    now_ += std::chrono::minutes(1);  // past any gap between writes
    monitor.Timer1Tick();
    monitor.Timer4Tick();  // first passes: every key read
    monitor.Timer5Tick();
    monitor.RoundTick();
    monitor.FinishStateSave();
  };
  due_ticks();
  EXPECT_FALSE(std::filesystem::exists(path)) << "the first passes wrote the state again";
  const KeyId elsewhere = MakeKey(store(), Root::kCurrentUser, "Software\\Elsewhere");
  SetString(store(), elsewhere, "Other", "C:\\other.exe");
  due_ticks();
  EXPECT_FALSE(std::filesystem::exists(path)) << "a key nobody watches wrote the state";
  for (int i = 0; i < 20; ++i) monitor.RoundTick();  // sweep steps
  due_ticks();
  EXPECT_FALSE(std::filesystem::exists(path)) << "the sweep wrote the state";

  EXPECT_TRUE(view_.With("list:").empty()) << ::testing::PrintToString(view_.calls);

  SetDword(store(), run_, "Number", 2);
  due_ticks();
  EXPECT_TRUE(std::filesystem::exists(path));
  monitor_.reset();  // ended without its quit's save: the state saved is what the next start reads
  view_.Clear();
  Start();
  EXPECT_TRUE(view_.With("list:").empty()) << ::testing::PrintToString(view_.calls);
}

// While things change the state is written on the writer's thread, through a connection of its
// own: the file is the text the quit's own save writes, and a file that cannot be written is said
// once, until it is written again.
TEST_F(WhileClosedTest, AStateWrittenOnTheWritersThreadIsTheTextTheQuitWrites) {
  Monitor& monitor = Start();
  monitor.FinishStateSave();
  const KeyId run_once = FindKeyId(store(), Root::kLocalMachine, std::string(kRunPath) + "Once");
  // A pass that found something, an interval after the last save: one is started; the outcome
  // is taken (and a failure said) by the next tick that looks, here at once.
  auto due_save = [&](const std::string& name) {
    SetString(store(), run_once, name, "C:\\other.exe");
    now_ += std::chrono::minutes(1);  // past the interval, and past twenty times a slow write
    monitor.Timer1Tick();
    monitor.FinishStateSave();
  };
  SetString(store(), run_, "Seen", "C:\\seen.exe");
  SetDword(store(), run_, "Number", 7);
  due_save("Other");
  const std::string path = program_ + "/" + kStateFileName;
  const std::string threaded = ReadAll(path);
  EXPECT_NE(threaded.find("=4f74686572"), std::string::npos);  // the name "Other"
  monitor.SaveState();
  EXPECT_EQ(ReadAll(path), threaded);

  // A folder where the file belongs.
  const std::string said = "The watch state could not be saved (";
  auto times_said = [&] {
    const Lines lines = view_.With("list:");
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.rfind(said, 0) == 0; });
  };
  view_.Clear();
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  due_save("Fails1");
  EXPECT_EQ(times_said(), 1);
  due_save("Fails2");
  EXPECT_EQ(times_said(), 1) << "said again while it stays";
  std::filesystem::remove(path);
  due_save("Works");
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  due_save("FailsAgain");
  EXPECT_EQ(times_said(), 2);
}

// The writer itself: a connection that cannot be opened leaves the file as it was (the state is
// written at the next chance); a file that cannot be written says why.
TEST(StateWriterTest, NoConnectionOrNoFileLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string file = dir.File("state");
  std::ofstream(file, std::ios::binary) << "before";
  SeenState seen;
  seen.file = file;
  StateWriter writer;
  writer.Start(seen, 1, [] { return std::unique_ptr<RegistryStore>(); });
  EXPECT_EQ(writer.Finish().outcome, StateWriter::Outcome::kNotRead);
  EXPECT_EQ(ReadAll(file), "before");
  EXPECT_EQ(writer.Take().outcome, StateWriter::Outcome::kNone);

  Machine machine(dir.File("machine"));
  seen.file = dir.File("no folder/state");
  writer.Start(seen, 2, machine.store().ConnectionOpener());
  const StateWriter::Result failed = writer.Finish();
  EXPECT_EQ(failed.outcome, StateWriter::Outcome::kFailed);
  EXPECT_FALSE(failed.error.empty());
  seen.file = file;
  writer.Start(seen, 2, machine.store().ConnectionOpener());
  EXPECT_EQ(writer.Finish().outcome, StateWriter::Outcome::kWritten);
  WatchState read;
  std::string why;
  EXPECT_TRUE(ParseWatchState(ReadAll(file), &read, &why)) << why;
}

}  // namespace
}  // namespace vantorel
