// The real program on a temporary machine, in its own program folder, changed from outside with
// the real vreg: what the end-to-end tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
  // settings, which happens just before it builds its table of watched keys.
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
        20000);
    ASSERT_TRUE(up) << Log();
    ASSERT_TRUE(program_->Running()) << Log();
    // The table of watched keys stands once an addition is reported; a value added before its
    // snapshot was taken is in the snapshot and reported never, so each try adds a new name.
    int probe = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::string name = "StartProbe" + std::to_string(++probe);
          if (Vreg({"add", kRun, "/v", name, "/t", "REG_DWORD", "/d", "0", "/f"}).exit_code != 0) {
            return false;
          }
          return WaitFor(
              [&] { return Journal().find("\\Run\\" + name + "=") != std::string::npos; }, 200);
        },
        20000))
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
};

}  // namespace vantorel
