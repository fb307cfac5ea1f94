// One FileMon tick over win.ini and system.ini of a given number of lines each, unchanged since
// the tick before: the cost of watching the INI files every 100 ms (or every 20 ms at the fastest
// slider position). Files longer than 3001 lines show that the rest is never read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_grid.h"
#include "inifiles/ini_watch.h"

namespace vantorel::bench {
namespace {

void BM_IniTick(benchmark::State& state) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("vantorel-ini-bench-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(dir);
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) {
    text += "Setting" + std::to_string(i) + "=C:\\Program Files\\Some Program\\program.exe\r\n";
  }
  for (const char* name : {"/win.ini", "/system.ini"}) {
    std::ofstream(dir + name, std::ios::binary) << text;
  }
  IniWatch watch;
  watch.TakeStartupSnapshots(dir);
  SilentHost host;
  watch.Tick(host);
  host.calls = 0;
  for (auto _ : state) watch.Tick(host);
  if (host.calls != 0) state.SkipWithError("a tick over unchanged files reported something");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IniTick)->Arg(20)->Arg(300)->Arg(3001)->Arg(30000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantorel::bench

BENCHMARK_MAIN();
