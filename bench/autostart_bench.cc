// What the Autostart page and the state file cost over the built-in keys alone and over 90 keys
// under control, each key holding 10 or 1,200 values: the list of entries built anew (every
// program looked up on the machine's drive), the page's whole refresh in the main window (the list
// and its rows in the tree), the state file written anew (at the quit; while reports come, at most
// once a second on the state writer's thread) and what the window's thread hands that thread. Each
// figure is set beside what a user notices of a window that does not answer.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_grid.h"
#include "e2e_program.h"
#include "engine/autostart_list.h"
#include "engine/key_table.h"
#include "engine/monitor.h"
#include "engine/state_writer.h"
#include "engine/watch_state.h"
#include "gui/qt_application.h"
#include "gui/reg1.h"
#include "inifiles/ini_watch.h"
#include "platform/unicode.h"
#include "support/fake_services.h"
#include "support/monitor_view.h"

namespace vantorel::bench {
namespace {

// What the window can spend on one handler before a user notices the wait.
constexpr double kNoticeableMs = 50;

void GridPoints(benchmark::internal::Benchmark* b) {
  b->ArgNames({"keys", "values"});
  b->ArgsProduct({{0, 90}, {10, 1200}});
  b->Unit(benchmark::kMillisecond);
}

// A machine with the built-in keys and `user_keys` keys under control, every one holding
// `values` values as autostart keys hold them: program paths quoted and unquoted (some with
// blanks, so that the longest existing part is looked for), of programs that exist on drive C and
// of ones that do not, an integer now and then. The keys name the same programs (value i of every
// key the same one), as a machine's keys share programs. Made on first use and kept for the run.
class AutostartMachine {
 public:
  static AutostartMachine& Get(int user_keys, int values) {
    static std::map<std::pair<int, int>, std::unique_ptr<AutostartMachine>> machines;
    auto& slot = machines[{user_keys, values}];
    if (!slot) slot.reset(new AutostartMachine(user_keys, values));
    return *slot;
  }
  ~AutostartMachine() {
    machine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  Machine& machine() { return *machine_; }
  RegistryStore& store() { return machine_->store(); }
  const std::string& folder() const { return folder_; }
  std::string ControlList() const { return folder_ + "/adk.vkl"; }

 private:
  AutostartMachine(int user_keys, int values) {
    std::string pattern =
        std::filesystem::temp_directory_path().string() + "/vantorel-autostart-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    machine_ = std::make_unique<Machine>(folder_ + "/machine");
    // Every value of a key names a program of its own; every second one exists.
    for (int i = 0; i < values; i += 2) {
      const std::string dir =
          folder_ + "/machine/drive_c/Program Files/Vendor " + std::to_string(i);
      std::filesystem::create_directories(dir);
      std::ofstream(dir + "/tool.exe") << "x";
    }
    std::ofstream list(ControlList(), std::ios::binary);
    RegistryStore& s = store();
    s.Begin();
    for (const auto& key : kBuiltInPaths) Fill(RootOf(key[0]), key[1], values);
    for (int k = 0; k < user_keys; ++k) {
      const std::string path = "Software\\Watched\\Key " + std::to_string(k);
      Fill(Root::kLocalMachine, path, values);
      list << "HKLM\r\n\\" << path << "\r\n";
    }
    if (!s.Commit().ok()) std::abort();
  }

  void Fill(Root root, const std::string& path, int values) {
    KeyId id = 0;
    if (!store().CreateKey(RootKeyId(root), path, &id).ok()) std::abort();
    for (int i = 0; i < values; ++i) {
      const std::string program = "C:\\Program Files\\Vendor " + std::to_string(i) + "\\tool.exe";
      std::string text;
      switch (i % 4) {
        case 0:
          text = "\"" + program + "\" /background";
          break;
        case 1:
          text = program + " /quiet /start minimized";
          break;
        case 2:
          text = program;
          break;
        case 3: {
          const uint32_t n = static_cast<uint32_t>(i);
          store().SetValue(id, "Item " + std::to_string(i), kRegDword,
                           std::string(reinterpret_cast<const char*>(&n), 4));
          continue;
        }
      }
      store().SetValue(id, "Item " + std::to_string(i), kRegSz, Utf8ToUtf16Le(text) + '\0' + '\0');
    }
  }

  std::string folder_;
  std::unique_ptr<Machine> machine_;
};

AutostartMachine& GridOf(const benchmark::State& state) {
  return AutostartMachine::Get(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

// ListAutostartEntries over every watched key and both INI files, each entry's program looked up.
void BM_AutostartList(benchmark::State& state) {
  AutostartMachine& grid = GridOf(state);
  KeyTable table(grid.store());
  table.Build(grid.ControlList());
  IniWatch ini;
  ini.TakeStartupSnapshots(grid.machine().WindowsDir());
  ScanContext ctx;
  long lookups = 0;
  ctx.path_exists = [&](const std::string& path) {
    ++lookups;
    return grid.machine().WindowsPathExists(path);
  };
  size_t entries = 0;
  for (auto _ : state) {
    entries = ListAutostartEntries(table, ini, ctx).size();
    benchmark::ClobberMemory();
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["lookups_per_entry"] = static_cast<double>(lookups) /
                                        static_cast<double>(state.iterations()) /
                                        static_cast<double>(entries);
}
BENCHMARK(BM_AutostartList)->Apply(GridPoints);

// The main window on the grid machine, its Autostart page shown.
class GridWindow {
 public:
  explicit GridWindow(AutostartMachine& grid) {
    const std::string program = grid.folder() + "/program";
    if (!std::filesystem::exists(program)) {
      FillProgramFolder(program);
      std::filesystem::copy_file(grid.ControlList(), program + "/adk.vkl",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(program);
    setenv("XDG_STATE_HOME", (grid.folder() + "/state").c_str(), 1);
    if (auto* app = dynamic_cast<VantorelApplication*>(QCoreApplication::instance())) {
      app->set_error_dialogs(&fakes_.dialogs);
    }
    form_ = std::make_unique<TForm1>(grid.machine(), fakes_.services());
    form_->set_terminate_hook([] {});
    form_->show();
    Run(1000);  // start-up: the table built, the first snapshots taken
    form_->PageControl1->setCurrentWidget(form_->TabSheet3);
    Run(100);
  }
  ~GridWindow() {
    form_.reset();
    if (auto* app = dynamic_cast<VantorelApplication*>(QCoreApplication::instance())) {
      app->set_error_dialogs(nullptr);
    }
    std::filesystem::current_path(saved_cwd_);
  }
  TForm1& form() { return *form_; }

  static void Run(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

 private:
  std::filesystem::path saved_cwd_;
  FakeServices fakes_;
  std::unique_ptr<TForm1> form_;
};

// The page's refresh as a report starts it: the list built anew and every row put in the tree.
void BM_AutostartPageRefresh(benchmark::State& state) {
  GridWindow window(GridOf(state));
  for (auto _ : state) {
    window.form().RefreshAutostart();
    benchmark::ClobberMemory();
  }
  state.counters["rows"] = window.form().AutostartList->topLevelItemCount();
}
BENCHMARK(BM_AutostartPageRefresh)->Apply(GridPoints);

// Monitor::SaveState: every watched key's values read again, the state serialized and the file
// replaced (written beside it, synced, renamed).
void BM_StateSave(benchmark::State& state) {
  AutostartMachine& grid = GridOf(state);
  setenv("XDG_STATE_HOME", (grid.folder() + "/state").c_str(), 1);
  SystemClock clock;
  RecordingView view;
  FakeTimers timers;
  Monitor monitor(grid.machine(), clock, view, timers);
  monitor.set_program_folder(grid.folder() + "/");  // where the grid's control list is
  monitor.TakeIniSnapshots();
  monitor.BuildKeyTable();
  monitor.StartWatching();
  timers.Start(ScanTimer::kTimer1);
  monitor.Timer1Tick();  // the first snapshots
  for (auto _ : state) {
    monitor.SaveState();
    benchmark::ClobberMemory();
  }
  state.counters["file_MB"] =
      static_cast<double>(std::filesystem::file_size(monitor.StatePath())) / (1024.0 * 1024.0);
}
BENCHMARK(BM_StateSave)->Apply(GridPoints);

// What the window's thread does for a save while reports come, since the file is read and written
// on the state writer's thread: every watched key's names and subkeys, as the addition scan has
// seen them, handed over.
void BM_StateHandOver(benchmark::State& state) {
  AutostartMachine& grid = GridOf(state);
  KeyTable table(grid.store());
  table.Build(grid.ControlList());
  ScanContext ctx;
  SilentHost host;
  AdditionPass(table, ctx, host, std::tm{});
  for (auto _ : state) {
    SeenState seen;
    for (int i = 0; i < table.slot_count(); ++i) {
      const Slot& slot = table.slot(i);
      if (!slot.reg->HasCurrentKey() || !slot.snapshot_taken) continue;
      seen.keys.push_back(SeenKey{slot.reg->RootKey(), slot.reg->CurrentPath(),
                                  slot.previous_names, slot.previous_subkeys});
    }
    benchmark::DoNotOptimize(seen);
  }
}
BENCHMARK(BM_StateHandOver)->Apply(GridPoints);

// Prints what the console reporter prints, then the time per call of each run on the window's
// thread against what a user notices.
class HeldUpReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // The write itself runs on the window's thread only at the quit.
      if (run.run_name.function_name == "BM_StateSave") continue;
      const double ms =
          run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      PrintTarget("window held up, " + run.benchmark_name(), ms, kNoticeableMs, "ms");
    }
  }
};

}  // namespace
}  // namespace vantorel::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vantorel::VantorelApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vantorel::bench::HeldUpReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
