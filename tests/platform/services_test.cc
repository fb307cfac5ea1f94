// The printer service: text goes to `lp` on the PATH as UTF-8 lines, or to the fallback file when
// there is no `lp`. A stand-in `lp` script records what it was given.
#include "platform/services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts `bin` alone on the PATH for the life of the object.
class PathOverride {
 public:
  explicit PathOverride(const std::string& bin) {
    if (const char* old = getenv("PATH")) saved_ = old;
    setenv("PATH", bin.c_str(), 1);
  }
  ~PathOverride() {
    if (saved_) {
      setenv("PATH", saved_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> saved_;
};

class LpPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { mkdir(dir_.File("bin").c_str(), 0755); }
  // A stand-in lp that stores its stdin and its argument count, then exits with `code`.
  void InstallLp(int code) {
    const std::string script = dir_.File("bin/lp");
    std::ofstream(script) << "#!/bin/sh\n/bin/cat > '" << dir_.File("printed") << "'\necho $# > '"
                          << dir_.File("args") << "'\nexit " << code << "\n";
    chmod(script.c_str(), 0755);
  }

  TempDir dir_;
};

TEST_F(LpPrinterTest, LinesGoToLpAsUtf8) {
  InstallLp(0);
  PathOverride path(dir_.File("bin"));
  LpPrinter printer(dir_.File("fallback"));
  EXPECT_TRUE(printer.Print({"Caf\xe9 $(touch x); rm", "", "last"}));
  EXPECT_EQ(ReadFile(dir_.File("printed")), "Caf\xc3\xa9 $(touch x); rm\n\nlast\n");
  EXPECT_EQ(ReadFile(dir_.File("args")), "0\n");
  EXPECT_EQ(ReadFile(dir_.File("fallback")), "");
}

TEST_F(LpPrinterTest, FailingLpIsReported) {
  InstallLp(1);
  PathOverride path(dir_.File("bin"));
  LpPrinter printer(dir_.File("fallback"));
  EXPECT_FALSE(printer.Print({"line"}));
}

TEST_F(LpPrinterTest, WithoutLpTheLinesAreAppendedToTheFallbackFile) {
  PathOverride path(dir_.File("bin"));  // no lp there
  LpPrinter printer(dir_.File("fallback"));
  EXPECT_TRUE(printer.Print({"one"}));
  EXPECT_TRUE(printer.Print({"tw\xf6"}));
  EXPECT_EQ(ReadFile(dir_.File("fallback")), "one\ntw\xc3\xb6\n");

  LpPrinter nowhere(dir_.File("missing/fallback"));
  EXPECT_FALSE(nowhere.Print({"lost"}));
}

TEST(FakeClockTest, StandsAtItsFixedMoment) {
  FakeClock clock;
  std::tm now = clock.Now();
  char text[32];
  ASSERT_GT(std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %a", &now), 0u);
  EXPECT_STREQ(text, "2026-03-14 09:26:53 Sat");
}

}  // namespace
}  // namespace vantorel
