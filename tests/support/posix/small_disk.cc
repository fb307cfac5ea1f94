/*
 * Runs the current gtest test a second time on a tmpfs of limited size, so that it meets a file
 * system that really fills up. The outer run probes for a private mount namespace, then starts
 * this same executable in one, filtered to the one test. In that inner run an environment variable
 * names the mounted folder, and RunOnSmallDisk returns at once with it. FillDisk and FreeDisk use
 * up and release the space through one filler file.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

constexpr char kInsideVariable[] = "VANTOREL_SMALL_DISK";

// The namespace and the mount, then `then` with the folder as "$1": exit code 77 when the
// namespace or the mount is refused.
ProcessResult InNamespace(const std::string& folder, int kilobytes, const std::string& then,
                          const std::vector<std::string>& more = {}) {
  std::vector<std::string> argv = {"/usr/bin/env",
                                   "unshare",
                                   "--user",
                                   "--map-root-user",
                                   "--mount",
                                   "sh",
                                   "-c",
                                   "mount -t tmpfs -o size=" + std::to_string(kilobytes) +
                                       "k,mode=0700 vantorel-small \"$1\" " + "|| exit 77; " + then,
                                   "sh",
                                   folder};
  // These follow the folder, so the shell command sees them as "$2", "$3" and so on.
  argv.insert(argv.end(), more.begin(), more.end());
  return RunProcess(argv, {{kInsideVariable, folder}});
}

}  // namespace

SmallDiskRun RunOnSmallDisk(int kilobytes) {
  SmallDiskRun run;
  if (const char* inside = getenv(kInsideVariable); inside != nullptr && *inside != '\0') {
    run.inside = true;
    run.folder = inside;
    return run;
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    run.skip_reason = "cannot find this test program to run it again";
    return run;
  }
  // readlink writes no NUL; the byte held back above leaves room for it even at 4095 bytes.
  self[length] = '\0';

  // The tmpfs covers this folder only inside the child's namespace and goes away with it.
  TempDir mount_point;
  // A probe first: a machine that refuses the namespace skips the test, it does not fail it.
  const ProcessResult probe = InNamespace(mount_point.path(), 64, "exit 0");
  if (probe.exit_code != 0) {
    std::string said = probe.out;
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    run.skip_reason =
        "this machine gives no private mount namespace with a tmpfs, so no real "
        "full disk can be made (unshare --user --mount, mount -t tmpfs: " +
        (said.empty() ? "exit code " + std::to_string(probe.exit_code) : said) + ")";
    return run;
  }
  // exec makes the test program's exit code the shell's; output without color keeps the skip
  // marker searchable.
  const ProcessResult result =
      InNamespace(mount_point.path(), kilobytes,
                  "exec \"$2\" --gtest_filter=\"$3\" --gtest_color=no", {self, name});
  if (result.exit_code != 0) {
    ADD_FAILURE() << "the run on a small disk of " << kilobytes << " KB failed (exit code "
                  << result.exit_code << "):\n"
                  << result.out;
  } else if (result.out.find("[  SKIPPED ]") != std::string::npos) {
    // A skipped test still exits with 0, so only its output tells.
    run.skip_reason = "skipped on the small disk:\n" + result.out;
  }
  return run;
}

int64_t FillDisk(const std::string& folder) {
  const std::string path = folder + "/filler";
  // With O_APPEND a second call extends the filler, and the returned count covers only the new
  // bytes.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    ADD_FAILURE() << "cannot make " << path << ": " << std::strerror(errno);
    return 0;
  }
  // Big pieces first, then ever smaller ones, down to the last byte the file system takes.
  int64_t written = 0;
  const std::vector<char> zeros(1 << 16, 0);
  // Pieces go 65536, 32768 and so on to 1; halving 1 gives 0 and ends the loop. A write cut short
  // counts for what it put.
  for (size_t piece = zeros.size(); piece > 0; piece /= 2) {
    for (;;) {
      const ssize_t put = write(fd, zeros.data(), piece);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      written += put;
    }
  }
  close(fd);
  return written;
}

void FreeDisk(const std::string& folder) { unlink((folder + "/filler").c_str()); }

}  // namespace vantorel
