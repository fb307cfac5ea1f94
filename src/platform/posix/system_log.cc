// The syslog socket: one datagram per record to the local socket (/dev/log, where journald or
// rsyslog listens), sent without waiting.
#include "platform/system_log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace vantorel {

const char kSystemLogSetting[] = "Syslog";
const char kSystemLogTitle[] = "syslog";

namespace {

class SyslogSocket : public SystemLog {
 public:
  explicit SyslogSocket(std::string path) : path_(path.empty() ? "/dev/log" : std::move(path)) {}
  ~SyslogSocket() override {
    if (fd_ >= 0) close(fd_);
  }

  bool Send(const SystemLogRecord& record, std::string* error) override {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof(address.sun_path)) {
      if (error) *error = "The syslog socket's path is too long: " + path_;
      return false;
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    if (fd_ < 0) {
      // Non-blocking: a daemon that reads too slowly makes a send fail with EAGAIN instead of
      // holding up the scan that reported.
      fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd_ < 0) return Fail(errno, error);
    }
    // Unconnected sends find a daemon that was restarted (a new socket at the same path).
    const ssize_t sent =
        sendto(fd_, record.syslog_message.data(), record.syslog_message.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    if (sent < 0) return Fail(errno, error);
    return true;
  }

 private:
  bool Fail(int err, std::string* error) {
    if (error) {
      *error = std::string(std::strerror(err)) + ": syslog socket " + path_;
    }
    return false;
  }

  std::string path_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<SystemLog> MakeSystemLog(const std::string& where) {
  return std::make_unique<SyslogSocket>(where);
}

std::string ComputerName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
  return name;
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

}  // namespace vantorel
