#include "platform/settled_read.h"

#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include "platform/file_system.h"

namespace vantorel {

int ReadUntilSettled(const std::function<int()>& read_once, std::string* content) {
  constexpr int kAttempts = 4;
  int result = kChangedWhileRead;
  for (int attempt = 0; attempt < kAttempts && result == kChangedWhileRead; ++attempt) {
    // A writer caught at work is given a moment to finish: read again at once, and the read would
    // most likely find the file just cut or half written, a state that holds still for a moment.
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1 << (2 * (attempt - 1))));
    result = read_once();
  }
  if (result == kChangedWhileRead) result = EAGAIN;
  if (result != 0 && content != nullptr) content->clear();
  return result;
}

int ReadSettledFile(const std::string& path, int max_lines, std::string* content, int64_t* length) {
  *length = 0;
  return ReadUntilSettled(
      [&] {
        content->clear();
        return ReadFileOnce(
            path, max_lines, [&](std::string_view part) { content->append(part); }, length);
      },
      content);
}

int ReadSettledFileInParts(const std::string& path, const std::function<void()>& start,
                           const std::function<void(std::string_view part)>& take) {
  int64_t length = 0;
  return ReadUntilSettled(
      [&] {
        start();
        return ReadFileOnce(path, std::numeric_limits<int>::max(), take, &length);
      },
      nullptr);
}

}  // namespace vantorel
