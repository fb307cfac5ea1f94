// Load: the real program, offscreen, on a temporary machine with value change and rename control
// on, while 8 writer processes add 2,000 values each to watched keys, one transaction a value: four
// built-in autostart keys of the machine (Run, RunOnce, RunServices, RunServicesOnce) and four
// keys under control, one writer per key, so that every key outgrows the 1,201 positions of value
// change control's tables. The programs the values name exist, so the check of the built-in keys
// for missing programs keeps them.
//
// While the writers run, this process adds a probe value to one of the loaded keys every 20 to
// 80 ms and takes the time from its commit to its journal line (inotify on the program folder):
// the program's responsiveness as a user sees it. The program's resident memory (VmRSS) is read
// every 100 ms. Every journal line is counted: each addition must be reported exactly once, and
// nothing else may be written while the writers only add.
//
// Then the load's values are deleted again (one transaction per key; the program reports each
// deletion) and the same load runs a second time, so that the keys end as they ended the first
// time. Memory that grows with the number of writes shows as the second load's growth.
// VANTOREL_PROBE_QUICK=1 runs 100 values per writer (for CI).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e_program.h"
#include "load_machine.h"
#include "support/process.h"

namespace vantorel {
namespace {

using bench::Clock;
using bench::JournalWatch;
using bench::kBin;
using bench::Ms;
using bench::Percentile;
using bench::Text;

using bench::IsLoadName;
using bench::JournalLine;
using bench::kWriters;
using bench::LoadMachine;

JournalLine Parse(const std::string& raw) { return bench::ParseJournalLine(raw); }

// The real program on a load machine.
class LoadedProgram {
 public:
  explicit LoadedProgram(int values_each) : load_(values_each) {
    journal_ = std::make_unique<JournalWatch>(load_.program_folder(), "vantlog.log");
    child_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kBin + "/vantorel"},
        std::map<std::string, std::string>{{"VANTOREL_MACHINE", load_.machine_folder()},
                                           {"QT_QPA_PLATFORM", "offscreen"}},
        load_.program_folder(), load_.folder() + "/program.log");
  }

  LoadMachine& load() { return load_; }
  RegistryStore& store() { return load_.store(); }
  const std::vector<KeyId>& keys() const { return load_.keys(); }
  JournalWatch& journal() { return *journal_; }
  pid_t pid() const { return child_->pid(); }
  double RssMegabytes() const { return bench::StatusMegabytes(pid(), "VmRSS:"); }
  double PeakMegabytes() const { return bench::StatusMegabytes(pid(), "VmHWM:"); }
  double CpuSeconds() const { return bench::CpuSeconds(pid()); }

 private:
  LoadMachine load_;
  std::unique_ptr<JournalWatch> journal_;
  std::unique_ptr<ChildProcess> child_;
};

// One load, as the journal and /proc saw it.
struct LoadRun {
  int expected = 0;
  int reported_once = 0;
  int reported_more = 0;  // names reported more than once
  int unexpected = 0;     // journal lines that are neither a load addition nor a probe's
  int writers_failed = 0;
  int probes = 0;
  int probes_missed = 0;
  std::vector<double> latencies;
  double seconds = 0;  // from the writers' start to the last load addition in the journal
  double rss_quarter = 0;
  double rss_end = 0;
};

class LoadDriver {
 public:
  LoadDriver(LoadedProgram& program, int values_each)
      : program_(program), values_each_(values_each) {}

  // Waits until the program reports an addition, so that its first snapshots stand.
  bool WaitForProgram() {
    bool seen = false;
    const Clock::time_point started = Clock::now();
    for (int n = 0; !seen; ++n) {
      if (Clock::now() - started > std::chrono::seconds(60)) return false;
      const std::string name = "Warm" + std::to_string(n);
      program_.store().SetValue(program_.keys()[0], name, kRegSz, Text("\"C:\\warm.exe\""));
      const Clock::time_point until = Clock::now() + std::chrono::milliseconds(500);
      while (!seen && Clock::now() < until) {
        program_.journal().WaitAndRead(until, [&](const std::string& line, Clock::time_point) {
          seen = seen || Parse(line).name == name;
        });
      }
    }
    return true;
  }

  LoadRun Run(int round) {
    LoadRun run;
    run.expected = kWriters * values_each_;
    std::map<std::string, int> reported;
    std::map<std::string, Clock::time_point> pending;  // probe name -> moment of its commit
    auto on_line = [&](const std::string& raw, Clock::time_point seen) {
      const JournalLine line = Parse(raw);
      if (line.kind == JournalLine::kAdded) {
        auto it = pending.find(line.name);
        if (it != pending.end()) {
          run.latencies.push_back(Ms(seen - it->second));
          pending.erase(it);
          return;
        }
        if (IsLoadName(line.name)) {
          ++reported[line.name];
          return;
        }
      }
      ++run.unexpected;
    };

    std::mt19937 rng(12 + round);
    std::uniform_int_distribution<int> gap(20, 80);
    const Clock::time_point start = Clock::now();
    std::vector<std::unique_ptr<ChildProcess>> writers = program_.load().StartWriters(round);
    auto writing = [&] {
      bool any = false;
      for (auto& writer : writers) any = writer->Running() || any;
      return any;
    };
    Clock::time_point next_probe = start + std::chrono::milliseconds(gap(rng));
    Clock::time_point next_sample = start;
    Clock::time_point last_addition = start;
    const Clock::time_point deadline = start + std::chrono::seconds(600);
    size_t seen_before = 0;
    for (;;) {
      const Clock::time_point now = Clock::now();
      const bool loading = writing() || reported.size() < static_cast<size_t>(run.expected);
      if ((!loading && pending.empty()) || now > deadline) break;
      if (now >= next_sample) {
        const double rss = program_.RssMegabytes();
        if (run.rss_quarter == 0 && reported.size() * 4 >= static_cast<size_t>(run.expected)) {
          run.rss_quarter = rss;
        }
        next_sample = now + std::chrono::milliseconds(100);
      }
      if (loading && now >= next_probe) {
        const std::string name = "Probe" + std::to_string(round) + "_" + std::to_string(run.probes);
        program_.store().SetValue(program_.keys()[run.probes % kWriters], name, kRegSz,
                                  Text("\"C:\\probe.exe\" /" + name));
        pending[name] = Clock::now();  // SetValue returns once the write is committed
        ++run.probes;
        next_probe = Clock::now() + std::chrono::milliseconds(gap(rng));
      }
      // A probe that is still not reported after 5 s of quiet writers counts as missed.
      if (!loading && now - last_addition > std::chrono::seconds(5)) break;
      program_.journal().WaitAndRead(
          std::min({next_probe, next_sample, now + std::chrono::milliseconds(20)}), on_line);
      if (reported.size() != seen_before) {
        seen_before = reported.size();
        last_addition = Clock::now();
      }
    }
    run.seconds = std::chrono::duration<double>(last_addition - start).count();
    for (auto& writer : writers) {
      while (writer->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (writer->status() != 0) ++run.writers_failed;
    }
    for (const auto& [name, count] : reported) {
      if (count == 1) ++run.reported_once;
      if (count > 1) ++run.reported_more;
    }
    run.probes_missed = static_cast<int>(pending.size());
    // Settled: the scan timers may go to sleep, the window has drawn what it was given.
    const Clock::time_point settle = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < settle) program_.journal().WaitAndRead(settle, on_line);
    run.rss_end = program_.RssMegabytes();
    return run;
  }

  // Deletes the load's values and waits for their deletion lines; false when they did not come.
  bool Unload() {
    const int deleted = program_.load().DeleteLoad();
    int seen = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    while (seen < deleted && Clock::now() < deadline) {
      program_.journal().WaitAndRead(Clock::now() + std::chrono::milliseconds(50),
                                     [&](const std::string& raw, Clock::time_point) {
                                       if (Parse(raw).kind == JournalLine::kDeleted) ++seen;
                                     });
    }
    return seen == deleted;
  }

 private:
  LoadedProgram& program_;
  int values_each_;
};

void Report(benchmark::State& state, const std::string& prefix, const LoadRun& run) {
  state.counters[prefix + "expected"] = run.expected;
  state.counters[prefix + "reported_once"] = run.reported_once;
  state.counters[prefix + "reported_more"] = run.reported_more;
  state.counters[prefix + "unexpected_lines"] = run.unexpected;
  state.counters[prefix + "writers_failed"] = run.writers_failed;
  state.counters[prefix + "seconds"] = run.seconds;
  state.counters[prefix + "probes"] = run.probes;
  state.counters[prefix + "probes_missed"] = run.probes_missed;
  state.counters[prefix + "probe_median_ms"] = Percentile(run.latencies, 0.5);
  state.counters[prefix + "probe_p99_ms"] = Percentile(run.latencies, 0.99);
  state.counters[prefix + "probe_max_ms"] = Percentile(run.latencies, 1.0);
}

void BM_Load(benchmark::State& state) {
  const int values_each = bench::QuickRun() ? 100 : static_cast<int>(state.range(0));
  for (auto _ : state) {
    LoadedProgram program(values_each);
    if (!program.journal().ok()) {
      state.SkipWithError("inotify is not available");
      return;
    }
    LoadDriver driver(program, values_each);
    if (!driver.WaitForProgram()) {
      state.SkipWithError("the program reported nothing within 60 s");
      return;
    }
    const double rss_start = program.RssMegabytes();
    const LoadRun first = driver.Run(1);
    if (!driver.Unload()) {
      state.SkipWithError("the deletions of the first load were not all reported");
      return;
    }
    const double rss_unloaded = program.RssMegabytes();
    const LoadRun second = driver.Run(2);
    // Once the writers are through, the program should go quiet again.
    const double cpu0 = program.CpuSeconds();
    const Clock::time_point idle0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(bench::QuickRun() ? 1 : 5));
    const double idle_wall = std::chrono::duration<double>(Clock::now() - idle0).count();
    state.counters["idle_cpu_percent_after"] = 100.0 * (program.CpuSeconds() - cpu0) / idle_wall;
    state.counters["values_each"] = values_each;
    Report(state, "1_", first);
    Report(state, "2_", second);
    state.counters["rss_start_MB"] = rss_start;
    state.counters["rss_quarter_MB"] = first.rss_quarter;
    state.counters["rss_end1_MB"] = first.rss_end;
    state.counters["rss_unloaded_MB"] = rss_unloaded;
    state.counters["rss_end2_MB"] = second.rss_end;
    state.counters["growth_in_load_MB"] = first.rss_end - first.rss_quarter;
    state.counters["growth_second_load_MB"] = second.rss_end - first.rss_end;
    state.counters["peak_MB"] = program.PeakMegabytes();
    for (const LoadRun* run : {&first, &second}) {
      const std::string load = run == &first ? "first load" : "second load";
      bench::PrintTarget("additions not reported exactly once, " + load,
                         run->expected - run->reported_once, 0, "");
    }
    bench::PrintTarget("processor in the seconds after the load",
                       state.counters["idle_cpu_percent_after"], 3, "%");
  }
}
BENCHMARK(BM_Load)->ArgNames({"values_each"})->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
