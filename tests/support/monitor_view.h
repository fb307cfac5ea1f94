// Test doubles of what the monitor drives: a view that records every call in order, as
// RecordingHost does ("msg:<line>", "list:<line>", "alarm", "beep", "restore", "alert:<text>",
// "keys"), and timers that only remember whether they run and what was posted to the event loop.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/monitor.h"

namespace vantorel {

class RecordingView : public MonitorView {
 public:
  void SetCurrentMessage(const std::string& line) override { calls.push_back("msg:" + line); }
  void AppendChange(const std::string& line) override { calls.push_back("list:" + line); }
  void RaiseAlarm() override { calls.push_back("alarm"); }
  void Beep() override { calls.push_back("beep"); }
  void RestoreWindow() override { calls.push_back("restore"); }
  bool BlockAllAddings() const override { return block_all_addings; }
  bool BlockAllChanges() const override { return block_all_changes; }
  bool Passive() const override { return passive; }
  void Alert(const std::string& text) override { calls.push_back("alert:" + text); }
  void KeysRebuilt() override { calls.push_back("keys"); }
  void BringUp() override { calls.push_back("bring up"); }

  // The texts of the calls that start with `prefix` ("list:" ...), prefix removed, in order.
  std::vector<std::string> With(const std::string& prefix) const;
  void Clear() { calls.clear(); }

  std::vector<std::string> calls;
  bool block_all_addings = false;
  bool block_all_changes = false;
  bool passive = false;
};

class FakeTimers : public ScanTimers {
 public:
  void Start(ScanTimer timer) override {
    running.insert(timer);
    ++starts;
  }
  void Stop(ScanTimer timer) override { running.erase(timer); }
  bool Active(ScanTimer timer) const override { return running.count(timer) > 0; }
  void Post(ScanTimer timer) override { posted.push_back(timer); }

  // Makes the posted runs, as the next turn of the event loop would; true when there were any.
  bool RunPosted(Monitor& monitor);

  std::set<ScanTimer> running;
  int starts = 0;
  std::vector<ScanTimer> posted;  // in order, not yet run
};

}  // namespace vantorel
