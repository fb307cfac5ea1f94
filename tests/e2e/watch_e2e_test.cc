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

class WatchE2e : public ProgramE2e {};

TEST_F(WatchE2e, AddedAutostartValueReachesTheJournal) {
  Start();
  ProcessResult add = Vreg({"add", kRun, "/v", "Probe", "/d", "C:\\probe.exe", "/f"});
  ASSERT_EQ(add.exit_code, 0) << add.out;
  const std::regex line(
      R"(\[[^\]]+ [^\]]+\] Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Probe=C:\\probe\.exe\r\n)");
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(Journal(), line); }, 5000))
      << "journal: " << Journal() << "\nprogram: " << Log();
  EXPECT_TRUE(program_->Running());
}

TEST_F(WatchE2e, BlockAllAddingsStoredBeforeStartDeletesTheValue) {
  ASSERT_EQ(Vreg({"add", "HKCU\\Software\\Vantorel", "/v", "badd", "/d", "1", "/f"}).exit_code, 0);
  Start();
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Probe", "/d", "C:\\probe.exe", "/f"}).exit_code, 0);
  const std::regex line(
      R"(\] Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Probe=C:\\probe\.exe BLOCKED!\r\n)");
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(Journal(), line); }, 5000))
      << "journal: " << Journal() << "\nprogram: " << Log();
  TRegistry run(machine_->store());
  run.SetRootKey(Root::kLocalMachine);
  ASSERT_TRUE(run.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false));
  EXPECT_TRUE(WaitFor([&] { return !run.ValueExists("Probe"); }, 5000));
}

TEST_F(WatchE2e, RewrittenWinIniLineReachesTheJournal) {
  Start();
  const std::string path = machine_->WindowsDir() + "/win.ini";
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string changed = text.str();
  const size_t at = changed.find("MAPI=1");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 6, "MAPI=0");
  // Written beside it and renamed over it, as editors save: no tick sees half a file.
  {
    std::ofstream out(path + ".new", std::ios::binary);
    out << changed;
  }
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_TRUE(WaitFor(
      [&] { return Journal().find("WIN.INI: MAPI=1-->MAPI=0\r\n") != std::string::npos; }, 5000))
      << "journal: " << Journal() << "\nprogram: " << Log();
  EXPECT_TRUE(program_->Running());
}

// The control list shipped in the program folder, on a new machine: the places it adds to the
// built-in keys are watched from the first start.
TEST_F(WatchE2e, ShippedControlListWatchesTheCurrentUsersRunAndWinlogon) {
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
        const std::string journal = Journal();
        return std::regex_search(journal, run_line) && std::regex_search(journal, winlogon_line);
      },
      5000))
      << "journal: " << Journal() << "\nprogram: " << Log();
}

// Value change control at work in the real program: the switches are stored before the start and
// the values put in place; the program is ready once an addition of its own probe is journalled.
class ChangesE2e : public WatchE2e {
 protected:
  void Store(const std::string& name) {
    ASSERT_EQ(Vreg({"add", "HKCU\\Software\\Vantorel", "/v", name, "/d", "1", "/f"}).exit_code, 0);
  }
  void StartAndSettle() {
    Start();
    ASSERT_EQ(Vreg({"add", kRun, "/v", "Ready", "/t", "REG_DWORD", "/d", "0", "/f"}).exit_code, 0);
    ASSERT_TRUE(WaitFor([&] { return Journal().find("Run\\Ready=") != std::string::npos; }, 5000))
        << Log();
    // Value change control has taken the old state of the key once it reports a change of the
    // probe; waiting a fixed time instead fails on a machine busy enough.
    ASSERT_TRUE(WaitFor(
        [&] {
          if (Vreg({"add", kRun, "/v", "Ready", "/t", "REG_DWORD", "/d", std::to_string(++probe_),
                    "/f"})
                  .exit_code != 0) {
            return false;
          }
          return WaitFor([&] { return Journal().find("\\Run\\Ready : ") != std::string::npos; },
                         200);
        },
        10000))
        << "journal: " << Journal() << "\nprogram: " << Log();
  }
  int probe_ = 0;
  std::string RunText(const std::string& name) {
    TRegistry run(machine_->store());
    run.SetRootKey(Root::kLocalMachine);
    if (!run.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false)) return "?";
    return run.ValueExists(name) ? run.ReadString(name) : "(none)";
  }
};

TEST_F(ChangesE2e, AChangedDwordReachesTheJournalAndTheHarmlessValueItsAddedLine) {
  Store("VCK");
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Level", "/t", "REG_DWORD", "/d", "1", "/f"}).exit_code, 0);
  StartAndSettle();
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Level", "/t", "REG_DWORD", "/d", "2", "/f"}).exit_code, 0);
  const std::regex changed(
      R"(\]  Value Changed HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Level : 1=> 2\r\n)");
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(Journal(), changed); }, 5000))
      << "journal: " << Journal() << "\nprogram: " << Log();

  ProcessResult add =
      Vreg({"add", kRun, "/v", "Test", "/d", "C:\\vantorel-harmless-test.exe", "/f"});
  ASSERT_EQ(add.exit_code, 0) << add.out;
  const std::regex added(
      R"(\] Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Test=C:\\vantorel-harmless-test\.exe\r\n)");
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(Journal(), added); }, 5000))
      << "journal: " << Journal() << "\nprogram: " << Log();
  EXPECT_TRUE(program_->Running());
}

TEST_F(ChangesE2e, BlockAllChangesKeepsTheOldText) {
  Store("VCK");
  Store("noch");
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Text", "/d", "first text", "/f"}).exit_code, 0);
  StartAndSettle();
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Text", "/d", "second text", "/f"}).exit_code, 0);
  EXPECT_TRUE(WaitFor([&] { return RunText("Text") == "first text"; }, 5000))
      << RunText("Text") << "\nprogram: " << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(RunText("Text"), "first text");
  EXPECT_TRUE(program_->Running());
}

}  // namespace
}  // namespace vantorel
