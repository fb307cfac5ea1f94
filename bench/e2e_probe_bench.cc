// The end-to-end probe: the real program on a temporary machine. Measures how long an autostart
// value written by another process takes to reach the journal, and how much processor time the
// program uses while nothing changes (the scan timers tick all the same).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/machine.h"
#include "registry/registry.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

const std::string kBin = VANTOREL_BIN_DIR;

class Program {
 public:
  Program() : machine_(dir_.path() + "/machine") {
    std::filesystem::create_directories(dir_.path() + "/program");
    child_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kBin + "/vantorel"},
        std::map<std::string, std::string>{{"VANTOREL_MACHINE", dir_.path() + "/machine"},
                                           {"QT_QPA_PLATFORM", "offscreen"}},
        dir_.path() + "/program", dir_.path() + "/program.log");
    TRegistry settings(machine_.store());
    WaitFor([&] { return settings.OpenKey("\\Software\\Vantorel", false) &&
                         settings.ValueExists("VCK"); },
            20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  size_t JournalSize() const {
    std::ifstream in(dir_.path() + "/program/vantlog.log", std::ios::binary | std::ios::ate);
    return in ? static_cast<size_t>(in.tellg()) : 0;
  }
  // User plus system time of the program so far, in seconds.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(child_->pid()) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
  }
  RegistryStore& store() { return machine_.store(); }

 private:
  TempDir dir_;
  Machine machine_;
  std::unique_ptr<ChildProcess> child_;
};

void BM_AdditionToJournal(benchmark::State& state) {
  Program program;
  KeyId run = 0;
  program.store().FindKey(RootKeyId(Root::kLocalMachine),
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Run", &run);
  int n = 0;
  for (auto _ : state) {
    const size_t before = program.JournalSize();
    const auto start = std::chrono::steady_clock::now();
    program.store().SetValue(run, "Probe" + std::to_string(n++), kRegSz,
                             std::string("C:\\probe.exe\0", 13));
    if (!WaitFor([&] { return program.JournalSize() > before; }, 5000)) {
      state.SkipWithError("no journal line within 5 s");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_AdditionToJournal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_IdleProcessorShare(benchmark::State& state) {
  Program program;
  for (auto _ : state) {
    const double cpu0 = program.CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cpu_percent"] = 100.0 * (program.CpuSeconds() - cpu0) / wall;
  }
}
BENCHMARK(BM_IdleProcessorShare)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
