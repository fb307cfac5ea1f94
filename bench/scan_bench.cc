// The cost of one idle tick of the addition and deletion scan: eleven watched keys of twenty
// values each, nothing changed. Timer1 runs this every 8 ms by default.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/addition_scan.h"
#include "engine/key_table.h"
#include "platform/machine.h"

namespace vantorel {
namespace {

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
  bool Passive() const override { return false; }
  std::string ProgramFolder() const override { return "/opt/vantorel/"; }
  int calls = 0;
};

void FillKey(RegistryStore& store, Root root, const std::string& path) {
  KeyId id = 0;
  if (!store.CreateKey(RootKeyId(root), path, &id).ok()) std::abort();
  for (int i = 0; i < 20; ++i) {
    const std::string data = "C:\\Program Files\\Vendor " + std::to_string(i) + "\\tool.exe";
    store.SetValue(id, "Value" + std::to_string(i), kRegSz, data + std::string(1, '\0'));
  }
}

void BM_IdleAdditionPass(benchmark::State& state) {
  char pattern[] = "/tmp/vantorel-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = made;
  {
    Machine machine(folder + "/machine");
    RegistryStore& store = machine.store();
    const std::string cv = "Software\\Microsoft\\Windows\\CurrentVersion\\";
    for (const char* key : {"RunOnce", "Run", "RunServices", "RunServicesOnce", "RunOnceEx"}) {
      FillKey(store, Root::kLocalMachine, cv + key);
    }
    FillKey(store, Root::kCurrentUser, cv + "RunOnce");
    FillKey(store, Root::kCurrentUser, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices");
    for (const char* key : {"RunOnce", "Run", "RunServices"}) {
      FillKey(store, Root::kUsers, ".Default\\" + cv + key);
    }
    FillKey(store, Root::kLocalMachine, "Software\\Watched");
    std::ofstream(folder + "/adk.vkl", std::ios::binary) << "HKLM\r\n\\Software\\Watched\r\n";

    KeyTable table(store);
    table.Build(folder + "/adk.vkl");
    ScanContext ctx;
    SilentHost host;
    std::tm now{};
    now.tm_year = 126;
    now.tm_mday = 1;
    for (auto _ : state) {
      AdditionPass(table, ctx, host, now);
      benchmark::ClobberMemory();
    }
    if (host.calls != 0) state.SkipWithError("an idle tick reported something");
    state.counters["slots"] = table.slot_count();
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IdleAdditionPass)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
