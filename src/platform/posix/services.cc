// The real clock, the desktop's "open" and the printer. See services.h and posix/posix_services.h.
//
// Children (programs, xdg-open, lp) are started with posix_spawnp and an argv, never through a
// shell, so no registry text can turn into a command. xdg-open is not waited for: its pid is kept
// and reaped with waitpid(WNOHANG) on later calls and at destruction, which never blocks the UI
// thread and leaves other children of the process (Qt's own) alone. lp is waited for, since its
// exit status says whether the text was taken; it only hands the job to the spooler and ends at
// once.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/errors.h"
#include "platform/machine.h"
#include "platform/posix/posix_services.h"
#include "platform/unicode.h"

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

bool IsProgram(const std::string& file) {
  struct stat st;
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
}

std::vector<std::string> PathFolders(std::string_view list) {
  std::vector<std::string> folders;
  while (true) {
    const size_t end = list.find(':');
    const std::string_view dir = list.substr(0, end);
    folders.emplace_back(dir.empty() ? std::string_view(".") : dir);
    if (end == std::string_view::npos) return folders;
    list.remove_prefix(end + 1);
  }
}

std::string ProcessPath() {
  const char* path = getenv("PATH");
  return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}

// True when `name` is an executable file in one of the PATH folders.
bool OnPath(const char* name) {
  for (const std::string& dir : PathFolders(ProcessPath())) {
    if (IsProgram(dir + "/" + name)) return true;
  }
  return false;
}

// "https:" or "mailto:" opens an address; a single letter before the colon is a drive.
bool HasScheme(const std::string& target) {
  const size_t colon = target.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = target[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(i > 0 && (digit || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

// The names a bare program name is looked for as: as given, and without a final ".exe" (any case).
std::vector<std::string> BareNames(const std::string& name) {
  std::vector<std::string> names = {name};
  constexpr std::string_view kExe = ".exe";
  if (name.size() > kExe.size()) {
    std::string tail = name.substr(name.size() - kExe.size());
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == kExe) names.push_back(name.substr(0, name.size() - kExe.size()));
  }
  return names;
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
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace

void CheckPictureFile(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EInOutError::FromErrno(errno, FileDoing::kNamed, file);
  struct stat st;
  const bool is_file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!is_file) throw EInOutError::FromErrno(EISDIR, FileDoing::kNamed, file);
}

std::tm SystemClock::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::unique_ptr<Shell> MakeSystemShell(std::vector<std::string> search_folders) {
  return std::make_unique<DesktopShell>(std::move(search_folders));
}

std::unique_ptr<Printer> MakeSystemPrinter(const Machine& machine) {
  return std::make_unique<LpPrinter>(machine.folder() + "/printer-port.txt");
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

OpenPlan PlanOpen(const std::string& target, const std::vector<std::string>& search_folders,
                  const std::string& path_list) {
  if (target.find_first_not_of(" \t") == std::string::npos) return {};
  if (HasScheme(target)) return {OpenPlan::kOpen, target};
  if (target.find('/') != std::string::npos) {
    if (IsProgram(target)) return {OpenPlan::kRun, target};
    struct stat st;
    if (stat(target.c_str(), &st) == 0) return {OpenPlan::kOpen, target};
    return {};
  }
  const std::vector<std::string> names = BareNames(target);
  std::vector<std::string> folders = search_folders;
  for (std::string& dir : PathFolders(path_list)) folders.push_back(std::move(dir));
  for (const std::string& dir : folders) {
    for (const std::string& name : names) {
      std::string file = dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
      if (IsProgram(file)) return {OpenPlan::kRun, std::move(file)};
    }
  }
  return {};
}

std::optional<std::string> FindOwnProgram(const std::string& name,
                                          const std::vector<std::string>& search_folders) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  for (const std::string& dir : search_folders) {
    if (dir.empty()) continue;
    for (const std::string& file : BareNames(name)) {
      std::string path = dir.back() == '/' ? dir + file : dir + "/" + file;
      if (IsProgram(path)) return path;
    }
  }
  return std::nullopt;
}

Said DesktopShell::OpenOwnProgram(const std::string& name, const std::string& argument) {
  ReapChildren();
  const std::string wanted = name;
  const std::optional<std::string> program = FindOwnProgram(wanted, search_folders_);
  if (program) return Spawn(*program, argument.empty() ? nullptr : &argument);
  std::string where;
  for (const std::string& folder : search_folders_) where += (where.empty() ? "" : ", ") + folder;
  return {SaidCase::kOwnProgramMissing, {wanted, where}};
}

Said DesktopShell::Open(const std::string& target) {
  ReapChildren();
  const std::string wanted = target;
  if (wanted.find_first_not_of(" \t") == std::string::npos) return {SaidCase::kNothingToOpen, {}};
  const OpenPlan plan = PlanOpen(wanted, search_folders_, ProcessPath());
  if (plan.kind == OpenPlan::kRun) return Spawn(plan.file, nullptr);
  if (plan.kind == OpenPlan::kOpen) {
    if (!OnPath("xdg-open")) {
      return {SaidCase::kNoOpener, {wanted}};
    }
    return Spawn("xdg-open", &plan.file);
  }
  return {SaidCase::kNoSuchFile, {wanted}};
}

Said DesktopShell::Spawn(const std::string& program, const std::string* argument) {
  posix_spawn_file_actions_t actions;
  if (!QuietChild(&actions, -1)) {
    const int error = errno;
    return {SaidCase::kCannotStart, {program, std::strerror(error)}, error};
  }
  std::string name = program;
  std::string arg = argument != nullptr ? *argument : std::string();
  char* argv[] = {name.data(), argument != nullptr ? arg.data() : nullptr, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, name.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {SaidCase::kCannotStart, {program, std::strerror(rc)}, rc};
  children_.push_back(pid);
  return {};
}

Said LpPrinter::Print(const std::vector<std::string>& lines) {
  std::string text = PrintText(lines);
  if (!OnPath("lp")) {
    // No print system here: the text goes where the machine's printer port is, and the user is
    // told where that is.
    const std::string file = fallback_file_;
    int fd = open(fallback_file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      return {SaidCase::kPortFileUnwritable, {file, std::strerror(error)}, error};
    }
    const bool ok = WriteAll(fd, text, false);
    int error = errno;
    if (close(fd) != 0 || !ok) {
      if (ok) error = errno;
      return {SaidCase::kPortFileWriteFailed, {file, std::strerror(error)}, error};
    }
    return {SaidCase::kPrintedToPortFile, {file}};
  }

  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    const int error = errno;
    return {SaidCase::kPrintFailed, {std::strerror(error)}, error};
  }
  posix_spawn_file_actions_t actions;
  if (!QuietChild(&actions, ends[1])) {
    close(ends[0]);
    close(ends[1]);
    return {SaidCase::kPrintCommandNotStarted, {}};
  }
  std::string program = "lp";
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (rc != 0) {
    close(ends[0]);
    return {SaidCase::kPrintCommandCannotStart, {std::strerror(rc)}, rc};
  }
  bool sent = WriteAll(ends[0], text, true);
  shutdown(ends[0], SHUT_WR);
  close(ends[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {SaidCase::kPrintCommandUnfinished, {}};
  }
  if (!sent || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {SaidCase::kPrintCommandRefused, {}};
  }
  return {};
}

}  // namespace vantorel
