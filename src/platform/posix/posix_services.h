// The POSIX back ends of the services: "open" through posix_spawn and xdg-open, and the printer
// through lp. The program on Linux wires these; the clock is SystemClock of services.h.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/services.h"

namespace vantorel {

// What "open" does with a target (a file system text in UTF-8).
struct OpenPlan {
  enum Kind { kNothing, kRun, kOpen };
  Kind kind = kNothing;
  std::string file;  // the program to run, or what the default opener gets

  bool operator==(const OpenPlan&) const = default;
};

// Decides what "open" does, without starting anything:
// - an address with a scheme of two or more letters ("https:", "mailto:") goes to the opener;
// - a path with a folder: an executable file runs, any other existing file or folder goes to the
//   opener, a path that names nothing does nothing;
// - a bare name is a program looked up as the shell looks up "regedit.exe": in `search_folders`
//   (the program's own folder first), then in the folders of `path_list` (PATH's form), each
//   time as given and without a final ".exe"; found nowhere, nothing happens.
OpenPlan PlanOpen(const std::string& target, const std::vector<std::string>& search_folders,
                  const std::string& path_list);

// The program file that OpenOwnProgram starts for `name`: the first executable file named `name`,
// or `name` without a final ".exe", in `search_folders`; nothing when there is none.
std::optional<std::string> FindOwnProgram(const std::string& name,
                                          const std::vector<std::string>& search_folders);

// Runs programs directly (posix_spawn, no shell in between, no arguments) and hands everything
// else to xdg-open as its one argument, as PlanOpen decides with the process's PATH. Does not
// wait: finished children are reaped on the next Open and at destruction.
class DesktopShell : public Shell {
 public:
  // `search_folders` are looked in for a bare program name before PATH.
  explicit DesktopShell(std::vector<std::string> search_folders = {})
      : search_folders_(std::move(search_folders)) {}
  ~DesktopShell() override;
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;
  Said Open(const std::string& target) override;
  Said OpenOwnProgram(const std::string& name, const std::string& argument) override;

 private:
  void ReapChildren();
  // Empty when started, otherwise why not.
  Said Spawn(const std::string& program, const std::string* argument);
  std::vector<std::string> search_folders_;
  std::vector<pid_t> children_;
};

// `lp` when it is on the PATH; otherwise the lines are appended to `fallback_file` (the machine's
// printer port file). The text goes out as it is, in UTF-8.
class LpPrinter : public Printer {
 public:
  explicit LpPrinter(std::string fallback_file) : fallback_file_(std::move(fallback_file)) {}
  Said Print(const std::vector<std::string>& lines) override;

 private:
  std::string fallback_file_;
};

}  // namespace vantorel
