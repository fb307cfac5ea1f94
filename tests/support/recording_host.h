// A ScanHost for tests: records every call in order as a short string ("msg:<line>",
// "list:<line>", "log:<line>", "alarm", "beep", "restore") and answers the switches a test sets.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "reporting/events.h"
#include "reporting/scan_host.h"

namespace vantorel {

class RecordingHost : public ScanHost {
 public:
  void SetCurrentMessage(const std::string& line) override { calls.push_back("msg:" + line); }
  void AppendChange(const std::string& line) override { calls.push_back("list:" + line); }
  void AddToLog(const std::string& line) override {
    calls.push_back("log:" + line);
    if (on_log) on_log(line);
  }
  void RaiseAlarm() override { calls.push_back("alarm"); }
  void Beep() override { calls.push_back("beep"); }
  void RestoreWindow() override { calls.push_back("restore"); }
  // Events are kept apart from the calls, so that the routes' checks stay as they are.
  void SendEvent(const EventFacts& facts, const std::string& line) override {
    events.push_back({facts, line});
  }

  bool BlockAllAddings() const override { return block_all_addings; }
  bool BlockAllChanges() const override { return block_all_changes; }
  bool Passive() const override { return passive; }
  std::string ProgramFolder() const override { return program_folder; }

  // The texts of the calls that start with `prefix` ("list:" ...), prefix removed, in order.
  std::vector<std::string> With(const std::string& prefix) const;
  // How many calls equal `call` exactly ("alarm", "restore", ...).
  int Count(const std::string& call) const;
  void Clear() {
    calls.clear();
    events.clear();
  }

  std::vector<std::string> calls;
  struct Event {
    EventFacts facts;
    std::string line;
  };
  std::vector<Event> events;
  bool block_all_addings = false;
  bool block_all_changes = false;
  bool passive = false;
  std::string program_folder = "/opt/vantorel/";
  // Runs after each journal line is recorded: lets a test act while a scan is in the middle of
  // its pass.
  std::function<void(const std::string&)> on_log;
};

}  // namespace vantorel
