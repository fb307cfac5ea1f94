// One pass of each scan over the grid of watched keys, values per key and what changed since the
// pass before, each beside the same pass forced to re-read everything from the store.
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "bench_grid.h"
#include "engine/addition_scan.h"
#include "engine/key_table.h"
#include "engine/rename_control.h"
#include "engine/value_change.h"

namespace vantorel::bench {
namespace {

std::tm Moment() {
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 1;
  return now;
}

// Timer1Timer: the addition and deletion scan.
void BM_AdditionPass(benchmark::State& state) {
  GridMachine& grid =
      GridMachine::Get(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  KeyTable table(grid.store());
  table.Build(grid.ControlList());
  ScanContext ctx;
  SilentHost host;
  const std::tm now = Moment();
  RunGrid(
      state, grid, [&] { AdditionPass(table, ctx, host, now); },
      [&] { ctx.addition_changes.Forget(); });
  if (host.calls != 0) state.SkipWithError("a pass without additions reported something");
}
BENCHMARK(BM_AdditionPass)->Apply(GridArgs);

// Timer5Timer: value change control, both passes. The addition pass runs before the measured
// ticks so that the names match its snapshot; each change rewrites a string, which is reported.
void BM_ValueChangePass(benchmark::State& state) {
  GridMachine& grid =
      GridMachine::Get(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  KeyTable table(grid.store());
  table.Build(grid.ControlList());
  ScanContext ctx;
  ctx.path_exists = [&](const std::string& path) { return grid.machine().WindowsPathExists(path); };
  SilentHost host;
  AdditionPass(table, ctx, host, Moment());
  RunGrid(
      state, grid, [&] { ValueChangePass(table, ctx, host); }, [&] { ctx.value_changes.Forget(); });
  const auto what = static_cast<GridState>(state.range(2));
  if (what == GridState::kIdle && host.calls != 0) {
    state.SkipWithError("an idle tick reported something");
  }
  if (what != GridState::kIdle && host.calls == 0) state.SkipWithError("a change went unseen");
}
BENCHMARK(BM_ValueChangePass)->Apply(GridArgs);

// The slow sweep's step on an idle machine: one watched slot marked for every scan, then the three
// passes that read it in full (as the slow round runs them while the scans sleep). The round is
// the sum over the watched slots of one step and one more per kSweepNamesPerStep names, a step a
// second; "step_s" is how many seconds of the round one step stands for (1 s and its wait), so
// the share of a core is the step's time over step_s.
void BM_SweepStep(benchmark::State& state) {
  GridMachine& grid =
      GridMachine::Get(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  KeyTable table(grid.store());
  table.Build(grid.ControlList());
  ScanContext ctx;
  SilentHost host;
  const std::tm now = Moment();
  AdditionPass(table, ctx, host, now);
  ValueChangePass(table, ctx, host);
  RenamePass(table, ctx, host);
  constexpr size_t kNamesPerStep = 300;  // Monitor::kSweepNamesPerStep
  size_t steps = 0;
  std::vector<int> slots;
  for (int i = 0; i < table.slot_count(); ++i) {
    const Slot& slot = table.slot(i);
    if (slot.reg->CurrentKeyId() == 0) continue;
    slots.push_back(i);
    steps += 1 + (slot.previous_names.size() + slot.previous_subkeys.size()) / kNamesPerStep;
  }
  size_t next = 0;
  double step_names = 0;
  for (auto _ : state) {
    const Slot& slot = table.slot(slots[next++ % slots.size()]);
    const KeyId key = slot.reg->CurrentKeyId();
    step_names +=
        1 + static_cast<double>((slot.previous_names.size() + slot.previous_subkeys.size()) /
                                kNamesPerStep);
    ctx.addition_changes.Sweep(key);
    ctx.value_changes.Sweep(key);
    ctx.rename_changes.Sweep(key);
    AdditionPass(table, ctx, host, now);
    ValueChangePass(table, ctx, host);
    RenamePass(table, ctx, host);
  }
  if (host.calls != 0) state.SkipWithError("an idle sweep reported something");
  state.counters["round_s"] = static_cast<double>(steps);
  // The seconds one step stands for on average (its own and the waits after it).
  state.counters["step_s"] = step_names / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SweepStep)
    ->ArgNames({"keys", "values"})
    ->ArgsProduct({{0, 90}, {10, 1200}})
    ->Unit(benchmark::kMicrosecond);

// Timer4Timer: rename control. A rewritten value keeps its name, so nothing is reported.
void BM_RenamePass(benchmark::State& state) {
  GridMachine& grid =
      GridMachine::Get(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  KeyTable table(grid.store());
  table.Build(grid.ControlList());
  ScanContext ctx;
  SilentHost host;
  RunGrid(
      state, grid, [&] { RenamePass(table, ctx, host); }, [&] { ctx.rename_changes.Forget(); });
  if (host.calls != 0) state.SkipWithError("a pass without renames reported something");
}
BENCHMARK(BM_RenamePass)->Apply(GridArgs);

// The three scans over a key watched with its 600 subkeys (a real Services key), idle and with one
// subkey's value rewritten.
template <typename Pass, typename Force>
void RunSubkeyGrid(benchmark::State& state, Pass pass, Force force) {
  SubkeyGridMachine& grid =
      SubkeyGridMachine::Get(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  KeyTable table(grid.store());
  table.Build(grid.ControlList());
  if (table.watched_subkeys() < state.range(0)) {
    state.SkipWithError("the subkeys are not all watched");
    return;
  }
  ScanContext ctx;
  ctx.path_exists = [&](const std::string& path) { return grid.machine().WindowsPathExists(path); };
  SilentHost host;
  AdditionPass(table, ctx, host, Moment());
  RunGrid(
      state, grid, [&] { pass(table, ctx, host); }, [&] { force(ctx); });
  const auto what = static_cast<GridState>(state.range(2));
  if (what == GridState::kIdle && host.calls != 0) {
    state.SkipWithError("an idle pass reported something");
  }
}

void BM_SubkeysAdditionPass(benchmark::State& state) {
  RunSubkeyGrid(
      state,
      [](KeyTable& table, ScanContext& ctx, SilentHost& host) {
        AdditionPass(table, ctx, host, Moment());
      },
      [](ScanContext& ctx) { ctx.addition_changes.Forget(); });
}
BENCHMARK(BM_SubkeysAdditionPass)->Apply(SubkeyGridArgs);

void BM_SubkeysValueChangePass(benchmark::State& state) {
  RunSubkeyGrid(
      state,
      [](KeyTable& table, ScanContext& ctx, SilentHost& host) {
        ValueChangePass(table, ctx, host);
      },
      [](ScanContext& ctx) { ctx.value_changes.Forget(); });
}
BENCHMARK(BM_SubkeysValueChangePass)->Apply(SubkeyGridArgs);

void BM_SubkeysRenamePass(benchmark::State& state) {
  RunSubkeyGrid(
      state,
      [](KeyTable& table, ScanContext& ctx, SilentHost& host) { RenamePass(table, ctx, host); },
      [](ScanContext& ctx) { ctx.rename_changes.Forget(); });
}
BENCHMARK(BM_SubkeysRenamePass)->Apply(SubkeyGridArgs);

}  // namespace
}  // namespace vantorel::bench

int main(int argc, char** argv) { return vantorel::bench::GridMain(argc, argv); }
