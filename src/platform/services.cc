// The real clock, the desktop's "open" and the printer. See services.h.
//
// Children (xdg-open, lp) are started with posix_spawnp and an argv, never through a shell, so no
// registry text can turn into a command. xdg-open is not waited for: its pid is kept and reaped
// with waitpid(WNOHANG) on later calls and at destruction, which never blocks the UI thread and
// leaves other children of the process (Qt's own) alone. lp is waited for, since its exit status
// says whether the text was taken; it only hands the job to the spooler and ends at once.
#include "platform/services.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/ansi.h"
#include "platform/errors.h"

extern char** environ;

namespace vantorel {

namespace {

// File actions that connect the child's stdin to `input` (or /dev/null when it is -1) and its
// stdout and stderr to /dev/null.
bool QuietChild(posix_spawn_file_actions_t* actions, int input) {
  if (posix_spawn_file_actions_init(actions) != 0) return false;
  bool ok = true;
  if (input >= 0) {
    ok = posix_spawn_file_actions_adddup2(actions, input, STDIN_FILENO) == 0;
  } else {
    ok = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0;
  }
  ok = ok &&
       posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
       posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
  if (!ok) posix_spawn_file_actions_destroy(actions);
  return ok;
}

// True when `name` is an executable file in one of the PATH folders.
bool OnPath(const char* name) {
  const char* path = getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t end = rest.find(':');
    std::string_view dir = rest.substr(0, end);
    std::string file(dir.empty() ? std::string_view(".") : dir);
    file.push_back('/');
    file.append(name);
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) {
      return true;
    }
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

bool WriteAll(int fd, std::string_view text, bool socket) {
  while (!text.empty()) {
    // A socket end so that a printer command that quits early gives EPIPE, not SIGPIPE.
    ssize_t n = socket ? send(fd, text.data(), text.size(), MSG_NOSIGNAL)
                       : write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string PrintText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += AnsiToUtf8(line);
    text += '\n';
  }
  return text;
}

}  // namespace

void CheckPictureFile(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EInOutError::FromErrno(errno, file);
  struct stat st;
  const bool is_file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!is_file) throw EInOutError::FromErrno(EISDIR, file);
}

std::tm SystemClock::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

DesktopShell::~DesktopShell() { ReapChildren(); }

void DesktopShell::ReapChildren() {
  for (size_t i = 0; i < children_.size();) {
    int status = 0;
    pid_t done = waitpid(children_[i], &status, WNOHANG);
    if (done == children_[i] || (done < 0 && errno == ECHILD)) {
      children_[i] = children_.back();
      children_.pop_back();
    } else {
      ++i;
    }
  }
}

void DesktopShell::Open(const std::string& target) {
  ReapChildren();
  posix_spawn_file_actions_t actions;
  if (!QuietChild(&actions, -1)) return;
  std::string program = "xdg-open";
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) {
    children_.push_back(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
}

bool LpPrinter::Print(const std::vector<std::string>& lines) {
  std::string text = PrintText(lines);
  if (!OnPath("lp")) {
    int fd = open(fallback_file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text, false);
    return close(fd) == 0 && ok;
  }

  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  if (!QuietChild(&actions, ends[1])) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  std::string program = "lp";
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (rc != 0) {
    close(ends[0]);
    return false;
  }
  bool sent = WriteAll(ends[0], text, true);
  shutdown(ends[0], SHUT_WR);
  close(ends[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return sent && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vantorel
