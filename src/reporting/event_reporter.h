// Sends every report as an event to the outputs the user switched on: the system's log (syslog on
// Linux, the Windows event log on Windows) and the JSON-lines file "vantevents.jsonl" beside the
// journal. Sending never waits and never throws: what an output cannot take is kept, tried again
// and said once; the journal and the other destinations of a report never depend on it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/system_log.h"
#include "reporting/events.h"

namespace vantorel {

inline constexpr char kEventFileName[] = "vantevents.jsonl";
// The file's older half once it reaches its size limit.
inline constexpr char kEventFileOldName[] = "vantevents.1.jsonl";

// The events file beside the journal, its path given by the caller.
class EventFile {
 public:
  // `limit_bytes` 0 is no limit. When a line would take the file past the limit, the file becomes
  // "vantevents.1.jsonl" beside it (an older one goes) and a fresh file starts, as the journal
  // does with its own limit (the same setting, LogLimit).
  EventFile(std::string path, uint64_t limit_bytes) : path_(std::move(path)), limit_(limit_bytes) {}
  const std::string& path() const { return path_; }
  std::string OldPath() const;

  // Appends `json` and LF, creating the file (readable by this user only) when it is missing. A
  // write that fails (a full disk) leaves no part of the line behind. False with the reason for
  // people in *error.
  bool Append(const std::string& json, std::string* error);

 private:
  std::string path_;
  uint64_t limit_;
};

class EventReporter {
 public:
  struct Config {
    bool system_log = false;  // the setting kSystemLogSetting
    bool file = false;        // "EventFile"
    std::string file_path;    // beside the journal, named kEventFileName
    uint64_t file_limit = 16ull << 20;
  };
  // At most this many events wait for each output that fails; beyond, the oldest go, and the
  // notice that the output works again says how many were lost.
  static constexpr size_t kMaxWaiting = 10000;
  // An output that failed is tried again after kFirstRetryInterval (a daemon a moment behind, its
  // socket full, has caught up by then), then after twice as long each time it fails again, up to
  // kRetryInterval (milliseconds).
  static constexpr int64_t kFirstRetryInterval = 25;
  static constexpr int64_t kRetryInterval = 1000;
  // At most this many waiting events are sent by one report or one Retry().
  static constexpr size_t kDrainBatch = 1000;

  struct Hooks {
    std::function<EventTime()> now = EventTimeNow;
    // A steady clock in milliseconds, for the retry interval.
    std::function<int64_t()> steady_ms;
    // Where notices go (the Changes list and the journal); they never become events themselves.
    std::function<void(const std::string&)> notice;
    // Waits this many milliseconds (Close() between its tries).
    std::function<void(int64_t)> sleep_ms;
  };

  // `log` may be null: the system log output then stays silent. `host` and `source` go into
  // every event.
  EventReporter(std::unique_ptr<SystemLog> log, std::string host, std::string source, Hooks hooks);

  // Takes the switches and the file's place. Events waiting for an output switched off are
  // dropped; a changed file path or limit takes effect with the next event.
  void Configure(const Config& config);
  const Config& config() const { return config_; }
  // Another system log (another socket); what waited for the old one goes to the new one.
  void set_system_log(std::unique_ptr<SystemLog> log) { system_log_ = std::move(log); }

  // One event for one report: `line` is the entry's text as the journal has it.
  void Report(const EventFacts& facts, const std::string& line);
  // Tries again what is waiting, when the retry interval has passed; for a timer tick.
  void Retry();
  // At the program's end: what is waiting is tried again at once, and every 10 ms while an output
  // still refuses it, for at most `patience_ms` (a daemon a moment behind takes it then). What is
  // left goes with the program, and is said: how many events each output did not get.
  void Close(int64_t patience_ms);
  // How many events wait for the system log and for the file.
  size_t WaitingForLog() const { return log_.waiting.size(); }
  size_t WaitingForFile() const { return file_.waiting.size(); }

 private:
  template <typename Item>
  struct Output {
    std::deque<Item> waiting;  // what the output could not take yet, oldest first
    bool failing = false;
    int64_t failed_at = 0;
    int64_t retry_after = 0;  // since failed_at
    uint64_t lost = 0;
  };
  template <typename Item>
  void Queue(Output<Item>& output, Item item);
  // Sends what waits, oldest first, when it is due (always when `at_once`); says once that the
  // output fails and once that it works again.
  template <typename Item, typename Send>
  void Drain(Output<Item>& output, const std::string& title, const Send& send, bool at_once);
  void DrainBoth(bool at_once);
  template <typename Item>
  void SayLeft(Output<Item>& output, const std::string& title);
  void Notice(const std::string& text);

  std::unique_ptr<SystemLog> system_log_;
  std::string host_;
  std::string source_;
  Hooks hooks_;
  Config config_;
  std::unique_ptr<EventFile> events_file_;
  int process_id_;
  Output<SystemLogRecord> log_;
  Output<std::string> file_;
};

}  // namespace vantorel
