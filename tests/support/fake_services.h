// Test doubles of the services: they record what was asked and answer what the test set.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"

namespace vantorel {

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
  Said Open(const std::string& target) override {
    opened.push_back(target);
    return answer;
  }
  // Recorded in `opened` as well (the name, then a blank and the argument when there is one);
  // `own_programs_found` false answers as a missing tool does.
  Said OpenOwnProgram(const std::string& name, const std::string& argument) override {
    opened.push_back(argument.empty() ? name : name + " " + argument);
    return own_programs_found ? answer : Said{SaidCase::kOwnProgramMissing, {name, "tools"}};
  }
  std::vector<std::string> opened;
  bool own_programs_found = true;
  Said answer;  // what every call answers: empty for "started"
};

class FakePrinter : public Printer {
 public:
  Said Print(const std::vector<std::string>& lines) override {
    printed.insert(printed.end(), lines.begin(), lines.end());
    return answer;
  }
  std::vector<std::string> printed;
  Said answer;  // empty: a printer took it
};

class FakeDialogs : public Dialogs {
 public:
  bool Confirm(const std::string& caption, const std::string& text) override {
    confirms.push_back(caption + "|" + text);
    return confirm_answer;
  }
  std::optional<std::string> OpenFile(const std::string& filter) override {
    filters.push_back(filter);
    if (open_answerer) return open_answerer();
    if (open_answers.empty()) return std::nullopt;
    auto answer = open_answers.front();
    open_answers.pop_front();
    return answer;
  }
  std::optional<std::string> SaveFile(const std::string& filter,
                                      const std::string& suggested) override {
    filters.push_back(filter);
    suggestions.push_back(suggested);
    if (save_answers.empty()) return std::nullopt;
    auto answer = save_answers.front();
    save_answers.pop_front();
    return answer;
  }
  void ShowError(const std::string& text) override {
    errors.push_back(text);
    if (on_error) on_error(text);
  }
  void SetButtonTexts(const std::string& ok, const std::string& cancel) override {
    buttons = ok + "|" + cancel;
  }

  bool confirm_answer = true;
  std::vector<std::string> confirms;
  std::deque<std::optional<std::string>> open_answers;
  // When set, answers every OpenFile instead of open_answers (as the real dialog's answer is
  // taken, where a test needs that).
  std::function<std::optional<std::string>()> open_answerer;
  std::vector<std::string> filters;
  std::deque<std::optional<std::string>> save_answers;
  std::vector<std::string> suggestions;
  std::vector<std::string> errors;
  std::string buttons = "OK|Cancel";  // the questions' buttons
  // Called while the box would be up, to see what the rest of the window says meanwhile.
  std::function<void(const std::string&)> on_error;
};

// The tray: every icon ever made stays observable after the program released it.
class FakeTray : public Tray {
 public:
  struct Icon {
    std::string picture;  // the last picture loaded
    std::vector<std::string> pictures;
    bool in_area = false;               // shown in the notification area
    bool released = false;              // the program let go of it
    std::vector<std::string> messages;  // "title: text" of each notification shown
    std::function<void()> on_click;
    std::function<void()> on_double_click;
    void Click() { on_click(); }
    void DoubleClick() { on_double_click(); }
  };

  std::unique_ptr<TrayIcon> CreateIcon(std::function<void()> on_click,
                                       std::function<void()> on_double_click) override;
  bool AreaAvailable() const override { return available; }
  // The icons in the notification area now.
  int InArea() const;

  bool available = true;  // false: a desktop without a notification area
  std::vector<std::shared_ptr<Icon>> icons;
};

class FakeRights : public Rights {
 public:
  Elevation Current() override { return elevation; }
  bool StartAgainAsAdministrator(std::string* why) override {
    ++restarts;
    if (!restart_answer) *why = restart_failure;
    return restart_answer;
  }
  Elevation elevation = Elevation::kFull;
  bool restart_answer = true;   // false: not started, or the user declined
  std::string restart_failure;  // with restart_answer false: empty when the user declined
  int restarts = 0;
};

// All fakes together, with a Services view of them.
struct FakeServices {
  FakeClock clock;
  FakeBeeper beeper;
  FakeShell shell;
  FakePrinter printer;
  FakeDialogs dialogs;
  FakeTray tray;
  FakeRights rights;
  Services services() { return {&clock, &beeper, &shell, &printer, &dialogs, &tray, &rights}; }
};

}  // namespace vantorel
