// Running a piece of test code in a child process that this process traces system call by system
// call (Linux ptrace): the test can kill the child on entry to exactly its k-th call that changes
// a file, or change a file itself at exactly the moment the child is about to make its k-th call.
// Every interleaving of a writer with a kill, or of a reader with another program's rewrite, is
// thus tried one by one, without waiting for real time and without hooks in the code under test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vantorel {

struct SystemCall {
  int64_t number = -1;  // SYS_... of this machine
  uint64_t args[6] = {};
};

// True for the calls that can change a file or a folder's entries: open or create with O_CREAT
// or O_TRUNC, every write, truncate, sync, rename, unlink, mkdir, chmod, and close.
bool ChangesFiles(const SystemCall& call);

// What the tracer does at a selected call: let the child make it, or kill it (SIGKILL) before.
enum class AtStop { kGoOn, kKill };

struct TracedRun {
  bool traced = false;  // false: this system does not let a test trace its child (nothing ran)
  int stops = 0;        // selected calls the child came to (the killed one included)
  bool killed = false;  // killed by the tracer
  int exit_code = -1;   // the child's, when it ended by itself
  std::string result;   // what `work` returned, when it ended by itself
};

// Forks a child that runs `work` and ends with _exit (no exit handlers, so that no sanitizer
// report runs in a traced child); its result comes back through an anonymous file. On entry to
// each of its calls that `select` picks, `at_stop` is called with the count of such calls so far
// (1 for the first) while the child waits, and its answer is carried out. `work` must not start
// threads, wait for this process, or write more to a pipe than the pipe holds. An exception from
// `work` ends the child with exit code 1.
TracedRun RunTraced(const std::function<std::string()>& work,
                    const std::function<bool(const SystemCall&)>& select,
                    const std::function<AtStop(int stop)>& at_stop);

// Every call the child makes (for readers: each moment of the read).
inline bool AnyCall(const SystemCall&) { return true; }

// Runs `work` once to its end and then once for each of its file-changing calls, killed on entry
// to that call, with `check(k)` after each killed run (k from 1) and `check(0)` after the whole
// run. `prepare` runs before each run. Returns the number of file-changing calls, or -1 when this
// system does not allow tracing.
int KillAtEveryFileChange(const std::function<void()>& prepare, const std::function<void()>& work,
                          const std::function<void(int k)>& check);

}  // namespace vantorel
