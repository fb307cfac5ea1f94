// What one report's event costs the scan that reports it: framing (JSON, syslog message) and the
// reporter's sending to the events file, to a syslog socket that a reader drains, and to a socket
// nobody listens at (the events then wait).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "reporting/event_reporter.h"
#include "reporting/events.h"

namespace vantorel {
namespace {

ReportedEvent TypicalEvent() {
  ReportedEvent event;
  event.facts.action = EventAction::kValueAdded;
  event.facts.root = Root::kLocalMachine;
  event.facts.key_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  event.facts.value_name = "Updater";
  event.facts.type = kRegSz;
  event.facts.new_data = "C:\\Program Files\\Updater\\updater.exe /background";
  event.time = EventTimeNow();
  event.host = "workstation-17";
  event.source = "/home/user/.local/share/vantorel/machine";
  // The line repeats the key path and data already set in the facts, so those must be filled in
  // first: new_data is dereferenced here.
  event.text = "[12/25/26 10:30:00] Added HKLM\\" + event.facts.key_path +
               "\\Updater=" + *event.facts.new_data;
  return event;
}

void BM_EventJson(benchmark::State& state) {
  const ReportedEvent event = TypicalEvent();
  // The event is built before the loop, so only the framing is timed; DoNotOptimize keeps the
  // unused result from being dropped.
  for (auto _ : state) benchmark::DoNotOptimize(EventJson(event));
}
BENCHMARK(BM_EventJson);

void BM_EventSyslogMessage(benchmark::State& state) {
  const ReportedEvent event = TypicalEvent();
  for (auto _ : state) benchmark::DoNotOptimize(EventSyslogMessage(event, 4242));
}
BENCHMARK(BM_EventSyslogMessage);

std::string ScratchFolder() {
  // The process id keeps two runs at the same time out of each other's folder.
  const std::string folder = std::filesystem::temp_directory_path().string() + "/vantorel-bench-" +
                             std::to_string(getpid());
  std::filesystem::create_directories(folder);
  return folder;
}

EventFacts TypicalFacts() { return TypicalEvent().facts; }

// state.range(0): 0 events file, 1 syslog socket drained by a reader, 2 syslog socket missing.
void BM_ReportOneEvent(benchmark::State& state) {
  const std::string folder = ScratchFolder();
  const std::string socket_path = folder + "/log";
  int reader = -1;
  if (state.range(0) == 1) {
    reader = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and one byte is held back, so the path stays NUL-terminated.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    if (bind(reader, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      state.SkipWithError("cannot bind the reader's socket");
      return;
    }
  }
  EventReporter reporter(MakeSystemLog(socket_path), "workstation-17", folder, {});
  EventReporter::Config config;
  // One destination per run: 0 gives the file alone, 1 and 2 the system log alone. With 2 nothing
  // was bound at socket_path, so no reader exists.
  config.system_log = state.range(0) != 0;
  config.file = state.range(0) == 0;
  config.file_path = folder + "/" + kEventFileName;
  config.file_limit = 16ull << 20;
  reporter.Configure(config);
  const EventFacts facts = TypicalFacts();
  const std::string line = TypicalEvent().text;
  char buffer[16384];
  for (auto _ : state) {
    reporter.Report(facts, line);
    if (reader >= 0) {
      // MSG_DONTWAIT makes recv fail once the queue is empty, which ends the loop instead of
      // blocking. Draining after each report keeps the socket's queue from filling up, and its
      // cost is part of the time measured for argument 1.
      while (recv(reader, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
      }
    }
  }
  if (reader >= 0) close(reader);
  // Takes the socket file along: the library may call this function several times per argument,
  // and bind fails on a path that still exists.
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReportOneEvent)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
