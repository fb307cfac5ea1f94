#include "engine/monitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "reporting/journal.h"
#include "support/fake_services.h"
#include "support/faulty_store.h"
#include "support/monitor_view.h"
#include "support/registry_helpers.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

using Calls = std::vector<std::string>;
using std::chrono::milliseconds;

const char kRunPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr ScanTimer kEveryTimer[] = {ScanTimer::kTimer1, ScanTimer::kTimer3,  ScanTimer::kTimer4,
                                     ScanTimer::kTimer5, ScanTimer::kFileMon, ScanTimer::kRound};
using Timers = std::set<ScanTimer>;
const Timers kRegistryScans = {ScanTimer::kTimer1, ScanTimer::kTimer4, ScanTimer::kTimer5};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A monitor on a fresh machine with the built-in keys, its program folder in the test's folder,
// every timer running as after a start with all controls on, and a steady clock the test moves.
class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest()
      : machine_(std::make_unique<Machine>(dir_.File("machine"))), program_(dir_.File("program")) {
    std::setlocale(LC_TIME, "C");
    std::filesystem::create_directory(program_);
    if (const char* state = getenv("XDG_STATE_HOME")) saved_state_home_ = state;
    setenv("XDG_STATE_HOME", dir_.File("state").c_str(), 1);
  }
  ~MonitorTest() override {
    monitor_.reset();
    if (saved_state_home_) {
      setenv("XDG_STATE_HOME", saved_state_home_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }

  Monitor& Start() {
    monitor_ =
        std::make_unique<Monitor>(*machine_, clock_, view_, timers_, [this] { return now_; });
    monitor_->set_program_folder(program_ + "/");
    monitor_->TakeIniSnapshots();
    monitor_->BuildKeyTable();
    monitor_->StartWatching();
    for (ScanTimer t : kEveryTimer) timers_.Start(t);
    monitor_->Timer1Tick();  // the first snapshots
    view_.Clear();
    return *monitor_;
  }

  // Another process's connection to whatever store is at the machine's path now.
  std::unique_ptr<RegistryStore> Writer() {
    StoreStatus status;
    std::unique_ptr<RegistryStore> store = machine_->OpenConnection(&status);
    EXPECT_TRUE(status.ok()) << status.message;
    return store;
  }
  // Runs every scan until each has nothing to do for the grace time, as their timers would.
  void SleepAll() {
    for (int i = 0; i < 3; ++i) {
      if (i == 1) now_ += Monitor::kWakeGrace;
      monitor_->Timer1Tick();
      monitor_->Timer4Tick();
      monitor_->Timer5Tick();
      monitor_->FileMonTick();
    }
  }
  void AppendTo(const std::string& file, const std::string& text) {
    std::ofstream(machine_->WindowsDir() + "/" + file, std::ios::binary | std::ios::app) << text;
  }
  void AddRunValue(const std::string& name, const std::string& data) {
    std::unique_ptr<RegistryStore> writer = Writer();
    SetString(*writer, FindKeyId(*writer, Root::kLocalMachine, kRunPath), name, data);
  }
  std::string Journal() const { return ReadAll(program_ + "/" + kJournalFileName); }
  // What the view shows of an entry told in the current-message line and the Changes list.
  static Calls Told(const std::string& line) { return {"msg:" + line, "list:" + line}; }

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
};

TEST_F(MonitorTest, DamageMetByAnyRegistryScanStopsTheRegistryScansForGood) {
  using Tick = void (Monitor::*)();
  int machines = 0;
  for (Tick tick : {&Monitor::Timer1Tick, &Monitor::Timer4Tick, &Monitor::Timer5Tick}) {
    FaultyStore* front = nullptr;
    machine_ = std::make_unique<Machine>(dir_.File("faulty" + std::to_string(++machines)),
                                         FaultyFront(&front));
    FaultyStore& faulty = *front;
    Monitor& monitor = Start();
    faulty.FailAlways(StoreOp::kAny, StoreFault::kDamaged);
    (monitor.*tick)();
    const std::string notice = FaultyStore::StatusOf(StoreFault::kDamaged).message +
                               "; registry monitoring is not running";
    Calls told = Told(notice);
    told.push_back("alert:" + notice);
    EXPECT_EQ(view_.calls, told);
    EXPECT_NE(Journal().find(notice + "\r\n"), std::string::npos) << Journal();
    EXPECT_EQ(timers_.running, (Timers{ScanTimer::kFileMon, ScanTimer::kRound}))
        << "the INI files do not live in the store";

    // It lasts: a store that answers again is not trusted again, and "On" starts nothing.
    faulty.Heal();
    view_.Clear();
    monitor.Timer1Tick();
    monitor.Timer3Tick();
    EXPECT_FALSE(monitor.SwitchOn());
    EXPECT_EQ(view_.calls, Calls{"alert:" + notice});
    EXPECT_EQ(timers_.running, (Timers{ScanTimer::kFileMon, ScanTimer::kRound}));
    monitor.SetScanTimerEnabled(ScanTimer::kFileMon, false);
    monitor_.reset();
    std::filesystem::remove(program_ + "/" + kJournalFileName);
  }
}

// A store replaced by another (a backup put back, say) under "Block all addings": the monitor goes
// on with the new file; what it holds beyond the old one is reported, and none of it deleted.
TEST_F(MonitorTest, AStoreReplacedByAnotherIsWatchedAndItsDifferencesReportedNotBlocked) {
  view_.block_all_addings = true;
  Monitor& monitor = Start();
  {
    Machine other(dir_.File("other"));
    SetString(other.store(), FindKeyId(other.store(), Root::kLocalMachine, kRunPath), "FromNewFile",
              "C:\\windows\\win.ini");
  }
  const std::string path = machine_->RegistryPath();
  ASSERT_EQ(std::rename(dir_.File("other/registry.db").c_str(), path.c_str()), 0);

  monitor.Timer1Tick();
  const std::string notice = "The registry store '" + path +
                             "' was replaced by another file while Vantorel ran; monitoring goes "
                             "on with the new file, from what it holds now";
  const std::string added =
      "[03/14/26 09:26:53] Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\"
      "FromNewFile=C:\\windows\\win.ini";
  const Calls expected = {"keys",          "msg:" + notice, "list:" + notice, "msg:" + added,
                          "list:" + added, "alarm",         "restore"};
  EXPECT_EQ(view_.calls, expected);
  EXPECT_NE(Journal().find(notice + "\r\n" + added + "\r\n"), std::string::npos) << Journal();
  EXPECT_TRUE(monitor.store_lost().empty());
  EXPECT_TRUE(timers_.Active(ScanTimer::kTimer1));
  std::unique_ptr<RegistryStore> writer = Writer();
  const KeyId run = FindKeyId(*writer, Root::kLocalMachine, kRunPath);
  view_.Clear();
  monitor.Timer1Tick();
  EXPECT_TRUE(HasValue(*writer, run, "FromNewFile")) << "blocking deleted what the new file held";
  EXPECT_TRUE(view_.calls.empty());

  // What is added to the new file from then on is reported and blocked, as ever.
  SetString(*writer, run, "AfterSwap", "C:\\windows\\win.ini");
  monitor.Timer1Tick();
  ASSERT_EQ(view_.With("list:").size(), 1u);
  EXPECT_TRUE(view_.With("list:")[0].ends_with("\\Run\\AfterSwap=C:\\windows\\win.ini BLOCKED!"));
  EXPECT_FALSE(HasValue(*writer, run, "AfterSwap"));
  EXPECT_TRUE(HasValue(*writer, run, "FromNewFile"));
}

// A store deleted with no other in its place: monitoring of the registry stops and says so, the
// monitor makes no store of its own there, and it goes on once a store is there again, with the
// scans that ran and those switched on meanwhile, but none that "Off" stopped.
TEST_F(MonitorTest, ADeletedStoreStopsTheRegistryScansUntilAStoreIsThereAgain) {
  Monitor& monitor = Start();
  timers_.Stop(ScanTimer::kTimer5);  // value change control off
  const std::string path = machine_->RegistryPath();
  ASSERT_EQ(unlink(path.c_str()), 0);

  monitor.Timer4Tick();
  const std::string notice = "The registry store '" + path +
                             "' was deleted while Vantorel ran; registry monitoring is not "
                             "running until a registry store is there again";
  Calls told = Told(notice);
  told.push_back("alert:" + notice);
  EXPECT_EQ(view_.calls, told);
  EXPECT_EQ(monitor.store_lost(), notice);
  EXPECT_EQ(timers_.running, (Timers{ScanTimer::kTimer3, ScanTimer::kFileMon, ScanTimer::kRound}));
  view_.Clear();
  for (int i = 0; i < 3; ++i) {
    monitor.Timer3Tick();
    monitor.Timer1Tick();
    monitor.Timer5Tick();
  }
  EXPECT_FALSE(monitor.SwitchOn());  // "On" starts nothing, and says why
  EXPECT_EQ(view_.calls, Calls{"alert:" + notice});
  monitor.SetScanTimerEnabled(ScanTimer::kTimer5, true);  // waits for a store
  EXPECT_EQ(timers_.running, (Timers{ScanTimer::kTimer3, ScanTimer::kFileMon, ScanTimer::kRound}));
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "the monitor made a store of its own";

  // Another process makes a new machine store there and adds a program to it before the monitor
  // looks: the monitor goes on with the store, and the addition is reported.
  {
    Machine again(machine_->folder());
    SetString(again.store(), FindKeyId(again.store(), Root::kLocalMachine, kRunPath), "Early",
              "C:\\early.exe");
  }
  view_.Clear();
  monitor.Timer3Tick();
  const std::string back = "A registry store is at '" + path +
                           "' again; monitoring goes on with it, from what it holds now";
  ASSERT_EQ(view_.With("list:").size(), 2u) << ::testing::PrintToString(view_.calls);
  EXPECT_EQ(view_.With("list:")[0], back);
  EXPECT_NE(view_.With("list:")[1].find("\\Run\\Early=C:\\early.exe"), std::string::npos);
  EXPECT_NE(Journal().find(back + "\r\n"), std::string::npos);
  EXPECT_EQ(timers_.running, Timers(std::begin(kEveryTimer), std::end(kEveryTimer)));
  AddRunValue("Probe", "C:\\x.exe");
  view_.Clear();
  monitor.Timer1Tick();
  ASSERT_EQ(view_.With("list:").size(), 1u);
  EXPECT_NE(view_.With("list:")[0].find("\\Run\\Probe=C:\\x.exe"), std::string::npos);

  // Lost again, then "Off": a store that comes back starts no scan.
  ASSERT_EQ(unlink(path.c_str()), 0);
  monitor.Timer1Tick();
  monitor.SwitchOff();
  { Machine again(machine_->folder()); }
  monitor.Timer3Tick();
  EXPECT_TRUE(monitor.store_lost().empty());
  EXPECT_TRUE(timers_.running.empty());
}

TEST_F(MonitorTest, AFileThatIsNoRegistryStoreInItsPlaceIsSaidAndWaitedOut) {
  Monitor& monitor = Start();
  const std::string path = machine_->RegistryPath();
  const std::string moved = dir_.File("kept.db");
  ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
  std::ofstream(path, std::ios::binary) << "not a database, but long enough to be read as one....";

  monitor.Timer1Tick();
  const std::vector<std::string> alerts = view_.With("alert:");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].starts_with("The registry store '" + path +
                                    "' was replaced by another "
                                    "file while Vantorel ran, and it cannot be used: "))
      << alerts[0];
  EXPECT_TRUE(alerts[0].ends_with(
      "; registry monitoring is not running until a registry store is there again"));
  EXPECT_EQ(alerts[0].find("cannot be opened"), std::string::npos) << "the path said twice";

  // The same file looked at again is not opened again; the store put back is taken.
  view_.Clear();
  monitor.Timer3Tick();
  EXPECT_TRUE(view_.calls.empty());
  ASSERT_EQ(std::rename(moved.c_str(), path.c_str()), 0);
  monitor.Timer3Tick();
  EXPECT_TRUE(monitor.store_lost().empty());
  EXPECT_TRUE(timers_.Active(ScanTimer::kTimer1));
}

// The idle sleep: a scan whose pass had nothing to do stops its timer once nothing happened for
// the grace time, and Timer3 with the last of them; a notification of the store's files wakes them
// and runs each at once, and they tick through the grace time after it before they sleep again.
TEST_F(MonitorTest, QuietScansSleepAndANotificationRunsThemAtOnce) {
  Monitor& monitor = Start();
  SleepAll();
  EXPECT_EQ(timers_.running, Timers{ScanTimer::kRound}) << "a timer ran while nothing changed";
  for (ScanTimer t : {ScanTimer::kTimer1, ScanTimer::kTimer3, ScanTimer::kTimer4,
                      ScanTimer::kTimer5, ScanTimer::kFileMon}) {
    EXPECT_TRUE(monitor.Asleep(t));
  }

  AddRunValue("Woken", "C:\\windows\\win.ini");
  monitor.StoreFilesChanged();
  EXPECT_EQ(timers_.running, (Timers{ScanTimer::kTimer1, ScanTimer::kTimer3, ScanTimer::kTimer4,
                                     ScanTimer::kTimer5, ScanTimer::kRound}));
  EXPECT_TRUE(view_.calls.empty()) << "a scan ran inside the notification";
  ASSERT_TRUE(timers_.RunPosted(monitor));
  ASSERT_EQ(view_.With("list:").size(), 1u) << ::testing::PrintToString(view_.calls);
  EXPECT_NE(view_.With("list:")[0].find("\\Run\\Woken="), std::string::npos);

  auto all_passes = [&] {
    monitor.Timer1Tick();
    monitor.Timer4Tick();
    monitor.Timer5Tick();
  };
  all_passes();
  now_ += Monitor::kWakeGrace / 2;
  all_passes();
  EXPECT_TRUE(timers_.Active(ScanTimer::kTimer1)) << "slept within the grace time of a write";
  now_ += Monitor::kWakeGrace;
  all_passes();
  EXPECT_EQ(timers_.running, Timers{ScanTimer::kRound});
}

// Notifications that come before the posted runs were made post nothing more: a burst of writes
// takes one pass of each scan, not one per value.
TEST_F(MonitorTest, ABurstOfWritesTakesOnePassOfEachScanNotOnePerValue) {
  Monitor& monitor = Start();
  SleepAll();
  std::unique_ptr<RegistryStore> writer = Writer();
  const KeyId run = FindKeyId(*writer, Root::kLocalMachine, kRunPath);
  for (int i = 0; i < 200; ++i) {
    SetString(*writer, run, "Burst" + std::to_string(i), "C:\\windows\\win.ini");
    monitor.StoreFilesChanged();
  }
  std::vector<ScanTimer> posted = timers_.posted;
  std::sort(posted.begin(), posted.end());
  EXPECT_EQ(posted,
            (std::vector<ScanTimer>{ScanTimer::kTimer1, ScanTimer::kTimer4, ScanTimer::kTimer5}));
  timers_.RunPosted(monitor);
  EXPECT_EQ(view_.With("list:").size(), 200u);
  // Once the posted runs are made, the next notification posts again.
  monitor.StoreFilesChanged();
  EXPECT_EQ(timers_.posted.size(), 3u);
}

// A write whose notification has not come yet (the event loop was busy, or the control scans'
// short interval came first) is still the addition scan's first: the tick of rename control or
// value change control that meets it runs the addition pass before its own.
TEST_F(MonitorTest, AWriteNotAnnouncedYetIsReportedBeforeAControlPass) {
  Monitor& monitor = Start();
  monitor.Timer4Tick();
  monitor.Timer5Tick();
  view_.Clear();
  for (ScanTimer control : {ScanTimer::kTimer4, ScanTimer::kTimer5}) {
    const std::string name = control == ScanTimer::kTimer4 ? "BeforeRename" : "BeforeValue";
    SCOPED_TRACE(name);
    AddRunValue(name, "C:\\windows\\win.ini");
    if (control == ScanTimer::kTimer4) {
      monitor.Timer4Tick();
    } else {
      monitor.Timer5Tick();
    }
    ASSERT_EQ(view_.With("list:").size(), 1u) << ::testing::PrintToString(view_.calls);
    EXPECT_NE(view_.With("list:")[0].find("\\Run\\" + name + "="), std::string::npos);
    view_.Clear();
    monitor.Timer1Tick();
    EXPECT_TRUE(view_.calls.empty()) << "reported twice";
  }
}

// The same for a write that lands during the control tick itself, before any of the looks at the
// store's change stamp the tick makes: whenever value change control reads a key after the write,
// the addition has been reported already, and it is reported once.
TEST_F(MonitorTest, AWriteLandingDuringAControlTickIsReportedBeforeTheControlPassReadsIt) {
  for (int landing = 1; landing <= 3; ++landing) {
    SCOPED_TRACE("before look " + std::to_string(landing));
    FaultyStore* front = nullptr;
    machine_ = std::make_unique<Machine>(dir_.File("landing" + std::to_string(landing)),
                                         FaultyFront(&front));
    Monitor& monitor = Start();
    monitor.Timer4Tick();
    monitor.Timer5Tick();
    view_.Clear();
    const std::string name = "Landing" + std::to_string(landing);
    const auto reported = [&] {
      for (const std::string& line : view_.With("list:")) {
        if (line.find("\\Run\\" + name + "=") != std::string::npos) return true;
      }
      return false;
    };
    int looks = 0;
    bool landed = false;
    int read_before_report = 0;
    front->before_call = [&](StoreOp op) {
      if (op == StoreOp::kChangeStamp && !landed && ++looks == landing) {
        AddRunValue(name, "C:\\windows\\win.ini");
        landed = true;
      }
      if (op == StoreOp::kListValues && landed && !reported()) ++read_before_report;
    };
    monitor.Timer5Tick();
    monitor.Timer1Tick();
    monitor.Timer5Tick();
    front->before_call = nullptr;
    EXPECT_TRUE(landed);
    EXPECT_EQ(read_before_report, 0);
    EXPECT_EQ(view_.With("list:").size(), 1u) << ::testing::PrintToString(view_.calls);
    EXPECT_TRUE(reported());
    monitor_.reset();
    std::filesystem::remove(program_ + "/" + kJournalFileName);
  }
}

// While everything sleeps, the slow round runs each sleeping scan once: a quiet round starts no
// timer, and a write whose notification was lost is found and wakes its scans.
TEST_F(MonitorTest, TheRoundFindsAWriteWhoseNotificationWasLost) {
  Monitor& monitor = Start();
  SleepAll();
  const int starts = timers_.starts;
  for (int i = 0; i < 3; ++i) monitor.RoundTick();
  EXPECT_EQ(timers_.starts, starts);
  EXPECT_TRUE(view_.calls.empty());

  AddRunValue("Unannounced", "C:\\windows\\system.ini");
  monitor.RoundTick();
  ASSERT_EQ(view_.With("list:").size(), 1u) << ::testing::PrintToString(view_.calls);
  EXPECT_NE(view_.With("list:")[0].find("\\Run\\Unannounced="), std::string::npos);
  EXPECT_TRUE(timers_.Active(ScanTimer::kTimer1));
  EXPECT_TRUE(timers_.Active(ScanTimer::kTimer3)) << "value change control's resets stayed asleep";
}

// A key put under control is watched from that moment, and the Changes list and the journal say
// so; one that cannot be watched stays in the list with the reason.
TEST_F(MonitorTest, AKeyPutUnderControlIsWatchedAtOnceAndSaidSo) {
  Monitor& monitor = Start();
  SleepAll();
  const KeyId key = MakeKey(machine_->store(), Root::kLocalMachine, "Software\\Taken");
  SetString(machine_->store(), key, "Old", "o");
  monitor.PutUnderControl("HKLM", "\\Software\\Taken");
  const std::string said = "Put under control, watched from now on: HKLM\\Software\\Taken";
  EXPECT_EQ(view_.calls, (Calls{"list:" + said, "keys"}));
  EXPECT_NE(Journal().find(said), std::string::npos);
  EXPECT_EQ(ReadAll(program_ + "/adk.vkl"), "HKLM\r\n\\Software\\Taken\r\n");
  EXPECT_FALSE(monitor.Asleep(ScanTimer::kTimer5)) << "the key's old state is taken at once";
  const std::vector<KeyRow> rows = KeyListRows(monitor.table());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().text, "HKLM\\Software\\Taken");
  EXPECT_EQ(rows.back().control_entry, 0);

  // What was there is the first snapshot; what comes now is reported.
  view_.Clear();
  monitor.Timer5Tick();
  SetString(machine_->store(), key, "New", "n");
  SetString(machine_->store(), key, "Old", "changed");
  monitor.Timer1Tick();
  monitor.Timer5Tick();
  const std::vector<std::string> lines = view_.With("list:");
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(view_.calls);
  EXPECT_NE(lines[0].find("Added HKLM\\Software\\Taken\\New=n"), std::string::npos);
  EXPECT_NE(lines[1].find("Value Changed HKLM\\Software\\Taken\\Old : o=> changed"),
            std::string::npos);

  view_.Clear();
  monitor.PutUnderControl("HKLM", "\\Software\\Missing");
  EXPECT_EQ(view_.With("list:"),
            std::vector<std::string>{"Put under control, but not watched: HKLM\\Software\\Missing "
                                     "(the key does not exist); it is watched from the next "
                                     "start-up on where it can be."});
  EXPECT_THROW(monitor.PutUnderControl("HKLM", "\\Software\\Two\nLines"), std::runtime_error);
  EXPECT_EQ(ReadAll(program_ + "/adk.vkl"),
            "HKLM\r\n\\Software\\Taken\r\nHKLM\r\n\\Software\\Missing\r\n");
}

// A second start on this machine leaves its request beside the store; the running one comes
// forward, says so and takes the request away, on the folder's change or on the next round.
TEST_F(MonitorTest, ASecondStartsRequestBringsTheWindowForwardOnce) {
  Monitor& monitor = Start();
  monitor.set_bring_up_request(BringUpRequestPath(machine_->folder()));
  EXPECT_EQ(BringUpRequestPath(machine_->folder()), machine_->folder() + "/vantorel.bringup");
  EXPECT_EQ(InstanceLockPath(machine_->folder()), machine_->folder() + "/vantorel.lock");
  const std::string notice =
      "Vantorel was started again on this machine; this one already watches it and goes on.";
  for (bool by_round : {false, true}) {
    view_.Clear();
    std::ofstream(BringUpRequestPath(machine_->folder())) << "\n";
    if (by_round) {
      monitor.RoundTick();
    } else {
      monitor.StoreFilesChanged();
    }
    EXPECT_EQ(
        view_.calls.size() >= 2 ? Calls(view_.calls.begin(), view_.calls.begin() + 2) : view_.calls,
        (Calls{"bring up", "list:" + notice}));
    EXPECT_FALSE(std::filesystem::exists(BringUpRequestPath(machine_->folder())));
    view_.Clear();
    monitor.RoundTick();
    EXPECT_EQ(view_.With("list:"), std::vector<std::string>{}) << "once per request";
  }
  EXPECT_NE(Journal().find(notice), std::string::npos);
}

TEST_F(MonitorTest, TheIniWatchSleepsAndIsWokenByItsFilesOrFoundByTheRound) {
  Monitor& monitor = Start();
  SleepAll();
  ASSERT_TRUE(monitor.Asleep(ScanTimer::kFileMon));
  EXPECT_EQ(monitor.IniWatchPaths(),
            (std::vector<std::string>{machine_->WindowsDir(), machine_->WindowsDir() + "/win.ini",
                                      machine_->WindowsDir() + "/system.ini"}));

  AppendTo("win.ini", "\r\n[Added]\r\n" + std::string(300, 'x') + "\r\n");
  monitor.IniFilesChanged();
  EXPECT_TRUE(timers_.Active(ScanTimer::kFileMon));
  EXPECT_EQ(timers_.posted, std::vector<ScanTimer>{ScanTimer::kFileMon});
  timers_.RunPosted(monitor);
  const std::vector<std::string> win_ini = {"Win.ini changed", "WIN.INI: -->[Added]",
                                            "WIN.INI: -->" + std::string(300, 'x')};
  EXPECT_EQ(view_.With("list:"), win_ini);

  now_ += Monitor::kWakeGrace;
  monitor.FileMonTick();
  ASSERT_TRUE(monitor.Asleep(ScanTimer::kFileMon));
  AppendTo("system.ini", "\r\n[Added]\r\n" + std::string(300, 'x') + "\r\n");
  monitor.RoundTick();
  std::vector<std::string> both = win_ini;
  for (const std::string& line :
       {std::string("System.ini changed"), std::string("SYSTEM.INI: -->[Added]"),
        "SYSTEM.INI: -->" + std::string(300, 'x')}) {
    both.push_back(line);
  }
  EXPECT_EQ(view_.With("list:"), both);
}

// A scan asleep when the store went runs again once a store is back, as one that was ticking.
TEST_F(MonitorTest, ScansAsleepWhenTheStoreIsLostRunAgainWhenItIsBack) {
  Monitor& monitor = Start();
  SleepAll();
  ASSERT_EQ(unlink(machine_->RegistryPath().c_str()), 0);
  monitor.RoundTick();
  ASSERT_FALSE(monitor.store_lost().empty());
  EXPECT_EQ(timers_.running, (Timers{ScanTimer::kTimer3, ScanTimer::kRound}))
      << "nothing looks for the store";
  { Machine again(machine_->folder()); }
  monitor.Timer3Tick();
  ASSERT_TRUE(monitor.store_lost().empty());
  for (ScanTimer t : kRegistryScans) EXPECT_TRUE(timers_.Active(t));
}

TEST_F(MonitorTest, ATimerSwitchedOffOrOffForAllIsNotWokenAgain) {
  Monitor& monitor = Start();
  SleepAll();
  ASSERT_TRUE(monitor.Asleep(ScanTimer::kTimer4));
  monitor.SetScanTimerEnabled(ScanTimer::kTimer4, false);  // rename control off in the options
  monitor.StoreFilesChanged();
  EXPECT_TRUE(timers_.Active(ScanTimer::kTimer1));
  EXPECT_FALSE(timers_.Active(ScanTimer::kTimer4));
  timers_.RunPosted(monitor);

  // "Off" with runs posted and scans asleep: none of them runs, and "On" starts them all.
  SleepAll();
  AddRunValue("WhileOff", "C:\\windows\\win.ini");
  monitor.StoreFilesChanged();
  monitor.SwitchOff();
  EXPECT_EQ(view_.calls,
            (Calls{"list:Registry control disabled", "msg:Registry control disabled"}));
  timers_.RunPosted(monitor);
  monitor.StoreFilesChanged();
  monitor.IniFilesChanged();
  EXPECT_TRUE(timers_.running.empty());
  EXPECT_EQ(view_.calls.size(), 2u);
  EXPECT_TRUE(monitor.SwitchOn());
  EXPECT_EQ(timers_.running, Timers(std::begin(kEveryTimer), std::end(kEveryTimer)));
}

TEST_F(MonitorTest, TheStoreWatchCoversTheStoresFilesThatExistAndTheirFolder) {
  Monitor& monitor = Start();
  const std::vector<std::string> files = machine_->store().Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], machine_->RegistryPath());
  std::vector<std::string> expected;
  for (const std::string& file : files) {
    if (std::filesystem::exists(file)) expected.push_back(file);
  }
  expected.push_back(machine_->folder());
  EXPECT_EQ(monitor.StoreWatchPaths(), expected);
}

// The journal that cannot be written: told once, after the tick's own lines (so a virus mark still
// follows its entry), until a line is written again; outside a tick at once. Meanwhile its lines
// go to the user's own journal in the state folder, which the notice names.
TEST_F(MonitorTest, AFailingJournalIsToldOnceUntilALineIsWrittenAgain) {
  const std::string journal = program_ + "/" + kJournalFileName;
  const std::string fallback = dir_.File("state") + "/vantorel/" + kJournalFileName;
  std::filesystem::create_directory(journal);  // a folder where the file should be
  Monitor& monitor = Start();
  monitor.context().virus_lookup = [](const std::string&) { return std::string("Bad"); };
  const std::string notice = "Journal not written: Is a directory: " + journal +
                             "; its lines go to " + fallback + " until it can be written again";
  EXPECT_EQ(view_.calls, Calls{}) << "nothing to write yet";

  AddRunValue("One", "C:\\x.exe");
  monitor.Timer1Tick();
  std::vector<std::string> changes = view_.With("list:");
  ASSERT_EQ(changes.size(), 3u) << ::testing::PrintToString(view_.calls);
  EXPECT_NE(changes[0].find("\\Run\\One="), std::string::npos);
  EXPECT_EQ(changes[1], "May be a virus! Bad");
  EXPECT_EQ(changes[2], notice);
  EXPECT_EQ(view_.calls.back(), "list:" + notice) << "the notice came before the tick ended";

  AddRunValue("Two", "C:\\x.exe");
  monitor.Timer1Tick();
  monitor.AddToLog("kept too");
  EXPECT_EQ(view_.With("list:").size(), 5u) << "told twice";
  const std::string kept = ReadAll(fallback);
  EXPECT_NE(kept.find("\\Run\\One="), std::string::npos) << kept;
  EXPECT_NE(kept.find("May be a virus! Bad\r\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("\\Run\\Two="), std::string::npos) << kept;
  EXPECT_NE(kept.find("kept too\r\n"), std::string::npos) << kept;

  std::filesystem::remove(journal);
  monitor.AddToLog("back");
  EXPECT_EQ(ReadAll(journal), "back\r\n");
  std::filesystem::remove(journal);
  std::filesystem::create_directory(journal);
  view_.Clear();
  monitor.AddToLog("kept");
  EXPECT_EQ(view_.calls, Calls{"list:" + notice});
  monitor.AddToLog("kept again");
  EXPECT_EQ(view_.calls.size(), 1u);

  // Where the state folder cannot take it either, the notice says only what failed.
  std::filesystem::remove_all(dir_.File("state"));
  std::ofstream(dir_.File("state")) << "a file in the folder's place";
  std::filesystem::remove(journal);
  monitor.AddToLog("back");
  std::filesystem::remove(journal);
  std::filesystem::create_directory(journal);
  view_.Clear();
  monitor.AddToLog("lost");
  EXPECT_EQ(view_.calls, Calls{"list:Journal not written: Is a directory: " + journal});
}

}  // namespace
}  // namespace vantorel
