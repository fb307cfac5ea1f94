// The program's own start with the user's session on Linux: the XDG autostart entry that starts
// the running program, written and removed in the desktop's autostart folder; the stand-in
// machine's Run key is left alone.
#include "options/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "registry/registry.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

std::string ExecLine(const std::string& entry) {
  const size_t at = entry.find("\nExec=");
  if (at == std::string::npos) return std::string();
  return entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
}

TEST(AutostartTest, TheEntryQuotesTheProgramAsTheDesktopEntryRulesWant) {
  const struct {
    std::string program;
    std::string exec;
  } cases[] = {
      {"/usr/bin/vantorel", R"("/usr/bin/vantorel")"},
      {"/opt/My Tools/vantorel", R"("/opt/My Tools/vantorel")"},
      // Quote, backquote and dollar take one backslash, which the string value doubles; a
      // backslash takes one, and both double.
      {R"(/opt/a"b`c$d/vantorel)", R"("/opt/a\\"b\\`c\\$d/vantorel")"},
      {R"(/opt/back\slash/vantorel)", R"("/opt/back\\\\slash/vantorel")"},
  };
  for (const auto& c : cases) {
    const std::string entry = AutostartDesktopEntry(c.program);
    EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << c.program;
    EXPECT_EQ(ExecLine(entry), c.exec) << c.program;
  }
}

class SwitchAutostartTest : public ::testing::Test {
 protected:
  SwitchAutostartTest() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) saved_ = config;
    setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
  }
  ~SwitchAutostartTest() override {
    if (saved_) {
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  std::string Entry() const { return dir_.File("config") + "/autostart/vantorel.desktop"; }
  bool RunValueExists() {
    TRegistry reg(machine_.store());
    return reg.OpenKey(kRunKey, false) && reg.ValueExists(kAutostartValue);
  }

  TempDir dir_;
  Machine machine_{dir_.File("machine")};
  std::optional<std::string> saved_;
};

TEST_F(SwitchAutostartTest, OnWritesTheEntryForTheRunningProgramAndOffRemovesIt) {
  // The autostart folder does not exist yet: it is made.
  SwitchAutostart(machine_.store(), true);
  std::ifstream in(Entry());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, AutostartDesktopEntry(ProgramFilePath()));
  EXPECT_FALSE(RunValueExists());

  SwitchAutostart(machine_.store(), false);
  EXPECT_FALSE(std::filesystem::exists(Entry()));
  // Off again, with nothing there, is no error.
  EXPECT_NO_THROW(SwitchAutostart(machine_.store(), false));
  EXPECT_FALSE(RunValueExists());
}

TEST_F(SwitchAutostartTest, AnAutostartFolderThatCannotBeMadeIsAnError) {
  std::ofstream(dir_.File("config")) << "a file where the folder should be";
  EXPECT_THROW(SwitchAutostart(machine_.store(), true), EInOutError);
}

}  // namespace
}  // namespace vantorel
