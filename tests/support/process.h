// Starting the real binaries from tests: a child process with its own environment additions and
// working folder, run to its end with its output captured, or kept running and ended with SIGTERM.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace vantorel {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;     // standard output and standard error together
};

// Runs argv[0] (a path) with argv, the current environment plus `env`, in `cwd` (empty: this
// process's), with standard input from /dev/null, and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& cwd = "");

class ChildProcess {
 public:
  // Starts the process; its output goes to `log_file`.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& cwd, const std::string& log_file);
  ~ChildProcess();  // ends it with SIGTERM when still running
  pid_t pid() const { return pid_; }
  bool Running();
  // The wait status once Running() answered false (or Terminate() returned).
  int status() const { return status_; }
  // Sends SIGTERM and waits for the end; returns the wait status.
  int Terminate();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Polls `done` every 10 ms until it answers true or `timeout_ms` passed; returns its last answer.
template <typename F>
bool WaitFor(F done, int timeout_ms);

}  // namespace vantorel

#include <chrono>
#include <thread>

namespace vantorel {
template <typename F>
bool WaitFor(F done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}
}  // namespace vantorel
