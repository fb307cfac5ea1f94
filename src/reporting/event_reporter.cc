// The events file and the sending of events with its waiting lists.
#include "reporting/event_reporter.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/file_system.h"
#include "reporting/journal.h"
#include "reporting/one_line.h"

namespace vantorel {

namespace {

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string EventFile::OldPath() const { return OlderJournalPath(path_); }

bool EventFile::Append(const std::string& json, std::string* error) {
  return AppendWithinLimit(path_, limit_, json + '\n', "events file", error);
}

EventReporter::EventReporter(std::unique_ptr<SystemLog> log, std::string host, std::string source,
                             Hooks hooks)
    : system_log_(std::move(log)),
      host_(std::move(host)),
      source_(std::move(source)),
      hooks_(std::move(hooks)),
      process_id_(CurrentProcessId()) {
  if (!hooks_.now) hooks_.now = EventTimeNow;
  if (!hooks_.steady_ms) hooks_.steady_ms = SteadyNowMs;
  if (!hooks_.sleep_ms) {
    hooks_.sleep_ms = [](int64_t ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
  }
}

void EventReporter::Configure(const Config& config) {
  if (!config.system_log) log_ = {};
  if (!config.file) file_ = {};
  config_ = config;
  if (config_.file) {
    events_file_ = std::make_unique<EventFile>(config_.file_path, config_.file_limit);
  } else {
    events_file_.reset();
  }
}

void EventReporter::Report(const EventFacts& facts, const std::string& line) {
  if (!config_.system_log && !config_.file) return;
  try {
    ReportedEvent event;
    event.facts = facts;
    event.time = hooks_.now();
    event.host = host_;
    event.source = source_;
    // The message is the line as the journal and the window show it; the fields keep the names and
    // data exactly, escaped by the framing.
    event.text = OneLine(line);
    // Each output keeps its event framed: a retry sends exactly what would have gone at once.
    if (config_.system_log && system_log_ != nullptr) {
      SystemLogRecord record;
      record.syslog_message = EventSyslogMessage(event, process_id_);
      record.severity = ActionSeverity(facts.action);
      record.event_id = ActionEventId(facts.action);
      record.strings = EventInsertionStrings(event);
      Queue(log_, std::move(record));
    }
    if (config_.file && events_file_ != nullptr) Queue(file_, EventJson(event));
  } catch (const std::exception&) {
    // Out of memory while framing: this event is passed over; the report itself is not.
  }
  Retry();
}

template <typename Item>
void EventReporter::Queue(Output<Item>& output, Item item) {
  if (output.waiting.size() >= kMaxWaiting) {
    output.waiting.pop_front();
    ++output.lost;
  }
  output.waiting.push_back(std::move(item));
}

void EventReporter::Retry() { DrainBoth(false); }

void EventReporter::DrainBoth(bool at_once) {
  Drain(
      log_, kSystemLogTitle,
      [this](const SystemLogRecord& record, std::string* error) {
        return system_log_ == nullptr || system_log_->Send(record, error);
      },
      at_once);
  Drain(
      file_, "the events file",
      [this](const std::string& json, std::string* error) {
        return events_file_ == nullptr || events_file_->Append(json, error);
      },
      at_once);
}

void EventReporter::Close(int64_t patience_ms) {
  const int64_t end = hooks_.steady_ms() + patience_ms;
  for (;;) {
    DrainBoth(true);
    if (log_.waiting.empty() && file_.waiting.empty()) break;
    if (hooks_.steady_ms() >= end) break;
    hooks_.sleep_ms(10);
  }
  SayLeft(log_, kSystemLogTitle);
  SayLeft(file_, "the events file");
}

template <typename Item>
void EventReporter::SayLeft(Output<Item>& output, const std::string& title) {
  const uint64_t left = output.waiting.size() + output.lost;
  if (left == 0) return;
  Notice("Vantorel closed before " + std::to_string(left) + (left == 1 ? " event" : " events") +
         " reached " + title + "; the journal holds " +
         (left == 1 ? "its report" : "their reports"));
  output.waiting.clear();
  output.lost = 0;
}

template <typename Item, typename Send>
void EventReporter::Drain(Output<Item>& output, const std::string& title, const Send& send,
                          bool at_once) {
  if (output.waiting.empty()) return;
  const int64_t now = hooks_.steady_ms();
  if (!at_once && output.failing && now - output.failed_at < output.retry_after) return;
  // A long backlog goes out in batches, one per report or tick, so that no report waits for it.
  for (size_t batch = 0; !output.waiting.empty(); ++batch) {
    if (batch == kDrainBatch) return;
    std::string error;
    if (!send(output.waiting.front(), &error)) {
      // An output that took some before it refused (a daemon reading more slowly than a burst
      // comes, its socket holding only so many) is tried again soon, as after a first failure.
      output.failed_at = now;
      output.retry_after = output.failing && batch == 0
                               ? std::min(2 * output.retry_after, kRetryInterval)
                               : kFirstRetryInterval;
      if (!output.failing) {
        output.failing = true;
        Notice("Events cannot be sent to " + title + " (" + error +
               "); they are kept and sent again");
      }
      return;
    }
    output.waiting.pop_front();
  }
  if (output.failing) {
    output.failing = false;
    std::string text = "Events reach " + title + " again";
    if (output.lost > 0) {
      text += "; " + std::to_string(output.lost) + " events that waited too long were lost";
    }
    Notice(text);
    output.lost = 0;
  }
}

void EventReporter::Notice(const std::string& text) {
  if (!hooks_.notice) return;
  try {
    hooks_.notice(text);
  } catch (const std::exception&) {
  }
}

}  // namespace vantorel
