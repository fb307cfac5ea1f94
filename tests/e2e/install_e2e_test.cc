// The installed program: `cmake --install` of this build into a DESTDIR, the files where the
// freedesktop conventions put them, and the installed program, started from an unrelated folder
// on a temporary machine, finding its data folder and reporting an addition made with the
// installed vreg.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine.h"
#include "registry/registry.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(InstallE2e, InstalledProgramFindsItsDataFolderAndReportsAnAddition) {
  TempDir dir;
  const std::string root = dir.File("root");
  const ProcessResult install =
      RunProcess({VANTOREL_CMAKE_COMMAND, "--install", VANTOREL_BUILD_DIR, "--prefix", "/usr"},
                 {{"DESTDIR", root}});
  ASSERT_EQ(install.exit_code, 0) << install.out;

  const std::string usr = root + "/usr";
  for (const char* file :
       {"bin/vantorel", "bin/vreg", "share/vantorel/icon1.ico", "share/vantorel/icon1m.ico",
        "share/applications/vantorel.desktop", "share/icons/hicolor/32x32/apps/vantorel.png",
        "share/doc/vantorel/copyright", "share/doc/vantorel/changelog.gz"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(usr + "/" + file)) << file;
  }
  const std::string entry = ReadFile(usr + "/share/applications/vantorel.desktop");
  EXPECT_NE(entry.find("\nExec=vantorel\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=vantorel\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nCategories=Utility;System;"), std::string::npos) << entry;

  const std::string machine_dir = dir.File("machine");
  const std::string elsewhere = dir.File("elsewhere");
  std::filesystem::create_directories(elsewhere);
  Machine machine(machine_dir);
  const std::map<std::string, std::string> env = {{"VANTOREL_MACHINE", machine_dir},
                                                  {"QT_QPA_PLATFORM", "offscreen"},
                                                  {"XDG_STATE_HOME", dir.File("state")},
                                                  {"XDG_DATA_HOME", dir.File("data")}};
  ChildProcess program({usr + "/bin/vantorel"}, env, elsewhere, dir.File("program.log"));
  TRegistry settings(machine.store());
  ASSERT_TRUE(WaitFor(
      [&] {
        return settings.OpenKey("\\Software\\Vantorel", false) && settings.ValueExists("VCK");
      },
      kPatienceMs))
      << ReadFile(dir.File("program.log"));
  // The program folder is the user's own, filled from the installed data folder, even where the
  // user (here root) may write the package's folder: the package's files are the system's. The
  // journal is there, not in the folder the program was started from nor in the package's.
  const std::string in_data = dir.File("data") + "/vantorel/program/vantlog.log";
  auto journal = [&] { return ReadFile(in_data); };
  // A value added before the program took its snapshot of the key is never reported, so each try
  // adds a new name until one of them is.
  int probe = 0;
  auto line = [](int i) {
    return "] Added HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Probe" +
           std::to_string(i) + "=C:\\probe.exe\r\n";
  };
  EXPECT_TRUE(RetryUntil(
      [&] {
        RunProcess(
            {usr + "/bin/vreg", "add", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
             "/v", "Probe" + std::to_string(++probe), "/d", "C:\\probe.exe", "/f"},
            {{"VANTOREL_MACHINE", machine_dir}});
      },
      [&] {
        const std::string text = journal();
        for (int i = 1; i <= probe; ++i) {
          if (text.find(line(i)) != std::string::npos) return true;
        }
        return false;
      },
      kPatienceMs))
      << "journal: " << journal() << "\nprogram: " << ReadFile(dir.File("program.log"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/vantlog.log"));
  EXPECT_FALSE(std::filesystem::exists(usr + "/share/vantorel/vantlog.log"));
  EXPECT_TRUE(program.Running());
}

}  // namespace
}  // namespace vantorel
