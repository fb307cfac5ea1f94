// One pass of each scan over the grid of watched keys, values per key and what changed since the
// pass before, each beside the same pass forced to re-read everything from the store.
#include <benchmark/benchmark.h>

#include <ctime>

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
