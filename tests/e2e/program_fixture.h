// The real program on a temporary machine, in its own program folder, changed from outside with
// the real vreg: what the end-to-end tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "registry/registry.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantorel {

inline const std::string kBin = VANTOREL_BIN_DIR;
inline constexpr char kRun[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Waits until the program watches the machine's Run key: `add` writes a probe value there under a
// new name on each try (a value there before the program's first look at the key is never
// reported), until the journal holds the addition of any of this call's probes. `probe` counts
// on across the starts on one machine, so that no line of an earlier run answers for this one.
inline bool WaitUntilWatching(const std::function<void(const std::string&)>& add,
                              const std::function<std::string()>& journal, int* probe) {
  const int first = *probe + 1;
  return RetryUntil(
      [&] { add("StartProbe" + std::to_string(++*probe)); },
      [&] {
        const std::string text = journal();
        for (int i = first; i <= *probe; ++i) {
          if (text.find("\\Run\\StartProbe" + std::to_string(i) + "=") != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      kPatienceMs);
}

class ProgramE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_dir_ = dir_.path() + "/machine";
    program_dir_ = dir_.path() + "/program";
    ASSERT_EQ(RunProcess({"/bin/mkdir", "-p", program_dir_}).exit_code, 0);
    machine_ = std::make_unique<Machine>(machine_dir_);
  }

  ProcessResult Vreg(std::vector<std::string> args) {
    args.insert(args.begin(), kBin + "/vreg");
    return RunProcess(args, {{"VANTOREL_MACHINE", machine_dir_}});
  }

  // Starts the program in its program folder and waits until its start-up has stored its
  // settings, which happens just before it builds its table of watched keys, and then until it
  // watches. A second start on the same machine waits for probes of its own.
  void Start() {
    std::map<std::string, std::string> env = env_;
    env["VANTOREL_MACHINE"] = machine_dir_;
    env["QT_QPA_PLATFORM"] = "offscreen";
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{kBin + "/vantorel"}, env,
                                              program_dir_, dir_.path() + "/program.log");
    TRegistry settings(machine_->store());
    const bool up = WaitFor(
        [&] {
          return settings.OpenKey("\\Software\\Vantorel", false) && settings.ValueExists("VCK");
        },
        kPatienceMs);
    ASSERT_TRUE(up) << Log();
    ASSERT_TRUE(program_->Running()) << Log();
    ASSERT_TRUE(WaitUntilWatching(
        [&](const std::string& name) {
          Vreg({"add", kRun, "/v", name, "/t", "REG_DWORD", "/d", "0", "/f"});
        },
        [&] { return Journal(); }, &probe_))
        << "journal: " << Journal() << "\nprogram: " << Log();
  }

  std::string Journal() const {
    std::ifstream in(program_dir_ + "/vantlog.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string Log() const {
    std::ifstream in(dir_.path() + "/program.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempDir dir_;
  std::string machine_dir_, program_dir_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<ChildProcess> program_;
  std::map<std::string, std::string> env_;  // for the program, besides the machine and display
  int probe_ = 0;  // the start probes written so far (see WaitUntilWatching)
};

}  // namespace vantorel
