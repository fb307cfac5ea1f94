// One run per machine: a second start of the real program on a machine folder that a running one
// watches says so, brings the running one forward and ends; the running one goes on alone, so that
// no change is journalled twice.
#include <gtest/gtest.h>

#include <string>

#include "e2e/program_fixture.h"

namespace vantorel {
namespace {

class OneRunE2e : public ProgramE2e {};

TEST_F(OneRunE2e, ASecondStartOnTheSameMachineEndsAndTheRunningOneComesForward) {
  Start();
  const ProcessResult second = RunProcess(
      {kBin + "/vantorel"}, {{"VANTOREL_MACHINE", machine_dir_}, {"QT_QPA_PLATFORM", "offscreen"}},
      program_dir_);
  EXPECT_EQ(second.exit_code, 0) << second.out;
  EXPECT_NE(second.out.find("Vantorel already watches this machine (" + machine_dir_ + ")"),
            std::string::npos)
      << second.out;
  // The running one was asked to come forward, and says why.
  EXPECT_TRUE(WaitFor(
      [&] {
        return Journal().find("Vantorel was started again on this machine") != std::string::npos;
      },
      kPatienceMs))
      << Journal();
  ASSERT_TRUE(program_->Running());
  // One run watches: an addition is journalled once.
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Once", "/d", "C:\\windows\\win.ini", "/f"}).exit_code, 0);
  ASSERT_TRUE(
      WaitFor([&] { return Journal().find("\\Run\\Once=") != std::string::npos; }, kPatienceMs));
  const std::string journal = Journal();
  const size_t first = journal.find("\\Run\\Once=");
  EXPECT_EQ(journal.find("\\Run\\Once=", first + 1), std::string::npos) << journal;
}

}  // namespace
}  // namespace vantorel
