// The main window's event loop under load: the program's main window (TForm1 with its timers,
// its Changes list and its monitor string window, shown on the offscreen platform, services
// faked so that no dialog can block) runs in this process on a load machine while 8 writer
// processes add 2,000 values each to watched keys. A 10 ms precise timer on the same event loop
// records how late each of its ticks comes: the longest time any handler (a scan tick, a repaint)
// held the window up, which is what a user clicking or typing meanwhile would wait. The journal
// counts the additions; each must be reported exactly once.
//
// Then the Changes list is emptied ("Delete all"), the load's values are deleted, the list is
// emptied again and the same load runs a second time: with the list's lines given back, the
// process's resident memory after the second load minus after the first shows what else grows
// with the number of writes. VANTOREL_PROBE_QUICK=1 runs 100 values per writer (for CI).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e_program.h"
#include "gui/qt_application.h"
#include "gui/reg1.h"
#include "load_machine.h"
#include "support/fake_services.h"
#include "support/process.h"

namespace vantorel {
namespace {

using bench::Clock;
using bench::JournalLine;
using bench::LoadMachine;
using bench::Ms;
using bench::Percentile;

constexpr int kProbeMs = 10;

// How late the 10 ms probe timer's ticks come while it runs.
class LatenessProbe {
 public:
  LatenessProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kProbeMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      if (running_) lateness_.push_back(std::max(0.0, Ms(now - last_) - kProbeMs));
      last_ = now;
      running_ = true;
    });
  }
  void Start() {
    lateness_.clear();
    running_ = false;
    timer_.start();
  }
  std::vector<double> Stop() {
    timer_.stop();
    return lateness_;
  }

 private:
  QTimer timer_;
  bool running_ = false;
  Clock::time_point last_;
  std::vector<double> lateness_;
};

// Runs the event loop until `done` answers true (asked every 20 ms) or `seconds` pass.
template <typename F>
bool RunUntil(F done, int seconds) {
  QEventLoop loop;
  bool answered = false;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) {
      answered = true;
      loop.quit();
    }
  });
  check.start(20);
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  return answered;
}

struct Round {
  int reported_once = 0;
  int reported_more = 0;
  int unexpected = 0;
  std::vector<double> lateness;
  double seconds = 0;
  double rss_end = 0;
};

class WindowUnderLoad {
 public:
  explicit WindowUnderLoad(int values_each)
      : load_(values_each), journal_(load_.program_folder(), "vantlog.log") {
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(load_.program_folder());
    setenv("XDG_STATE_HOME", (load_.folder() + "/state").c_str(), 1);
    if (auto* app = dynamic_cast<VantorelApplication*>(QCoreApplication::instance())) {
      app->set_error_dialogs(&fakes_.dialogs);
    }
    form_ = std::make_unique<TForm1>(load_.machine(), fakes_.services());
    form_->set_terminate_hook([] {});
    form_->show();
  }
  ~WindowUnderLoad() {
    form_.reset();
    if (auto* app = dynamic_cast<VantorelApplication*>(QCoreApplication::instance())) {
      app->set_error_dialogs(nullptr);
    }
    std::filesystem::current_path(saved_cwd_);
  }

  TForm1& form() { return *form_; }
  LoadMachine& load() { return load_; }

  Round Load(int round) {
    Round result;
    std::map<std::string, int> reported;
    auto read = [&] {
      journal_.WaitAndRead(Clock::now(), [&](const std::string& raw, Clock::time_point) {
        const JournalLine line = bench::ParseJournalLine(raw);
        if (line.kind == JournalLine::kAdded && bench::IsLoadName(line.name)) {
          ++reported[line.name];
        } else {
          ++result.unexpected;
        }
      });
    };
    probe_.Start();
    const Clock::time_point start = Clock::now();
    std::vector<std::unique_ptr<ChildProcess>> writers = load_.StartWriters(round);
    RunUntil(
        [&] {
          read();
          bool writing = false;
          for (auto& writer : writers) writing = writer->Running() || writing;
          return !writing && reported.size() >= static_cast<size_t>(load_.additions());
        },
        600);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.lateness = probe_.Stop();
    for (const auto& [name, count] : reported) {
      if (count == 1) ++result.reported_once;
      if (count > 1) ++result.reported_more;
    }
    // Settled: the window has drawn what it was given.
    RunUntil([] { return false; }, 1);
    read();
    result.rss_end = bench::StatusMegabytes(getpid(), "VmRSS:");
    return result;
  }

  // Deletes the load's values and runs the loop until their deletions are in the journal.
  bool Unload() {
    const int deleted = load_.DeleteLoad();
    int seen = 0;
    return RunUntil(
        [&] {
          journal_.WaitAndRead(Clock::now(), [&](const std::string& raw, Clock::time_point) {
            if (bench::ParseJournalLine(raw).kind == JournalLine::kDeleted) ++seen;
          });
          return seen >= deleted;
        },
        120);
  }

 private:
  LoadMachine load_;
  bench::JournalWatch journal_;
  std::filesystem::path saved_cwd_;
  FakeServices fakes_;
  std::unique_ptr<TForm1> form_;
  LatenessProbe probe_;
};

void Report(benchmark::State& state, const std::string& prefix, const Round& round, int expected) {
  state.counters[prefix + "expected"] = expected;
  state.counters[prefix + "reported_once"] = round.reported_once;
  state.counters[prefix + "reported_more"] = round.reported_more;
  state.counters[prefix + "unexpected_lines"] = round.unexpected;
  state.counters[prefix + "seconds"] = round.seconds;
  state.counters[prefix + "probe_ticks"] = static_cast<double>(round.lateness.size());
  state.counters[prefix + "late_median_ms"] = Percentile(round.lateness, 0.5);
  state.counters[prefix + "late_p99_ms"] = Percentile(round.lateness, 0.99);
  state.counters[prefix + "late_max_ms"] = Percentile(round.lateness, 1.0);
}

void BM_EventLoopUnderLoad(benchmark::State& state) {
  const int values_each = bench::QuickRun() ? 100 : static_cast<int>(state.range(0));
  for (auto _ : state) {
    WindowUnderLoad window(values_each);
    RunUntil([] { return false; }, 1);  // start-up: first snapshots, Timer2
    const Round first = window.Load(1);
    const int lines_first = window.form().ListBox1->count();
    window.form().Deleteall1Click();
    if (!window.Unload()) {
      state.SkipWithError("the deletions of the first load were not all reported");
      return;
    }
    window.form().Deleteall1Click();
    const Round second = window.Load(2);
    state.counters["values_each"] = values_each;
    Report(state, "1_", first, window.load().additions());
    Report(state, "2_", second, window.load().additions());
    state.counters["list_lines_after_1"] = lines_first;
    state.counters["rss_end1_MB"] = first.rss_end;
    state.counters["rss_end2_MB"] = second.rss_end;
    state.counters["growth_second_load_list_emptied_MB"] = second.rss_end - first.rss_end;
    const double additions = window.load().additions();
    for (const Round* round : {&first, &second}) {
      const std::string load = round == &first ? "first load" : "second load";
      bench::PrintTarget("additions not reported exactly once, " + load,
                         additions - round->reported_once, 0, "");
      bench::PrintTarget("event loop held up, max, " + load,
                         bench::Percentile(round->lateness, 1.0), 50, "ms");
    }
  }
}
BENCHMARK(BM_EventLoopUnderLoad)
    ->ArgNames({"values_each"})
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vantorel

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vantorel::VantorelApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
