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

// For what only comes after a nudge (a value written until the program reports one): runs
// `attempt`, then polls `done` for a while, and again, until `done` answers true or `timeout_ms`
// passed. Each try polls twice as long as the one before (from 200 ms up to 5 s), so that a busy
// machine that answers late is not nudged faster than it answers. `done` should count what any
// attempt so far brought about, not only the latest one.
template <typename A, typename F>
bool RetryUntil(A attempt, F done, int timeout_ms);

// How long the end-to-end tests wait for what must come: a loaded two-core machine that reacts in
// seconds still makes it, and a test that passes never waits it out.
inline constexpr int kPatienceMs = 60000;

}  // namespace vantorel

#include <algorithm>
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

template <typename A, typename F>
bool RetryUntil(A attempt, F done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int poll_ms = 200;
  while (std::chrono::steady_clock::now() < end) {
    attempt();
    if (WaitFor(done, poll_ms)) return true;
    poll_ms = std::min(2 * poll_ms, 5000);
  }
  return done();
}
}  // namespace vantorel
