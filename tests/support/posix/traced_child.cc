// Tracing a child process call by call; see traced_child.h.
#include "support/posix/traced_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vantorel {
namespace {

// The kernel's answer to PTRACE_GET_SYSCALL_INFO, as far as it is read here.
struct SyscallInfo {
  // The kernel fills this as raw bytes, so order and sizes must match its own layout. op tells
  // which union member holds data.
  uint8_t op;
  uint8_t pad[3];
  uint32_t arch;
  uint64_t instruction_pointer;
  uint64_t stack_pointer;
  union {
    struct {
      uint64_t nr;
      uint64_t args[6];
    } entry;
    struct {
      int64_t rval;
      uint8_t is_error;
    } exit;
  };
};
constexpr uint8_t kSyscallEntry = 1;

// The child's side: stopped until the tracer has set up, then the work, then _exit.
constexpr int kNotTraceable = 77;

[[noreturn]] void RunChild(const std::function<std::string()>& work, int result_fd) {
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNotTraceable);
  // Hands control to the parent, which sets its options during this stop, before the work makes
  // its first call.
  raise(SIGSTOP);
  int code = 0;
  try {
    const std::string result = work();
    // A write may take only part, so go on from what is done. These writes are traced like the
    // work's own and reach the selector too.
    for (size_t done = 0; done < result.size();) {
      const ssize_t put = write(result_fd, result.data() + done, result.size() - done);
      if (put <= 0) _exit(2);
      done += static_cast<size_t>(put);
    }
  } catch (...) {
    code = 1;
  }
  _exit(code);
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t got;
  // The child's writes moved the file offset it shares with this process, so reading starts at an
  // explicit offset 0 and moves on by what was read.
  while ((got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0) {
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// An open for writing alone does not count: the writes and truncates that follow it are counted
// themselves.
bool OpensForChange(uint64_t flags) { return (flags & (O_CREAT | O_TRUNC)) != 0; }

}  // namespace

bool ChangesFiles(const SystemCall& call) {
  // The calls inside #ifdef are missing on some architectures, which have only the newer forms
  // such as openat.
  switch (call.number) {
#ifdef SYS_open
    case SYS_open:
      return OpensForChange(call.args[1]);
#endif
#ifdef SYS_creat
    case SYS_creat:
#endif
#ifdef SYS_rename
    case SYS_rename:
#endif
#ifdef SYS_unlink
    case SYS_unlink:
#endif
#ifdef SYS_mkdir
    case SYS_mkdir:
#endif
#ifdef SYS_chmod
    case SYS_chmod:
#endif
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
    case SYS_ftruncate:
    case SYS_truncate:
    case SYS_fallocate:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_sync_file_range:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlinkat:
    case SYS_mkdirat:
    case SYS_fchmod:
    case SYS_fchmodat:
    case SYS_linkat:
    case SYS_close:
      return true;
    case SYS_openat:
      // The folder descriptor comes first here, so the flags are one place later than in open.
      return OpensForChange(call.args[2]);
    case SYS_openat2:
      return true;  // its flags are behind a pointer; taken as changing
    default:
      return false;
  }
}

TracedRun RunTraced(const std::function<std::string()>& work,
                    const std::function<bool(const SystemCall&)>& select,
                    const std::function<AtStop(int stop)>& at_stop) {
  TracedRun run;
  const int result_fd = static_cast<int>(syscall(SYS_memfd_create, "traced-result", 0));
  if (result_fd < 0) throw std::runtime_error(std::string("memfd_create: ") + strerror(errno));
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + strerror(errno));
  if (pid == 0) RunChild(work, result_fd);

  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {  // PTRACE_TRACEME refused
    close(result_fd);
    return run;
  }
  run.traced = true;
  // With TRACESYSGOOD system call stops arrive as SIGTRAP | 0x80 (5 | 128 = 133), distinct from a
  // real SIGTRAP; EXITKILL ends the child if this process dies.
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  int deliver = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
    deliver = 0;
    if (waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status)) {
      run.exit_code = WEXITSTATUS(status);
      break;
    }
    if (WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal reaches the child only when passed on at the next resume; SIGSTOP is dropped.
      deliver = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    SyscallInfo info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
        info.op != kSyscallEntry) {
      // The return from a call stops the child too; skipping it counts each call once.
      continue;
    }
    SystemCall call;
    call.number = static_cast<int64_t>(info.entry.nr);
    for (int i = 0; i < 6; ++i) call.args[i] = info.entry.args[i];
    if (!select(call)) continue;
    ++run.stops;
    if (at_stop(run.stops) == AtStop::kKill) {
      // The child is still at the entry, so the selected call is never carried out.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.killed = true;
      break;
    }
  }
  if (!run.killed && run.exit_code == 0) run.result = ReadAll(result_fd);
  close(result_fd);
  return run;
}

int KillAtEveryFileChange(const std::function<void()>& prepare, const std::function<void()>& work,
                          const std::function<void(int k)>& check) {
  // An empty result makes RunChild write nothing, so only the work's own changes are counted.
  const auto wrapped = [&work] {
    work();
    return std::string();
  };
  prepare();
  const TracedRun whole = RunTraced(wrapped, ChangesFiles, [](int) { return AtStop::kGoOn; });
  if (!whole.traced) return -1;
  if (whole.exit_code != 0) throw std::runtime_error("the work failed when run to its end");
  check(0);
  // With 3 changes, k goes 1, 2, 3: four runs in all with the whole one, each after a fresh
  // prepare().
  for (int k = 1; k <= whole.stops; ++k) {
    prepare();
    const TracedRun cut = RunTraced(
        wrapped, ChangesFiles, [k](int stop) { return stop == k ? AtStop::kKill : AtStop::kGoOn; });
    // The count came from the whole run, so the work must reach its k-th change again each time.
    if (!cut.killed) throw std::runtime_error("the work made fewer file changes the second time");
    check(k);
  }
  return whole.stops;
}

}  // namespace vantorel
