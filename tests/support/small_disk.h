// A small file system of its own for a test that must meet a real full disk: the test runs again
// in a new user and mount namespace, in which a tmpfs of a few hundred KB is mounted on a folder
// that only that run sees. Linux only (support/posix/small_disk.cc).
//
//   TEST(Suite, Name) {
//     VANTOREL_ON_SMALL_DISK(512, folder);  // the rest runs inside, `folder` on the small disk
//     ...
//   }
//
// Outside, the macro runs the test again inside and ends the test with that run's verdict (its
// output goes with a failure); where the machine allows no such namespace (a locked-down CI
// machine) the test is skipped, saying why.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vantorel {

struct SmallDiskRun {
  bool inside = false;      // this is the run on the small disk
  std::string folder;       // inside: the folder the small file system is mounted on
  std::string skip_reason;  // outside: why the test could not run there
};

// Inside the namespace run: the folder. Outside: runs the current test again there with
// `kilobytes` of space (failures of that run become failures of this test) and says so.
SmallDiskRun RunOnSmallDisk(int kilobytes);

// Fills the file system that holds `folder` to its last byte with the file `folder`/filler;
// returns the bytes written. FreeDisk removes the file again.
int64_t FillDisk(const std::string& folder);
void FreeDisk(const std::string& folder);

}  // namespace vantorel

#define VANTOREL_ON_SMALL_DISK(kilobytes, folder_variable)                                 \
  std::string folder_variable;                                                             \
  {                                                                                        \
    const ::vantorel::SmallDiskRun small_disk_run = ::vantorel::RunOnSmallDisk(kilobytes); \
    if (!small_disk_run.inside) {                                                          \
      if (!small_disk_run.skip_reason.empty()) GTEST_SKIP() << small_disk_run.skip_reason; \
      return;                                                                              \
    }                                                                                      \
    folder_variable = small_disk_run.folder;                                               \
  }
