// What the end-to-end benchmarks share: the journal watched through inotify on its folder, the
// program folder filled as an install fills it, and the program's processor time and memory as
// /proc tells them. Header-only, so that every *_bench.cc stays one binary of its own.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry_store.h"

namespace vantorel::bench {

using Clock = std::chrono::steady_clock;

inline const std::string kBin = VANTOREL_BIN_DIR;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A string value's data as the store keeps it, as any writer leaves it: UTF-16LE with its ending
// NUL unit.
inline std::string Text(const std::string& text) { return StringData(text); }

inline bool QuickRun() {
  const char* quick = std::getenv("VANTOREL_PROBE_QUICK");
  return quick != nullptr && std::string(quick) == "1";
}

// The journal as the program appends to it, watched through inotify on its folder.
class JournalWatch {
 public:
  JournalWatch(const std::string& folder, const std::string& file) : path_(folder + "/" + file) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE);
  }
  ~JournalWatch() {
    if (fd_ >= 0) close(fd_);
  }
  JournalWatch(const JournalWatch&) = delete;
  JournalWatch& operator=(const JournalWatch&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Lines written so far are not handed over: only those of a program started from now on.
  void SkipWritten() {
    std::error_code unknown;
    const auto size = std::filesystem::file_size(path_, unknown);
    offset_ = unknown ? 0 : static_cast<size_t>(size);
  }
  // Waits until the folder changes or `until` passes; then hands every complete new line to `on`
  // with the moment the change was seen.
  template <typename F>
  void WaitAndRead(Clock::time_point until, F on) {
    const double left = Ms(until - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left > 0) poll(&p, 1, static_cast<int>(left) + 1);
    char buffer[4096];
    while (read(fd_, buffer, sizeof buffer) > 0) {
    }
    const Clock::time_point seen = Clock::now();
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = chunk.rfind('\n');
    if (end == std::string::npos) return;
    offset_ += end + 1;
    std::istringstream lines(chunk.substr(0, end + 1));
    std::string line;
    while (std::getline(lines, line)) on(line, seen);
  }

 private:
  std::string path_;
  int fd_ = -1;
  size_t offset_ = 0;
};

// Copies the data files that stand beside the binary (languages, control list, pictures, virus
// base) into `program`, as an install puts them into the program folder.
inline void FillProgramFolder(const std::string& program) {
  std::filesystem::create_directories(program);
  for (const auto& entry : std::filesystem::directory_iterator(kBin)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".lng" || ext == ".vkl" || ext == ".ico" || ext == ".rdb") {
      std::filesystem::copy_file(entry.path(), program + "/" + entry.path().filename().string());
    }
  }
}

// A field of /proc/<pid>/status given in kB ("VmRSS:", "VmHWM:"), in megabytes; 0 when unknown.
inline double StatusMegabytes(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + field.size()) / 1024.0;
  }
  return 0;
}

// User plus system time of a process so far, in seconds.
inline double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One target line: what is asked, the figure, and whether it holds (a figure at most `limit`).
inline void PrintTarget(const std::string& what, double figure, double limit, const char* unit) {
  std::printf("target: %-58s %9.2f %-2s (at most %g): %s\n", what.c_str(), figure, unit, limit,
              figure <= limit ? "holds" : "MISSED");
  std::fflush(stdout);
}

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[at];
}

}  // namespace vantorel::bench
