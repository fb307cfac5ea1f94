// The scan benchmarks' grid: machines with the built-in autostart keys plus 0, 50 or 90 keys under
// control, every watched key holding 10, 100 or 1,200 values, or one key watched with its 600
// subkeys; a second store connection that
// changes them as another process would; and a report that sets each pass beside the same pass
// forced to re-read everything, with the ratio. Header-only, so that every *_bench.cc stays one
// binary of its own.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/sqlite_registry_store.h"
#include "reporting/scan_host.h"

namespace vantorel::bench {

// Counts what a scan reports; an idle pass must report nothing.
class SilentHost : public ScanHost {
 public:
  void SetCurrentMessage(const std::string&) override { ++calls; }
  void AppendChange(const std::string&) override { ++calls; }
  void AddToLog(const std::string&) override { ++calls; }
  void RaiseAlarm() override { ++calls; }
  void Beep() override { ++calls; }
  void RestoreWindow() override { ++calls; }
  bool BlockAllAddings() const override { return false; }
  bool BlockAllChanges() const override { return false; }
  bool Passive() const override { return true; }
  std::string ProgramFolder() const override { return "/opt/vantorel/"; }
  long calls = 0;
};

// What changed since the pass before the measured one.
enum class GridState { kIdle = 0, kOneKey = 1, kEveryKey = 2 };

inline const char* const kBuiltInPaths[][2] = {
    {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
    {"HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {"HKCU", "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices"},
    {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
    {"HU", ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {"HU", ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {"HU", ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
};

inline Root RootOf(const std::string& text) {
  if (text == "HKLM") return Root::kLocalMachine;
  if (text == "HU") return Root::kUsers;
  return Root::kCurrentUser;
}

// The data of value `i`: mostly quoted program paths (never taken for a missing drive path), every
// tenth an integer and every tenth a short binary, as autostart keys hold them.
inline void ValueOf(int i, int variant, uint32_t* type, std::string* data) {
  if (i % 10 == 3) {
    *type = kRegDword;
    const uint32_t n = static_cast<uint32_t>(i * 7 + variant);
    *data = std::string{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                        static_cast<char>((n >> 16) & 0xff), static_cast<char>(n >> 24)};
  } else if (i % 10 == 7) {
    *type = kRegBinary;
    *data = std::string{static_cast<char>(i + variant), 1, 2, 3, 4, 5, 6, 7};
  } else {
    *type = kRegSz;
    *data = "\"C:\\Program Files\\Vendor " + std::to_string(i) + "\\tool" +
            std::to_string(variant) + ".exe\" /background";
    data->push_back('\0');
  }
}

// One machine per shape, made on first use and kept for the whole run (filling 90 keys of 1,200
// values takes a moment). The program's connection reads; `outside` writes as another process.
class GridMachine {
 public:
  static GridMachine& Get(int user_keys, int values) {
    static std::map<std::pair<int, int>, std::unique_ptr<GridMachine>> machines;
    auto& slot = machines[{user_keys, values}];
    if (!slot) slot.reset(new GridMachine(user_keys, values));
    return *slot;
  }
  ~GridMachine() {
    outside_.reset();
    machine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  Machine& machine() { return *machine_; }
  RegistryStore& store() { return machine_->store(); }
  RegistryStore& outside() { return *outside_; }
  const std::string& folder() const { return folder_; }
  std::string ControlList() const { return folder_ + "/adk.vkl"; }
  size_t key_count() const { return keys_.size(); }

  // Rewrites the first string value of watched key `k` from the other connection, alternating
  // between two texts, so that the names stay and the data changes.
  void ChangeKey(size_t k) {
    ++variant_;
    Rewrite(k);
  }
  // The same for every watched key, in one transaction.
  void ChangeEveryKey() {
    ++variant_;
    StoreStatus st = outside_->Begin();
    for (size_t k = 0; k < keys_.size(); ++k) Rewrite(k);
    if (st.ok()) st = outside_->Commit();
    if (!st.ok()) std::fprintf(stderr, "batch failed: %s\n", st.message.c_str());
  }
  void Change(GridState state) {
    if (state == GridState::kOneKey) ChangeKey(keys_.size() / 2);
    if (state == GridState::kEveryKey) ChangeEveryKey();
  }

 private:
  GridMachine(int user_keys, int values) : values_(values) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vantorel-grid-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    machine_ = std::make_unique<Machine>(folder_ + "/machine");
    StoreStatus status;
    outside_ = SqliteRegistryStore::Open(machine_->RegistryPath(), &status);
    if (!status.ok()) std::abort();

    std::ofstream list(ControlList(), std::ios::binary);
    RegistryStore& s = store();
    s.Begin();
    for (const auto& key : kBuiltInPaths) keys_.push_back(Fill(RootOf(key[0]), key[1]));
    for (int k = 0; k < user_keys; ++k) {
      const std::string path = "Software\\Watched\\Key " + std::to_string(k);
      keys_.push_back(Fill(Root::kLocalMachine, path));
      list << "HKLM\r\n\\" << path << "\r\n";
    }
    if (!s.Commit().ok()) std::abort();
  }

  KeyId Fill(Root root, const std::string& path) {
    KeyId id = 0;
    if (!store().CreateKey(RootKeyId(root), path, &id).ok()) std::abort();
    for (int i = 0; i < values_; ++i) {
      uint32_t type;
      std::string data;
      ValueOf(i, 0, &type, &data);
      store().SetValue(id, "Item " + std::to_string(i), type, data);
    }
    return id;
  }

  void Rewrite(size_t k) {
    uint32_t type;
    std::string data;
    ValueOf(0, variant_ % 2, &type, &data);
    outside_->SetValue(keys_[k], "Item 0", type, data);
  }

  int values_;
  int variant_ = 0;
  std::string folder_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<RegistryStore> outside_;
  std::vector<KeyId> keys_;
};

// A machine whose services key holds `subkeys` more subkeys of `values` values each, watched with
// its subkeys as the shipped list watches it, besides the built-in keys. Changes rewrite the first
// value of a subkey from the other connection.
class SubkeyGridMachine {
 public:
  static SubkeyGridMachine& Get(int subkeys, int values) {
    static std::map<std::pair<int, int>, std::unique_ptr<SubkeyGridMachine>> machines;
    auto& slot = machines[{subkeys, values}];
    if (!slot) slot.reset(new SubkeyGridMachine(subkeys, values));
    return *slot;
  }
  ~SubkeyGridMachine() {
    outside_.reset();
    machine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  Machine& machine() { return *machine_; }
  RegistryStore& store() { return machine_->store(); }
  std::string ControlList() const { return folder_ + "/adk.vkl"; }
  size_t key_count() const { return subkeys_.size() + 1; }
  void Change(GridState state) {
    ++variant_;
    if (state == GridState::kOneKey) Rewrite(subkeys_.size() / 2);
    if (state == GridState::kEveryKey) {
      StoreStatus st = outside_->Begin();
      for (size_t k = 0; k < subkeys_.size(); ++k) Rewrite(k);
      if (st.ok()) st = outside_->Commit();
      if (!st.ok()) std::fprintf(stderr, "batch failed: %s\n", st.message.c_str());
    }
  }

 private:
  SubkeyGridMachine(int subkeys, int values) {
    std::string pattern =
        std::filesystem::temp_directory_path().string() + "/vantorel-subkeys-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    machine_ = std::make_unique<Machine>(folder_ + "/machine");
    StoreStatus status;
    outside_ = SqliteRegistryStore::Open(machine_->RegistryPath(), &status);
    if (!status.ok()) std::abort();
    // The shipped place: its subkeys do not count against the user's keys.
    std::ofstream(ControlList(), std::ios::binary)
        << "HKLM\r\n\\SYSTEM\\CurrentControlSet\\Services\\\\\r\n";
    RegistryStore& s = store();
    s.Begin();
    KeyId parent = 0;
    if (!s.CreateKey(RootKeyId(Root::kLocalMachine), "SYSTEM\\CurrentControlSet\\Services", &parent)
             .ok()) {
      std::abort();
    }
    for (int k = 0; k < subkeys; ++k) {
      KeyId id = 0;
      if (!s.CreateKey(parent, "Service " + std::to_string(k), &id).ok()) std::abort();
      for (int i = 0; i < values; ++i) {
        uint32_t type;
        std::string data;
        ValueOf(i, 0, &type, &data);
        s.SetValue(id, "Item " + std::to_string(i), type, data);
      }
      subkeys_.push_back(id);
    }
    if (!s.Commit().ok()) std::abort();
  }

  void Rewrite(size_t k) {
    uint32_t type;
    std::string data;
    ValueOf(0, variant_ % 2, &type, &data);
    outside_->SetValue(subkeys_[k], "Item 0", type, data);
  }

  int variant_ = 0;
  std::string folder_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<RegistryStore> outside_;
  std::vector<KeyId> subkeys_;
};

// The subkey grid's axes: one key of 600 subkeys of 10 values, idle or one subkey changed.
inline void SubkeyGridArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"subkeys", "values", "state", "forced"});
  b->ArgsProduct({{600}, {10}, {0, 1}, {0, 1}});
  b->Unit(benchmark::kMicrosecond);
}

// The grid's axes: keys under control (0 = the built-in keys alone), values per key, state,
// forced (1: the pass is made to re-read everything from the store).
inline void GridArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"keys", "values", "state", "forced"});
  b->ArgsProduct({{0, 50, 90}, {10, 100, 1200}, {0, 1, 2}, {0, 1}});
  b->Unit(benchmark::kMicrosecond);
}

// Runs `pass` once per iteration after bringing the machine into `state`; `force` makes the next
// pass re-read everything. The change itself is not timed.
template <typename Grid, typename Pass, typename Force>
void RunGrid(benchmark::State& state, Grid& grid, Pass pass, Force force) {
  const auto what = static_cast<GridState>(state.range(2));
  const bool forced = state.range(3) != 0;
  pass();  // the first pass after a build takes its snapshots
  pass();
  for (auto _ : state) {
    if (what != GridState::kIdle) {
      state.PauseTiming();
      grid.Change(what);
      state.ResumeTiming();
    }
    if (forced) force();
    pass();
    benchmark::ClobberMemory();
  }
  state.counters["watched_keys"] = static_cast<double>(grid.key_count());
}

// Prints what the console reporter prints, then one table per scan: every grid point with its
// pass, the forced re-read of the same run, and how many times cheaper the pass is.
class GridReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string& args = run.run_name.args;
      const size_t forced = args.find("/forced:");
      if (forced == std::string::npos) continue;
      Point& p = points_[{run.run_name.function_name, args.substr(0, forced)}];
      (args.compare(forced, std::string::npos, "/forced:1") == 0 ? p.forced : p.pass) =
          run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::string family;
    for (const auto& [key, p] : points_) {
      if (key.first != family) {
        family = key.first;
        std::printf("\n%s: pass vs forced re-read (microseconds per pass)\n", family.c_str());
        std::printf("%-36s %14s %14s %10s\n", "grid point", "pass", "forced", "ratio");
      }
      std::printf("%-36s %14.3f %14.3f %10.1f\n", key.second.c_str(), p.pass, p.forced,
                  p.pass > 0 ? p.forced / p.pass : 0.0);
    }
    std::fflush(stdout);
  }

 private:
  struct Point {
    double pass = 0;
    double forced = 0;
  };
  std::map<std::pair<std::string, std::string>, Point> points_;
};

inline int GridMain(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GridReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vantorel::bench
