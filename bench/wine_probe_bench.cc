// The Windows program under Wine, measured from outside: bench/wine-probe starts vantorel.exe in a
// fresh prefix (value change and rename control on) and hands this bench the program folder and
// the process ids of the program and of the prefix's wine server. The bench then
//  - runs the probe writer (tests/windows/probe_writer.cc, a Windows program of its own), which
//    adds values to the three Run keys at random gaps of 20 to 80 ms and stamps the return of
//    each committing RegSetValueExW with the wall clock; inotify on the program folder (the
//    prefix is a Linux folder) stamps each value's journal line with the same clock, and the
//    latency is the difference;
//  - adds a few values with `wine reg.exe add`, timed from the tool's exit and from its start (a
//    process start under Wine costs tens of milliseconds, and the commit lies between the two);
//  - reads the processor time of the program's process and of the wine server from /proc over an
//    idle while, then again while another process (tests/windows/registry_writer.cc) writes a
//    key nobody watches every 20 ms.
// It prints each target with its figure and whether it holds. VANTOREL_PROBE_QUICK=1 makes it
// brief (its figures inform, they do not judge).
//   VANTOREL_WINE_FOLDER   the program folder, as a Linux path (its journal is vantlog.log)
//   VANTOREL_WINE_PID      the process id of vantorel.exe
//   VANTOREL_WINE_SERVER   the process id of the prefix's wine server
//   VANTOREL_WINE_WRITER   probe_writer.exe, VANTOREL_WINE_BUSY registry_writer.exe
//   VANTOREL_WINE          the wine command (a path)
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_program.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

using bench::Clock;
using bench::JournalWatch;
using bench::Percentile;
using bench::PrintTarget;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Microseconds since 1970 of a steady-clock moment, through one pairing of the two clocks made at
// the start (the bench lasts about a minute; the wall clock's slewing in that time is far below
// the figures' resolution).
class WallClock {
 public:
  WallClock()
      : steady_(Clock::now()),
        wall_(std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count()) {}
  double At(Clock::time_point t) const {
    return static_cast<double>(wall_) +
           std::chrono::duration<double, std::micro>(t - steady_).count();
  }
  double Now() const { return At(Clock::now()); }

 private:
  Clock::time_point steady_;
  long long wall_;
};

// The number after `prefix` in a journal line that reports an addition of a value so named, or -1.
int Numbered(const std::string& line, const std::string& prefix) {
  if (line.find("Added ") == std::string::npos) return -1;
  const size_t at = line.find("\\" + prefix);
  if (at == std::string::npos) return -1;
  return std::atoi(line.c_str() + at + 1 + prefix.size());
}

// The processor time of a process in seconds, or -1 once it has gone.
double Cpu(pid_t pid) { return kill(pid, 0) == 0 ? bench::CpuSeconds(pid) : -1; }

struct CpuShare {
  double program = 0;  // percent of a core
  double server = 0;
};

CpuShare MeasureCpu(pid_t program, pid_t server, int seconds) {
  const double p0 = Cpu(program), s0 = Cpu(server);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double p1 = Cpu(program), s1 = Cpu(server);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return {100.0 * (p1 - p0) / wall, 100.0 * (s1 - s0) / wall};
}

void BM_WineProbe(benchmark::State& state) {
  const bool quick = bench::QuickRun();
  const std::string folder = Env("VANTOREL_WINE_FOLDER");
  const pid_t program = static_cast<pid_t>(std::atoi(Env("VANTOREL_WINE_PID").c_str()));
  const pid_t server = static_cast<pid_t>(std::atoi(Env("VANTOREL_WINE_SERVER").c_str()));
  const std::string wine = Env("VANTOREL_WINE");
  const std::string writer = Env("VANTOREL_WINE_WRITER");
  const std::string busy = Env("VANTOREL_WINE_BUSY");
  if (folder.empty() || program <= 0 || server <= 0 || wine.empty() || writer.empty() ||
      busy.empty()) {
    state.SkipWithError("run through bench/wine-probe, which starts the program under Wine");
    return;
  }
  const int additions = quick ? 20 : 200;
  const int tool_additions = quick ? 3 : 20;
  const int idle_seconds = quick ? 3 : 30;
  const WallClock wall;

  for (auto _ : state) {
    JournalWatch journal(folder, "vantlog.log");
    if (!journal.ok()) {
      state.SkipWithError("inotify is not available");
      return;
    }
    TempDir dir;
    // Names no earlier run left in the prefix, so that each write is an addition.
    const std::string run = std::to_string(static_cast<long long>(wall.Now()) % 1000000007);
    const std::string writer_prefix = "WineProbe" + run + "_";
    const std::string tool_prefix = "RegProbe" + run + "_";
    // Journal lines of the probe's values, by number: the wall-clock moment each was seen.
    std::map<int, double> seen_writer, seen_tool;
    auto on_line = [&](const std::string& line, Clock::time_point seen) {
      if (const int n = Numbered(line, writer_prefix); n > 0) seen_writer.emplace(n, wall.At(seen));
      if (const int n = Numbered(line, tool_prefix); n > 0) seen_tool.emplace(n, wall.At(seen));
    };
    auto watch_for = [&](Clock::duration d) {
      const Clock::time_point until = Clock::now() + d;
      while (Clock::now() < until) journal.WaitAndRead(until, on_line);
    };
    // The journal so far is no probe's.
    journal.WaitAndRead(Clock::now() + std::chrono::milliseconds(10), [](auto&&...) {});

    // The probe writer: its lines are "<n> <before> <after>".
    const std::string writer_log = dir.path() + "/writer.log";
    {
      ChildProcess child({wine, writer, std::to_string(additions), "20", "80", writer_prefix, "12"},
                         {}, "", writer_log);
      while (child.Running())
        journal.WaitAndRead(Clock::now() + std::chrono::milliseconds(20), on_line);
      if (!WIFEXITED(child.status()) || WEXITSTATUS(child.status()) != 0) {
        state.SkipWithError("the probe writer failed (see its output above)");
        std::ifstream in(writer_log);
        std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
        return;
      }
    }
    std::map<int, std::pair<double, double>> writes;  // n -> before, after
    {
      std::ifstream in(writer_log);
      std::string line;
      while (std::getline(in, line)) {
        int n = 0;
        unsigned long long before = 0, after = 0;
        if (std::sscanf(line.c_str(), "%d %llu %llu", &n, &before, &after) == 3) {
          writes[n] = {static_cast<double>(before), static_cast<double>(after)};
        }
      }
    }
    watch_for(std::chrono::seconds(2));
    std::vector<double> latencies, write_times;
    int missed = 0;
    for (const auto& [n, at] : writes) {
      write_times.push_back((at.second - at.first) / 1000.0);
      auto it = seen_writer.find(n);
      if (it == seen_writer.end()) {
        ++missed;
        continue;
      }
      latencies.push_back((it->second - at.second) / 1000.0);
    }
    missed += additions - static_cast<int>(writes.size());

    // reg.exe, the system's own tool, as the writer: timed from its start and from its exit.
    std::vector<double> from_exit, from_start, tool_runs;
    int tool_missed = 0;
    for (int n = 1; n <= tool_additions; ++n) {
      const double start = wall.Now();
      double exit = 0;
      {
        ChildProcess child(
            {wine, "reg.exe", "add",
             "HKCU\\Software\\Microsoft\\Windows\\"
             "CurrentVersion\\Run",
             "/v", tool_prefix + std::to_string(n), "/d", "C:\\windows\\notepad.exe", "/f"},
            {}, "", dir.path() + "/reg.log");
        while (child.Running()) {
          journal.WaitAndRead(Clock::now() + std::chrono::milliseconds(1), on_line);
        }
        exit = wall.Now();
      }
      watch_for(std::chrono::milliseconds(300));
      auto it = seen_tool.find(n);
      if (it == seen_tool.end()) {
        ++tool_missed;
        continue;
      }
      from_exit.push_back((it->second - exit) / 1000.0);
      from_start.push_back((it->second - start) / 1000.0);
      tool_runs.push_back((exit - start) / 1000.0);
    }

    // Idle, then beside a busy writer of a key that nobody watches.
    watch_for(std::chrono::seconds(2));
    const CpuShare idle = MeasureCpu(program, server, idle_seconds);
    CpuShare loaded;
    {
      ChildProcess child({wine, busy, "20", std::to_string(idle_seconds + 4)}, {}, "",
                         dir.path() + "/busy.log");
      std::this_thread::sleep_for(std::chrono::seconds(2));  // the writer's start under Wine
      loaded = MeasureCpu(program, server, idle_seconds);
      while (child.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (Cpu(program) < 0) {
      state.SkipWithError("the program ended during the probe");
      return;
    }
    // Nothing at all while idle: any processor beside the writer is more than 1.2 times nothing.
    const double ratio =
        idle.program > 0 ? loaded.program / idle.program : (loaded.program > 0 ? 99.0 : 1.0);
    // One clock tick of processor time over the measured while, as a share: the figures'
    // resolution.
    const double tick = 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / idle_seconds;

    state.counters["additions"] = additions;
    state.counters["missed"] = missed;
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["max_ms"] = Percentile(latencies, 1.0);
    state.counters["write_median_ms"] = Percentile(write_times, 0.5);
    state.counters["reg_exit_median_ms"] = Percentile(from_exit, 0.5);
    state.counters["reg_start_median_ms"] = Percentile(from_start, 0.5);
    state.counters["reg_run_median_ms"] = Percentile(tool_runs, 0.5);
    state.counters["reg_missed"] = tool_missed;
    state.counters["idle_cpu_percent"] = idle.program;
    state.counters["idle_server_percent"] = idle.server;
    state.counters["busy_cpu_percent"] = loaded.program;
    state.counters["busy_server_percent"] = loaded.server;
    state.counters["busy_ratio"] = ratio;
    state.counters["peak_MB"] = bench::StatusMegabytes(program, "VmHWM:");

    std::printf(
        "wine probe: %zu of %d additions seen (latency from the committing write's return "
        "to the journal line): median %.2f ms, 99th percentile %.2f ms, max %.2f ms; "
        "the write itself %.2f ms (median)\n",
        latencies.size(), additions, Percentile(latencies, 0.5), Percentile(latencies, 0.99),
        Percentile(latencies, 1.0), Percentile(write_times, 0.5));
    std::printf(
        "wine probe: reg.exe add, %zu of %d seen: journal line %.1f ms after its exit, "
        "%.1f ms after its start (medians; the tool runs %.1f ms)\n",
        from_exit.size(), tool_additions, Percentile(from_exit, 0.5), Percentile(from_start, 0.5),
        Percentile(tool_runs, 0.5));
    std::printf(
        "wine probe: processor over %d s, vantorel.exe / wine server: idle %.3f / %.3f %%, "
        "beside a writer of an unwatched key every 20 ms %.3f / %.3f %% (resolution "
        "%.3f %%)\n",
        idle_seconds, idle.program, idle.server, loaded.program, loaded.server, tick);
    PrintTarget("Wine: detection median, writer's return to journal line",
                Percentile(latencies, 0.5), 2, "ms");
    PrintTarget("Wine: additions missed", missed, 0, "");
    PrintTarget("Wine: idle processor of vantorel.exe, every control on", idle.program, 0.5, "%");
    PrintTarget("Wine: busy registry elsewhere / idle, vantorel.exe", ratio, 1.2, "x");
    std::fflush(stdout);
  }
}
BENCHMARK(BM_WineProbe)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
