/*
 * Starts programs by fork and exec for tests, with Spawn as the shared step. RunProcess reads the
 * child's output from a pipe until it closes, then reaps the child. ChildProcess sends the output
 * to a file instead and keeps the pid, which Running or Terminate reaps once; reaped_ keeps later
 * calls from waiting for or signalling a pid the system may have given away.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vantorel {
namespace {

// Fork and exec with the extra environment, the working folder and the given output descriptor.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& cwd, int out_fd) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Set after the fork, so this process's own environment stays as it is.
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  // 126 tells a bad working folder apart from 127, a program that could not be started.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  const int null_fd = open("/dev/null", O_RDONLY);
  dup2(null_fd, 0);
  dup2(out_fd, 1);
  dup2(out_fd, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const std::string& cwd) {
  ProcessResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  const pid_t pid = Spawn(argv, env, cwd, fds[1]);
  // While this end stays open, the read below never comes to an end of file.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, n);
  close(fds[0]);
  int status = 0;
  // A child ended by a signal leaves exit_code at -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env, const std::string& cwd,
                           const std::string& log_file) {
  const int fd = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_ = Spawn(argv, env, cwd, fd);
  if (fd >= 0) close(fd);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) Terminate();
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) {
    reaped_ = true;
    return false;
  }
  return true;
}

int ChildProcess::Terminate() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGTERM);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  return status_;
}

}  // namespace vantorel
