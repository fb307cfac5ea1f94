// Test doubles of the services: they record what was asked and answer what the test set.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/services.h"

namespace vantorel {

// Time stands still until the test assigns `now`.
class FakeClock : public Clock {
 public:
  FakeClock();  // 2026-03-14 09:26:53
  std::tm Now() override { return now; }
  std::tm now{};
};

class FakeBeeper : public Beeper {
 public:
  void Beep() override { ++beeps; }
  int beeps = 0;
};

class FakeShell : public Shell {
 public:
  void Open(const std::string& target) override { opened.push_back(target); }
  std::vector<std::string> opened;
};

class FakePrinter : public Printer {
 public:
  bool Print(const std::vector<std::string>& lines) override {
    // The lines are recorded even when `works` is false, so a test can see what a failed print was
    // given.
    printed.insert(printed.end(), lines.begin(), lines.end());
    return works;
  }
  std::vector<std::string> printed;
  bool works = true;
};

class FakeDialogs : public Dialogs {
 public:
  bool Confirm(const std::string& caption, const std::string& text) override {
    // Caption and text share one entry, joined by '|'.
    confirms.push_back(caption + "|" + text);
    return confirm_answer;
  }
  std::optional<std::string> OpenFile(const std::string& filter) override {
    filters.push_back(filter);
    // Running out of queued answers gives the same result as a queued nullopt.
    if (open_answers.empty()) return std::nullopt;
    // Copied before pop_front, which destroys the queued element.
    auto answer = open_answers.front();
    open_answers.pop_front();
    return answer;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }

  // Answers every question alike until the test changes it.
  bool confirm_answer = true;
  std::vector<std::string> confirms;
  std::deque<std::optional<std::string>> open_answers;
  std::vector<std::string> filters;
  std::vector<std::string> errors;
};

// All fakes together, with a Services view of them.
struct FakeServices {
  FakeClock clock;
  FakeBeeper beeper;
  FakeShell shell;
  FakePrinter printer;
  FakeDialogs dialogs;
  // The view holds pointers to this object's own members, so the FakeServices must stay alive and
  // in place while it is used.
  Services services() { return {&clock, &beeper, &shell, &printer, &dialogs}; }
};

}  // namespace vantorel
