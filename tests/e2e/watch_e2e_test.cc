// The real program on a temporary machine, changed from outside with the real vreg.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/program_fixture.h"
#include "platform/machine.h"
#include "registry/registry.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

// Runs the real program on a temporary machine, changes that machine from outside and polls the
// journal file, and in the blocking tests the registry store too, until the expected outcome shows
// or patience runs out. Switches, the control list and values meant to count as old go in before
// Start(); changes meant to be reported go in after it, because Start() returns only once a probe
// addition has been journalled. PlacesE2e drives one table of writes through a free and a blocking
// run. ChangesE2e adds a second settling step, since reporting changed values needs an old state
// to compare with.
class WatchE2e : public ProgramE2e {};

TEST_F(WatchE2e, AddedAutostartValueReachesTheJournal) {
  Start();
  ProcessResult add = Vreg({"add", kRun, "/v", "Probe", "/d", "C:\\probe.exe", "/f"});
  ASSERT_EQ(add.exit_code, 0) << add.out;
  // The raw string leaves \r\n to the regex engine, which matches the journal's CR LF. Pinning the
  // line end right after the data means a line ending in " BLOCKED!" does not match.
  const std::regex line(
      R"(\[[^\]]+ [^\]]+\] Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Probe=C:\\probe\.exe\r\n)");
  // The journal is read again from the file on each try, because another process is appending to
  // it.
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(Journal(), line); }, kPatienceMs))
      << "journal: " << Journal() << "\nprogram: " << Log();
  // A journal line proves only that the program lived long enough to write it, so its survival is
  // checked separately.
  EXPECT_TRUE(program_->Running());
}

TEST_F(WatchE2e, BlockAllAddingsStoredBeforeStartDeletesTheValue) {
  // Start() still works with this switch on: its probes are blocked too, but the wait looks only
  // for "\Run\StartProbe1=" and the like, not for the end of the line, so a blocked line answers
  // as well.
  ASSERT_EQ(Vreg({"add", "HKCU\\Software\\Vantorel", "/v", "badd", "/d", "1", "/f"}).exit_code, 0);
  Start();
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Probe", "/d", "C:\\probe.exe", "/f"}).exit_code, 0);
  const std::regex line(
      R"(\] Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Probe=C:\\probe\.exe BLOCKED!\r\n)");
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(Journal(), line); }, kPatienceMs))
      << "journal: " << Journal() << "\nprogram: " << Log();
  // The test looks into the same store that the program and vreg use, so a deletion made by the
  // program becomes visible here without going through the journal.
  TRegistry run(machine_->store());
  run.SetRootKey(Root::kLocalMachine);
  ASSERT_TRUE(run.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false));
  // The journal line and the deletion are two separate effects, so the deletion gets its own wait
  // and no order between them is assumed.
  EXPECT_TRUE(WaitFor([&] { return !run.ValueExists("Probe"); }, kPatienceMs));
}

TEST_F(WatchE2e, RewrittenWinIniLineReachesTheJournal) {
  Start();
  const std::string path = machine_->WindowsDir() + "/win.ini";
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string changed = text.str();
  const size_t at = changed.find("MAPI=1");
  // Without this stop, a win.ini lacking the line would make replace() throw std::out_of_range on
  // npos, hiding the real cause.
  ASSERT_NE(at, std::string::npos);
  // 6 is the length of "MAPI=1"; the new text is as long, so the rest of the file keeps its bytes
  // and offsets and only this one line differs.
  changed.replace(at, 6, "MAPI=0");
  // Written beside it and renamed over it, as editors save: no tick sees half a file.
  {
    // The inner scope closes the stream, and so flushes it, before the rename; otherwise the
    // renamed file could still lack buffered text.
    std::ofstream out(path + ".new", std::ios::binary);
    out << changed;
  }
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_TRUE(
      WaitFor([&] { return Journal().find("WIN.INI: MAPI=1-->MAPI=0\r\n") != std::string::npos; },
              kPatienceMs))
      << "journal: " << Journal() << "\nprogram: " << Log();
  EXPECT_TRUE(program_->Running());
}

// The control list shipped in the program folder, on a new machine: the places it adds to the
// built-in keys are watched from the first start.
TEST_F(WatchE2e, ShippedControlListWatchesTheCurrentUsersRunAndWinlogon) {
  // The list must be in the folder before Start(), as the test is about the first start. copy_file
  // throws on failure, which fails the test here rather than later as a missing journal line.
  std::filesystem::copy_file(std::string(VANTOREL_DATA_DIR) + "/adk.vkl",
                             program_dir_ + "/adk.vkl");
  Start();
  ProcessResult run = Vreg({"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v",
                            "Probe", "/d", "C:\\probe.exe", "/f"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ProcessResult winlogon =
      Vreg({"add", "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "/v",
            "Taskman", "/d", "C:\\taskman.exe", "/f"});
  ASSERT_EQ(winlogon.exit_code, 0) << winlogon.out;
  const std::regex run_line(
      R"(\] Added HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Probe=C:\\probe\.exe\r\n)");
  const std::regex winlogon_line(
      R"(\] Added HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Taskman=C:\\taskman\.exe\r\n)");
  EXPECT_TRUE(WaitFor(
      [&] {
        // One copy serves both patterns, so the file is read once per try. The two lines may come
        // in either order.
        const std::string journal = Journal();
        return std::regex_search(journal, run_line) && std::regex_search(journal, winlogon_line);
      },
      kPatienceMs))
      << "journal: " << Journal() << "\nprogram: " << Log();
}

// One write of the kind persistence tests make, to each shipped place: a new value, a new subkey
// (with a value in it), or a new value in a subkey that a fresh machine has.
struct PlaceWrite {
  // Must begin with HKLM or HKCU and a backslash: Exists() cuts at the first backslash and takes
  // any other root for the current user.
  const char* key;     // the key the write goes to
  const char* subkey;  // a new subkey made in it, or nullptr
  // An empty name means the key's default value, which Write() passes as /ve.
  const char* name;    // the value written (in the subkey, when there is one)
  const char* data;
  bool with_subkeys = false;  // watched with its subkeys: the subkey's value is reported too
};

// A new row needs a place that the built-in keys or the shipped list watch, and a value or subkey
// that a fresh machine lacks; otherwise no "Added" line comes and the whole test waits until it
// times out. Rows with a subkey but without the last flag, such as BootVerificationProgram, expect
// a line for the subkey only.
const PlaceWrite kPlaceWrites[] = {
    {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", nullptr, "Probe", "C:\\p1.exe"},
    {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", nullptr,
     "Probe", "C:\\p2.exe"},
    {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", nullptr,
     "Probe", "C:\\p3.exe"},
    {"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", nullptr, "Taskman",
     "C:\\p4.exe"},
    {"HKLM\\Software\\Microsoft\\Command Processor", nullptr, "AutoRun", "C:\\p5.cmd"},
    {"HKCU\\Software\\Microsoft\\Command Processor", nullptr, "AutoRun", "C:\\p6.cmd"},
    {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", nullptr,
     "Startup", "C:\\p7"},
    {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", nullptr,
     "Probe", "C:\\p8"},
    {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", nullptr,
     "Startup", "C:\\p9"},
    {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", nullptr,
     "Probe", "C:\\p10"},
    {"HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", nullptr, "Load",
     "C:\\p11.exe"},
    {"HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", nullptr, "Shell",
     "C:\\p12.exe"},
    {"HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify", "Probe13",
     "DllName", "C:\\p13.dll", true},
    {"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify", "Probe14",
     "DllName", "C:\\p14.dll", true},
    {"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution "
     "Options\\notepad.exe",
     nullptr, "Debugger", "C:\\p15.exe"},
    {"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit", "notepad.exe",
     "MonitorProcess", "C:\\p16.exe", true},
    {"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", nullptr, "IconServiceLib",
     "p17.dll"},
    {"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Custom", "p18.exe",
     "{p18}.sdb", "p18", true},
    {"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\InstalledSDB", "{p19}",
     "DatabasePath", "C:\\p19.sdb", true},
    {"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Accessibility\\ATs", "p20", "StartExe",
     "C:\\p20.exe", true},
    {"HKCU\\Environment", nullptr, "UserInitMprLogonScript", "C:\\p21.bat"},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager", nullptr, "SetupExecute", "p22"},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\AppCertDlls", nullptr, "Probe",
     "C:\\p23.dll"},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", nullptr,
     "COR_PROFILER", "{p24}"},
    {"HKLM\\Software\\Microsoft\\Active Setup\\Installed Components", "{p25}", "StubPath",
     "C:\\p25.exe", true},
    {"HKCU\\Software\\Microsoft\\Active Setup\\Installed Components", "{p26}", "Version", "1,0",
     true},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Lsa", nullptr, "Probe", "p27"},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Lsa\\OSConfig", nullptr, "Probe", "p28"},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors", "Evil Port", "Driver", "p29.dll",
     true},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Print "
     "Processors",
     "evilproc", "Driver", "p30.dll", true},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Control", "BootVerificationProgram", "ImagePath",
     "C:\\p31.exe"},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Services", "EvilService", "ImagePath", "C:\\p32.exe", true},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Spooler", nullptr, "FailureCommand",
     "C:\\p32b.exe"},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Schedule\\Parameters", nullptr, "ServiceMain",
     "p32c"},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Services\\W32Time\\TimeProviders", "p33", "DllName",
     "C:\\p33.dll", true},
    {"HKLM\\SYSTEM\\CurrentControlSet\\Services\\WinSock2\\Parameters", nullptr, "Probe", "p34"},
    {"HKCU\\Software\\Classes\\CLSID", "{p35}", "", "C:\\p35.dll"},
    {"HKCU\\Control Panel\\Desktop", nullptr, "SCRNSAVE.EXE", "C:\\p36.scr"},
    {"HKLM\\Software\\Microsoft\\Windows\\Windows Error Reporting\\Hangs", nullptr, "Debugger",
     "C:\\p37.exe"},
    {"HKLM\\Software\\Microsoft\\Terminal Server Client", nullptr, "ClxDllPath", "C:\\p38.dll"},
    {"HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", nullptr, "Probe",
     "C:\\p39.exe"},
    {"HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce", nullptr, "Probe",
     "C:\\p40.exe"},
    {"HKLM\\Software\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution "
     "Options",
     "notepad.exe", "Debugger", "C:\\p41.exe", true},
    {"HKLM\\Software\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Windows", nullptr,
     "IconServiceLib", "p42.dll"},
    {"HKLM\\Software\\WOW6432Node\\Microsoft\\Active Setup\\Installed Components", "{p43}",
     "StubPath", "C:\\p43.exe", true},
};

// The journal lines a write gives, in the order they must come; `suffix` is " BLOCKED!" or "".
std::vector<std::string> PlaceLines(const PlaceWrite& w, const std::string& suffix) {
  const std::string key = w.key;
  if (w.subkey == nullptr) {
    // The first table row gives "] Added
    // HKCU\Software\Microsoft\Windows\CurrentVersion\Run\Probe=C:\p1.exe" and CR LF. The leading
    // bracket is the end of the time stamp.
    return {"] Added " + key + "\\" + w.name + "=" + w.data + suffix + "\r\n"};
  }
  std::vector<std::string> lines = {"] Added " + key + "\\" + w.subkey + suffix + "\r\n"};
  // For Probe13 a free run expects "...\Notify\Probe13" and then
  // "...\Notify\Probe13\DllName=C:\p13.dll". In a blocking run the subkey itself is refused, so
  // only its own line is asked for.
  if (w.with_subkeys && suffix.empty()) {
    lines.push_back("] Added " + key + "\\" + w.subkey + "\\" + w.name + "=" + w.data + "\r\n");
  }
  return lines;
}

// The bool parameter says whether "Block all addings" is on, so each value runs the same table on
// a machine of its own.
class PlacesE2e : public WatchE2e, public ::testing::WithParamInterface<bool> {
 protected:
  // Key and subkey are joined into one path, so a single vreg call makes the subkey and the value
  // in it. The assertion leaves only this helper: after a failed write the test goes on with the
  // next row.
  void Write(const PlaceWrite& w) {
    const std::string key = w.subkey == nullptr ? w.key : std::string(w.key) + "\\" + w.subkey;
    std::vector<std::string> args = {"add", key};
    if (*w.name == '\0') {
      args.push_back("/ve");
    } else {
      args.insert(args.end(), {"/v", w.name});
    }
    args.insert(args.end(), {"/d", w.data, "/f"});
    ProcessResult add = Vreg(args);
    ASSERT_EQ(add.exit_code, 0) << key << ": " << add.out;
  }
  // For a row with a subkey only the subkey's presence counts, not the value in it. For other rows
  // a key that cannot be opened counts as the value being absent.
  bool Exists(const PlaceWrite& w) {
    const std::string key = w.key;
    const size_t slash = key.find('\\');
    TRegistry reg(machine_->store());
    // For "HKLM\Software\Microsoft\Command Processor" the cut is at 4: "HKLM" picks the root, and
    // the path keeps its leading backslash.
    reg.SetRootKey(key.substr(0, slash) == "HKLM" ? Root::kLocalMachine : Root::kCurrentUser);
    if (w.subkey != nullptr) return reg.KeyExists(key.substr(slash) + "\\" + w.subkey);
    return reg.OpenKey(key.substr(slash), false) && reg.ValueExists(w.name);
  }
};

// The real program with the shipped list on a new machine: every write reaches the journal, and
// under "Block all addings" every new value and subkey is gone.
TEST_P(PlacesE2e, AWriteToEachShippedPlaceReachesTheJournal) {
  const bool blocked = GetParam();
  std::filesystem::copy_file(std::string(VANTOREL_DATA_DIR) + "/adk.vkl",
                             program_dir_ + "/adk.vkl");
  if (blocked) {
    ASSERT_EQ(Vreg({"add", "HKCU\\Software\\Vantorel", "/v", "badd", "/d", "1", "/f"}).exit_code,
              0);
  }
  Start();
  // The writes all go out before the first wait, so the program meets them as a burst and they
  // share one time limit.
  for (const PlaceWrite& w : kPlaceWrites) Write(w);
  const std::string suffix = blocked ? " BLOCKED!" : "";
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::string journal = Journal();
        for (const PlaceWrite& w : kPlaceWrites) {
          // The search restarts for each row, so rows may be journalled in any order, while the
          // lines within one row must follow each other in the order PlaceLines() gives.
          size_t at = 0;
          for (const std::string& line : PlaceLines(w, suffix)) {
            at = journal.find(line, at);
            if (at == std::string::npos) return false;
          }
        }
        return true;
      },
      kPatienceMs));
  // Read afresh after the wait, so that on a timeout each missing line is named instead of one
  // bare failure. Order is not checked again here.
  const std::string journal = Journal();
  for (const PlaceWrite& w : kPlaceWrites) {
    for (const std::string& line : PlaceLines(w, suffix)) {
      EXPECT_NE(journal.find(line), std::string::npos) << line;
    }
    if (blocked) {
      EXPECT_FALSE(Exists(w)) << w.key << " " << (w.subkey ? w.subkey : w.name);
    }
  }
  EXPECT_TRUE(program_->Running()) << Log();
}

// The generator turns the parameter into the test name's suffix, Free or Blocked; gtest requires
// these suffixes to be unique.
INSTANTIATE_TEST_SUITE_P(Places, PlacesE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Blocked" : "Free"; });

// Value change control at work in the real program: the switches are stored before the start and
// the values put in place; the program is ready once an addition of its own probe is journalled.
class ChangesE2e : public WatchE2e {
 protected:
  // Switches are stored as the text "1" in the program's own settings key.
  void Store(const std::string& name) {
    ASSERT_EQ(Vreg({"add", "HKCU\\Software\\Vantorel", "/v", name, "/d", "1", "/f"}).exit_code, 0);
  }
  void StartAndSettle() {
    // With VCK stored beforehand, the first wait in Start() is satisfied at once, so readiness
    // rests on its probe additions.
    Start();
    ASSERT_EQ(Vreg({"add", kRun, "/v", "Ready", "/t", "REG_DWORD", "/d", "0", "/f"}).exit_code, 0);
    // An addition is written as name and "=", a change as name and " : ", which is how this wait
    // and the next tell the two kinds of line apart.
    ASSERT_TRUE(
        WaitFor([&] { return Journal().find("Run\\Ready=") != std::string::npos; }, kPatienceMs))
        << Log();
    // Value change control has taken the old state of the key once it reports a change of the
    // probe; waiting a fixed time instead fails on a machine busy enough.
    ASSERT_TRUE(RetryUntil(
        [&] {
          // The counter grows before use, so tries write 1, 2, 3 and so on, each different from
          // the stored 0 and from the try before. Repeating one number would be no change, and
          // nothing would be reported.
          Vreg({"add", kRun, "/v", "Ready", "/t", "REG_DWORD", "/d", std::to_string(++ready_),
                "/f"});
        },
        [&] { return Journal().find("\\Run\\Ready : ") != std::string::npos; }, kPatienceMs))
        << "journal: " << Journal() << "\nprogram: " << Log();
  }
  int ready_ = 0;
  // Returns "?" when the key cannot be opened and "(none)" when the value is missing, so a polling
  // caller just sees a text that does not match yet, and a failure message shows which case it
  // was.
  std::string RunText(const std::string& name) {
    TRegistry run(machine_->store());
    run.SetRootKey(Root::kLocalMachine);
    if (!run.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false)) return "?";
    return run.ValueExists(name) ? run.ReadString(name) : "(none)";
  }
};

TEST_F(ChangesE2e, AChangedDwordReachesTheJournalAndTheHarmlessValueItsAddedLine) {
  Store("VCK");
  // Level exists before the start, so it belongs to the old state and the later write of 2 is a
  // change, not an addition.
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Level", "/t", "REG_DWORD", "/d", "1", "/f"}).exit_code, 0);
  StartAndSettle();
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Level", "/t", "REG_DWORD", "/d", "2", "/f"}).exit_code, 0);
  const std::regex changed(
      R"(\]  Value Changed HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Level : 1=> 2\r\n)");
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(Journal(), changed); }, kPatienceMs))
      << "journal: " << Journal() << "\nprogram: " << Log();

  ProcessResult add =
      Vreg({"add", kRun, "/v", "Test", "/d", "C:\\vantorel-harmless-test.exe", "/f"});
  ASSERT_EQ(add.exit_code, 0) << add.out;
  const std::regex added(
      R"(\] Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Test=C:\\vantorel-harmless-test\.exe\r\n)");
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(Journal(), added); }, kPatienceMs))
      << "journal: " << Journal() << "\nprogram: " << Log();
  EXPECT_TRUE(program_->Running());
}

TEST_F(ChangesE2e, BlockAllChangesKeepsTheOldText) {
  Store("VCK");
  // VCK alone lets a change through and reports it, as in the test above; with noch as well, the
  // old value is expected back.
  Store("noch");
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Text", "/d", "first text", "/f"}).exit_code, 0);
  StartAndSettle();
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Text", "/d", "second text", "/f"}).exit_code, 0);
  // vreg has exited by now, so "second text" was already written; reading "first text" means the
  // program has put it back.
  EXPECT_TRUE(WaitFor([&] { return RunText("Text") == "first text"; }, kPatienceMs))
      << RunText("Text") << "\nprogram: " << Log();
  // A second look after a pause catches a value that was restored only for a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(RunText("Text"), "first text");
  EXPECT_TRUE(program_->Running());
}

}  // namespace
}  // namespace vantorel
