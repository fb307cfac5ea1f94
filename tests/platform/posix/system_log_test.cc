// The syslog socket back end against a datagram socket of the test's own.
#include "platform/system_log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "support/temp_dir.h"

namespace vantorel {
namespace {

class Listener {
 public:
  explicit Listener(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  ~Listener() { close(fd_); }
  std::string Receive() {
    std::string buffer(70000, '\0');
    const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    return n < 0 ? std::string() : buffer.substr(0, static_cast<size_t>(n));
  }

 private:
  int fd_;
};

TEST(SyslogSocketTest, SendsOneDatagramPerRecordAndNeverWaits) {
  TempDir dir;
  const std::string path = dir.File("log");
  auto log = MakeSystemLog(path);
  std::string error;
  // No daemon yet: a clear failure, at once.
  SystemLogRecord record;
  record.syslog_message = "<13>1 - - vantorel 1 value-added - {\"a\":1}";
  EXPECT_FALSE(log->Send(record, &error));
  EXPECT_NE(error.find(path), std::string::npos);

  {
    Listener listener(path);
    ASSERT_TRUE(log->Send(record, &error)) << error;
    EXPECT_EQ(listener.Receive(), record.syslog_message);
    // A daemon that does not read: the socket fills, and a send then fails instead of waiting.
    const auto start = std::chrono::steady_clock::now();
    bool refused = false;
    for (int i = 0; i < 100000 && !refused; ++i) refused = !log->Send(record, &error);
    EXPECT_TRUE(refused);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  unlink(path.c_str());
  // A daemon started again on the same path is found by the same object.
  Listener again(path);
  ASSERT_TRUE(log->Send(record, &error)) << error;
  EXPECT_EQ(again.Receive(), record.syslog_message);
}

}  // namespace
}  // namespace vantorel
