// The registry store's read path as the addition and deletion scan uses it: every watched key's
// value names (and values) every 8 ms, and the change stamp that lets a caller skip all of it when
// nothing changed. Also one write, for the restore paths and vreg.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/sqlite_registry_store.h"
#include "platform/registry_store.h"

namespace vantorel {
namespace {

constexpr int kValuesPerKey = 20;

// A store in a temporary folder with one autostart-like key of ~20 values.
class BenchStore {
 public:
  BenchStore() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/store-bench-XXXXXX";
    folder_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    StoreStatus status;
    store_ = SqliteRegistryStore::Open(folder_ + "/registry.db", &status);
    store_->CreateKey(RootKeyId(Root::kLocalMachine),
                      "Software\\Microsoft\\Windows\\CurrentVersion\\Run", &key_);
    for (int i = 0; i < kValuesPerKey; ++i) {
      std::string data = "C:\\Program Files\\Vendor " + std::to_string(i) + "\\tool.exe";
      data.push_back('\0');
      store_->SetValue(key_, "Startup item " + std::to_string(i), kRegSz, data);
    }
  }
  ~BenchStore() {
    store_.reset();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  RegistryStore& store() { return *store_; }
  KeyId key() const { return key_; }
  std::string path() const { return folder_ + "/registry.db"; }

 private:
  std::string folder_;
  std::unique_ptr<RegistryStore> store_;
  KeyId key_ = 0;
};

void BM_ListValueNames(benchmark::State& state) {
  BenchStore bench;
  std::vector<std::string> names;
  for (auto _ : state) {
    bench.store().ListValueNames(bench.key(), &names);
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_ListValueNames);

void BM_ListValues(benchmark::State& state) {
  BenchStore bench;
  std::vector<RegValue> values;
  for (auto _ : state) {
    bench.store().ListValues(bench.key(), &values);
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_ListValues);

// What the addition pass pays for a key of 1,200 values that another process has just written
// to: that commit drops this connection's page cache, so the listing reads the key's pages again.
void BM_ListValueNamesAfterOtherCommit(benchmark::State& state) {
  BenchStore bench;
  for (int i = kValuesPerKey; i < 1200; ++i) {
    bench.store().SetValue(bench.key(), "Startup item " + std::to_string(i), kRegSz,
                           "C:\\Program Files\\Vendor\\tool.exe");
  }
  StoreStatus status;
  std::unique_ptr<RegistryStore> other = SqliteRegistryStore::Open(bench.path(), &status);
  std::vector<std::string> names;
  int i = 0;
  for (auto _ : state) {
    if (state.range(0) != 0) {
      state.PauseTiming();
      other->SetValue(bench.key(), "Startup item " + std::to_string(i++ % 1200), kRegSz,
                      "C:\\x.exe");
      state.ResumeTiming();
    }
    bench.store().ListValueNames(bench.key(), &names);
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_ListValueNamesAfterOtherCommit)->Arg(0)->Arg(1);

// What one slot costs when read value by value: the name list, then each value.
void BM_ListThenGetEachValue(benchmark::State& state) {
  BenchStore bench;
  std::vector<std::string> names;
  RegValue value;
  for (auto _ : state) {
    bench.store().ListValueNames(bench.key(), &names);
    for (const std::string& name : names) bench.store().GetValue(bench.key(), name, &value);
    benchmark::DoNotOptimize(value.data.data());
  }
}
BENCHMARK(BM_ListThenGetEachValue);

void BM_FindKey(benchmark::State& state) {
  BenchStore bench;
  KeyId id = 0;
  for (auto _ : state) {
    bench.store().FindKey(RootKeyId(Root::kLocalMachine),
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Run", &id);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_FindKey);

void BM_ChangeStamp(benchmark::State& state) {
  BenchStore bench;
  for (auto _ : state) benchmark::DoNotOptimize(bench.store().ChangeStamp());
}
BENCHMARK(BM_ChangeStamp);

void BM_SetValue(benchmark::State& state) {
  BenchStore bench;
  int i = 0;
  for (auto _ : state) {
    bench.store().SetValue(bench.key(), "Startup item " + std::to_string(i++ % kValuesPerKey),
                           kRegSz, "C:\\x.exe");
  }
}
BENCHMARK(BM_SetValue);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
