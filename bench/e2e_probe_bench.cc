// The end-to-end probe: the real program, offscreen, on a temporary machine, with value change,
// rename control and file monitoring on, its shipped data files and control list, first with the
// built-in keys alone and then with 90 keys of 1,200 values under control. This process, another
// process to the program, adds values to watched keys at random gaps of 20 to 80 ms; inotify on
// the program folder tells when the journal line of each arrives. Printed: the time from the
// program's start to its first pass (the commit of the first value it reports, probes being added
// every 2 ms from the start), the median and 99th percentile from commit to journal line, the
// additions never seen, the program's processor share over 30 idle seconds (once its saved watch
// state holds the last addition) and its peak memory,
// then each target with its figure and whether it holds. At 90 keys it is run twice: on a first
// start, and started again after a first run on the same machine had saved its watch state
// (`restart:1`), which every start after the first reads and compares. VANTOREL_PROBE_QUICK=1
// makes it brief (for CI; its figures inform, they do not judge).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "e2e_program.h"
#include "platform/machine.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

using bench::Clock;
using bench::JournalWatch;
using bench::kBin;
using bench::Ms;
using bench::Percentile;
using bench::PrintTarget;
using bench::Text;

const std::string kCv = "Software\\Microsoft\\Windows\\CurrentVersion\\";
constexpr int kWarmUp = 100000;  // numbers of the values that only wait for the program

// The probe's values are named "Probe<n>"; the number in the journal line of an addition, or -1.
int ProbeNumber(const std::string& line) {
  if (line.find("] Added ") == std::string::npos) return -1;
  const size_t at = line.find("\\Probe");
  if (at == std::string::npos) return -1;
  return std::atoi(line.c_str() + at + 6);
}

class Program {
 public:
  Program(int user_keys, int values) : machine_(dir_.path() + "/machine") {
    const std::string program = dir_.path() + "/program";
    bench::FillProgramFolder(program);  // as installed: the data files beside the binary
    RegistryStore& s = machine_.store();
    KeyId settings = 0;
    s.CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Vantorel", &settings);
    s.SetValue(settings, "VCK", kRegSz, Text("1"));
    s.SetValue(settings, "RNC", kRegSz, Text("1"));
    s.SetValue(settings, "Fmon", kRegSz, Text("1"));
    KeyId id = 0;
    for (const char* key : {"Run", "RunOnce"}) {
      s.CreateKey(RootKeyId(Root::kLocalMachine), kCv + key, &id);
      targets_.push_back(id);
    }
    s.CreateKey(RootKeyId(Root::kUsers), ".Default\\" + kCv + "Run", &id);
    targets_.push_back(id);
    s.CreateKey(RootKeyId(Root::kCurrentUser), kCv + "Run", &id);  // in the shipped list
    if (user_keys == 0) targets_.push_back(id);
    if (user_keys > 0) {
      // Keys of their own take the slots the shipped list would.
      std::ofstream list(program + "/adk.vkl", std::ios::binary | std::ios::trunc);
      s.Begin();
      for (int k = 0; k < user_keys; ++k) {
        const std::string path = "Software\\Watched\\Key " + std::to_string(k);
        s.CreateKey(RootKeyId(Root::kLocalMachine), path, &id);
        for (int i = 0; i < values; ++i) {
          s.SetValue(id, "Item " + std::to_string(i), kRegSz,
                     Text("\"C:\\Program Files\\Vendor " + std::to_string(i) + "\\tool.exe\""));
        }
        targets_.push_back(id);
        list << "HKLM\r\n\\" << path << "\r\n";
      }
      s.Commit();
    }
    journal_ = std::make_unique<JournalWatch>(program, "vantlog.log");
    Start();
  }

  // Waits until the program has saved its watch state (at most `limit`), then ends it and starts
  // it again: the program of a start after the first. False when no state came.
  bool StartAgainWithSavedState(std::chrono::seconds limit) {
    const std::string state = dir_.path() + "/program/vantstate.dat";
    while (!std::filesystem::exists(state)) {
      if (bench::Clock::now() - started_ > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child_.reset();  // ends it; the file is replaced whole, so what is there is a whole state
    journal_->SkipWritten();
    Start();
    return true;
  }

  // Waits until the saved watch state holds a value named `name` (at most `limit`): the program
  // has written what the additions changed, which it does a while after them (at most once per
  // twenty times what its previous save took). False when it did not within the limit.
  bool WaitForSavedValue(const std::string& name, std::chrono::seconds limit) {
    const std::string state = dir_.path() + "/program/vantstate.dat";
    static const char kDigits[] = "0123456789abcdef";
    std::string needle = "=";
    for (unsigned char c : name) {
      needle += kDigits[c >> 4];
      needle += kDigits[c & 15];
    }
    needle += ' ';
    const bench::Clock::time_point end = bench::Clock::now() + limit;
    std::filesystem::file_time_type seen{};
    while (bench::Clock::now() < end) {
      std::error_code ec;
      const auto written = std::filesystem::last_write_time(state, ec);
      if (!ec && written != seen) {
        seen = written;
        std::ifstream in(state, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (text.find(needle) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  RegistryStore& store() { return machine_.store(); }
  const std::vector<KeyId>& targets() const { return targets_; }
  JournalWatch& journal() { return *journal_; }
  pid_t pid() const { return child_->pid(); }
  bench::Clock::time_point started() const { return started_; }

  double CpuSeconds() const { return bench::CpuSeconds(pid()); }
  double PeakMegabytes() const { return bench::StatusMegabytes(pid(), "VmHWM:"); }

 private:
  TempDir dir_;
  Machine machine_;
  std::vector<KeyId> targets_;
  void Start() {
    started_ = bench::Clock::now();
    child_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kBin + "/vantorel"},
        std::map<std::string, std::string>{{"VANTOREL_MACHINE", dir_.path() + "/machine"},
                                           {"QT_QPA_PLATFORM", "offscreen"}},
        dir_.path() + "/program", dir_.path() + "/program.log");
  }

  std::unique_ptr<JournalWatch> journal_;
  std::unique_ptr<ChildProcess> child_;
  bench::Clock::time_point started_;
};

void BM_Probe(benchmark::State& state) {
  const bool quick = bench::QuickRun();
  const int user_keys = static_cast<int>(state.range(0));
  const int values = quick ? std::min<int>(10, static_cast<int>(state.range(1)))
                           : static_cast<int>(state.range(1));
  const int additions = quick ? 10 : 200;
  const int idle_seconds = quick ? 2 : 30;
  const bool restart = state.range(2) != 0;
  for (auto _ : state) {
    Program program(user_keys, values);
    if (!program.journal().ok()) {
      state.SkipWithError("inotify is not available");
      return;
    }
    if (restart && !program.StartAgainWithSavedState(std::chrono::seconds(60))) {
      state.SkipWithError("the program saved no watch state within 60 s");
      return;
    }
    std::map<int, Clock::time_point> pending;  // probe number -> moment of its commit
    std::vector<double> latencies;
    auto on_line = [&](const std::string& line, Clock::time_point seen) {
      auto it = pending.find(ProbeNumber(line));
      if (it == pending.end()) return;
      latencies.push_back(Ms(seen - it->second));
      pending.erase(it);
    };
    auto add = [&](int n, KeyId key) {
      program.store().SetValue(key, "Probe" + std::to_string(n), kRegSz,
                               Text("\"C:\\probe" + std::to_string(n) + ".exe\" /probe"));
      pending[n] = Clock::now();  // SetValue returns once the write is committed
    };
    // Values not counted, one every 2 ms from the program's start until one is reported, tell
    // that the program has taken its first snapshots and scans, and when: the first value it
    // reports was committed after its first pass had begun (on a first start; started again, its
    // line was written by the first pass).
    const Clock::time_point started = program.started();
    double startup_ms = 0;
    std::map<int, Clock::time_point> warm_commits;
    for (int warm = kWarmUp; latencies.empty(); ++warm) {
      if (Clock::now() - started > std::chrono::seconds(60)) {
        state.SkipWithError("the program reported nothing within 60 s");
        return;
      }
      add(warm, program.targets()[0]);
      warm_commits[warm] = pending[warm];
      const Clock::time_point until = Clock::now() + std::chrono::milliseconds(2);
      while (latencies.empty() && Clock::now() < until) {
        program.journal().WaitAndRead(until, [&](const std::string& line, Clock::time_point seen) {
          const int n = ProbeNumber(line);
          if (latencies.empty() && warm_commits.count(n) > 0) {
            // Started again, the program reports a value committed before its first pass too
            // (as added while it was not running): the moment the line came bounds it instead.
            startup_ms = Ms((restart ? seen : warm_commits[n]) - started);
          }
          on_line(line, seen);
        });
      }
    }
    // The first full passes of the other scans (value change control reads every value of every
    // watched key once) are start-up, not detection: the measured additions begin after them.
    const Clock::time_point rest = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < rest) program.journal().WaitAndRead(rest, [](auto&&...) {});
    pending.clear();
    latencies.clear();

    std::mt19937 rng(12);
    std::uniform_int_distribution<int> gap(20, 80);
    std::uniform_int_distribution<size_t> target(0, program.targets().size() - 1);
    Clock::time_point next = Clock::now();
    for (int n = 1; n <= additions; ++n) {
      while (Clock::now() < next) program.journal().WaitAndRead(next, on_line);
      add(n, program.targets()[target(rng)]);
      next = Clock::now() + std::chrono::milliseconds(gap(rng));
    }
    const Clock::time_point last = Clock::now();
    while (!pending.empty() && Clock::now() - last < std::chrono::seconds(2)) {
      program.journal().WaitAndRead(Clock::now() + std::chrono::milliseconds(50), on_line);
    }

    // Idle is after the program has caught up with the additions: its watch state, written a
    // while after them, holds the last one (a save takes about 0.1 s of processor at 90 keys of
    // 1,200 values, a third of the idle target over 30 s, and is the additions' work).
    const bool saved =
        program.WaitForSavedValue("Probe" + std::to_string(additions), std::chrono::seconds(60));
    const double saved_after_s = std::chrono::duration<double>(Clock::now() - last).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu0 = program.CpuSeconds();
    const Clock::time_point idle0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const double idle_wall = std::chrono::duration<double>(Clock::now() - idle0).count();
    const double cpu = program.CpuSeconds() - cpu0;

    state.counters["watched_user_keys"] = user_keys;
    state.counters["values_per_key"] = values;
    state.counters["additions"] = additions;
    state.counters["missed"] = static_cast<double>(pending.size());
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["max_ms"] = Percentile(latencies, 1.0);
    state.counters["idle_cpu_percent"] = 100.0 * cpu / idle_wall;
    state.counters["peak_MB"] = program.PeakMegabytes();
    state.counters["startup_ms"] = startup_ms;
    state.counters["state_saved_s"] = saved ? saved_after_s : -1;

    const std::string scale =
        (user_keys == 0 ? "built-in keys"
                        : std::to_string(user_keys) + " keys x " + std::to_string(values)) +
        (restart ? ", started again" : "");
    state.counters["restart"] = restart ? 1 : 0;
    PrintTarget("start-up to watching, " + scale, startup_ms, 300, "ms");
    PrintTarget("detection median, " + scale, state.counters["median_ms"], 1, "ms");
    PrintTarget("detection 99th percentile, " + scale, state.counters["p99_ms"], 3, "ms");
    PrintTarget("additions missed, " + scale, static_cast<double>(pending.size()), 0, "");
    PrintTarget("idle processor, every control on, " + scale, state.counters["idle_cpu_percent"],
                0.3, "%");
    PrintTarget("peak memory, " + scale, state.counters["peak_MB"], user_keys == 0 ? 80 : 50, "MB");
    std::fflush(stdout);
  }
}
BENCHMARK(BM_Probe)
    ->ArgNames({"keys", "values", "restart"})
    ->Args({0, 0, 0})
    ->Args({90, 1200, 0})
    ->Args({90, 1200, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
