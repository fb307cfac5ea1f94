// The stand-in machine folder: where it is, what a fresh one holds, that reopening keeps what is
// there, and how Windows paths map onto its drives.
#include "platform/machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/posix/sqlite_registry_store.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Exercises Machine, which keeps a registry database, a Windows folder with ini files and drive
// links under one host folder. Most tests build a Machine in a temporary folder, let it go out of
// scope, alter the files or the registry, and open the same folder again to see what is seeded,
// kept or left alone. The seed_level file carries the state between openings: missing or holding a
// lower level, it makes the next opening add places, once. The remaining tests cover path mapping,
// error texts and the choice of the default folder from the environment.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  // An ofstream does not create folders, so the parents have to exist before the file is opened.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

bool HasKey(RegistryStore& store, Root root, const std::string& path) {
  KeyId id = 0;
  // Any failed lookup counts as "no such key", so an error in the store would also read as false.
  return store.FindKey(RootKeyId(root), path, &id).ok();
}

const char kDevices[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices";
const char kPrinter[] = "Generic / Text Only";

TEST(MachineTest, FreshFolderIsCreatedAndSeeded) {
  TempDir dir;
  // Two levels that do not exist yet, so the constructor has to make the parent as well.
  const std::string folder = dir.File("deep/machine");
  Machine machine(folder);
  EXPECT_EQ(machine.folder(), folder);
  EXPECT_EQ(machine.RegistryPath(), folder + "/registry.db");
  EXPECT_EQ(machine.WindowsDir(), folder + "/drive_c/windows");

  const std::string cv = "Software\\Microsoft\\Windows\\CurrentVersion\\";
  // The three roots get different sets: five names here, three under .DEFAULT and two for the
  // current user.
  for (const char* name : {"Run", "RunOnce", "RunServices", "RunServicesOnce", "RunOnceEx"}) {
    EXPECT_TRUE(HasKey(machine.store(), Root::kLocalMachine, cv + name)) << name;
  }
  for (const char* name : {"Run", "RunOnce", "RunServices"}) {
    EXPECT_TRUE(HasKey(machine.store(), Root::kUsers, ".DEFAULT\\" + cv + name)) << name;
  }
  for (const char* name : {"Run", "RunOnce"}) {
    EXPECT_TRUE(HasKey(machine.store(), Root::kCurrentUser, cv + name)) << name;
  }
  KeyId devices = 0;
  ASSERT_TRUE(machine.store().FindKey(RootKeyId(Root::kCurrentUser), kDevices, &devices).ok());
  RegValue printer;
  ASSERT_TRUE(machine.store().GetValue(devices, kPrinter, &printer).ok());
  EXPECT_EQ(printer.type, kRegSz);
  EXPECT_EQ(printer.data, StringData("winspool,LPT1:"));

  for (const char* ini : {"/win.ini", "/system.ini"}) {
    std::string text = ReadFile(machine.WindowsDir() + ini);
    EXPECT_THAT(text, StartsWith("; for 16-bit app support\r\n")) << ini;
    EXPECT_THAT(text, EndsWith("\r\n")) << ini;
    // Starts at 1 because each step looks one character back. Nothing is missed, as the first
    // character was just checked to be a semicolon.
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '\n') {
        EXPECT_EQ(text[i - 1], '\r') << ini << " ends its lines with CR LF";
      }
    }
  }
  EXPECT_THAT(ReadFile(machine.WindowsDir() + "/system.ini"), HasSubstr("[drivers]\r\n"));
  // readlink adds no closing NUL. The zeroed buffer and the size less one guarantee it: at most 63
  // bytes are written and the last one stays zero.
  char link[64] = {};
  ASSERT_GT(readlink((folder + "/dosdevices/c:").c_str(), link, sizeof link - 1), 0);
  // A relative target is resolved from the dosdevices folder, so the link still holds if the whole
  // machine folder is moved.
  EXPECT_STREQ(link, "../drive_c");
}

// The machine holds the user's registry and settings: nobody else may read it, whatever the
// umask says.
TEST(MachineTest, FolderAndStoreAreTheOwnersOnly) {
  TempDir dir;
  // With no mask, the modes seen below are those the code asked for. A usual mask such as 022
  // would hide a folder requested as 0777 behind 0755.
  const mode_t old_mask = umask(0);
  const std::string folder = dir.File("home/machine");
  {
    Machine machine(folder);
    KeyId key = 0;
    ASSERT_TRUE(machine.store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\X", &key).ok());
    // Writing a value puts data in SQLite's write-ahead log, the "-wal" file checked below. The
    // checks run while the machine is open, because SQLite normally removes that file when the
    // last connection closes.
    ASSERT_TRUE(machine.store().SetValue(key, "v", kRegSz, std::string("1\0", 2)).ok());
    for (const std::string& path :
         {folder, folder + "/drive_c", folder + "/registry.db", folder + "/registry.db-wal"}) {
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
      // 0077 selects the bits for group and others: 0700 leaves 0, while 0755 leaves 055 and
      // fails.
      EXPECT_EQ(st.st_mode & 0077, 0u) << path << " has mode " << std::oct << st.st_mode;
    }
  }
  // The mask belongs to the whole process, so it is put back for the tests that follow.
  umask(old_mask);
}

TEST(MachineTest, ReopeningNeitherReseedsNorOverwrites) {
  TempDir dir;
  const std::string folder = dir.File("machine");
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  {
    Machine machine(folder);
    KeyId id = 0;
    ASSERT_TRUE(machine.store().FindKey(RootKeyId(Root::kLocalMachine), run, &id).ok());
    // Four kinds of user change are made before the folder is closed: a seeded key deleted, a
    // seeded value deleted, a seeded file rewritten and another removed. Each has to survive the
    // next opening.
    ASSERT_TRUE(machine.store().DeleteKey(id).ok());
    ASSERT_TRUE(machine.store().FindKey(RootKeyId(Root::kCurrentUser), kDevices, &id).ok());
    ASSERT_TRUE(machine.store().DeleteValue(id, kPrinter).ok());
    WriteFile(machine.WindowsDir() + "/win.ini", "[mine]\r\n");
    std::filesystem::remove(machine.WindowsDir() + "/system.ini");
  }
  Machine machine(folder);
  EXPECT_FALSE(HasKey(machine.store(), Root::kLocalMachine, run));
  KeyId devices = 0;
  // The key has to be found for the next check to mean anything: only its value was deleted.
  ASSERT_TRUE(machine.store().FindKey(RootKeyId(Root::kCurrentUser), kDevices, &devices).ok());
  RegValue value;
  EXPECT_FALSE(machine.store().GetValue(devices, kPrinter, &value).ok());
  EXPECT_EQ(ReadFile(machine.WindowsDir() + "/win.ini"), "[mine]\r\n");
  EXPECT_FALSE(std::filesystem::exists(machine.WindowsDir() + "/system.ini"));
}

const char kWinlogon[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const char kCommandProcessor[] = "Software\\Microsoft\\Command Processor";

std::string StringValue(RegistryStore& store, Root root, const std::string& path,
                        const std::string& name) {
  KeyId id = 0;
  RegValue value;
  if (!store.FindKey(RootKeyId(root), path, &id).ok() || !store.GetValue(id, name, &value).ok()) {
    return "<none>";
  }
  return DataText(value.data);
}

TEST(MachineTest, FreshFolderHoldsTheFurtherAutostartPlacesWithTheirValues) {
  TempDir dir;
  Machine machine(dir.File("machine"));
  RegistryStore& store = machine.store();
  // The comma at the end is part of the expected value.
  EXPECT_EQ(StringValue(store, Root::kLocalMachine, kWinlogon, "Userinit"),
            "C:\\Windows\\system32\\userinit.exe,");
  EXPECT_EQ(StringValue(store, Root::kLocalMachine, kWinlogon, "Shell"), "explorer.exe");
  const std::string explorer = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
  // The user's entry keeps %USERPROFILE% unexpanded, while the machine's "Common Startup" below is
  // a full path.
  EXPECT_EQ(StringValue(store, Root::kCurrentUser, explorer + "User Shell Folders", "Startup"),
            "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
  EXPECT_EQ(StringValue(store, Root::kLocalMachine, explorer + "Shell Folders", "Common Startup"),
            "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
  for (Root root : {Root::kLocalMachine, Root::kCurrentUser}) {
    EXPECT_TRUE(HasKey(store, root, kCommandProcessor));
    EXPECT_TRUE(HasKey(store, root,
                       "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run"));
    EXPECT_TRUE(HasKey(store, root, explorer + "User Shell Folders"));
    EXPECT_TRUE(HasKey(store, root, explorer + "Shell Folders"));
  }
  EXPECT_TRUE(HasKey(store, Root::kCurrentUser,
                     "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows"));
}

// A folder made by a build that did not seed these places yet (no seed_level file).
TEST(MachineTest, EarlierFolderGetsTheMissingPlacesOnceAndKeepsWhatIsThere) {
  TempDir dir;
  const std::string folder = dir.File("machine");
  {
    Machine machine(folder);
    RegistryStore& store = machine.store();
    KeyId id = 0;
    ASSERT_TRUE(store.FindKey(RootKeyId(Root::kLocalMachine), kWinlogon, &id).ok());
    // Removing the key stands in for a folder in which it was never seeded; the next opening has
    // to bring it back.
    ASSERT_TRUE(store.DeleteKey(id).ok());
    ASSERT_TRUE(store.FindKey(RootKeyId(Root::kCurrentUser), kCommandProcessor, &id).ok());
    ASSERT_TRUE(store.SetValue(id, "AutoRun", kRegSz, StringData("mine")).ok());
    // A value missing from a key that still exists. The upgrade is expected to leave such a key as
    // it is, so "AutoRun" stays "mine" and this value stays away.
    ASSERT_TRUE(store.DeleteValue(id, "EnableExtensions").ok());
  }
  // remove returns true only if there was something to remove, so this also proves that the first
  // opening wrote the file.
  ASSERT_TRUE(std::filesystem::remove(folder + "/seed_level"));
  {
    Machine machine(folder);
    RegistryStore& store = machine.store();
    EXPECT_EQ(StringValue(store, Root::kLocalMachine, kWinlogon, "Shell"), "explorer.exe");
    EXPECT_EQ(StringValue(store, Root::kCurrentUser, kCommandProcessor, "AutoRun"), "mine");
    EXPECT_EQ(StringValue(store, Root::kCurrentUser, kCommandProcessor, "EnableExtensions"),
              "<none>");
    KeyId id = 0;
    ASSERT_TRUE(store.FindKey(RootKeyId(Root::kLocalMachine), kWinlogon, &id).ok());
    ASSERT_TRUE(store.DeleteKey(id).ok());
  }
  // Deleted after the upgrade: stays deleted.
  Machine machine(folder);
  EXPECT_FALSE(HasKey(machine.store(), Root::kLocalMachine, kWinlogon));
}

// A folder seeded by a build of an earlier level gets the places seeded since, once.
TEST(MachineTest, FolderOfAnEarlierLevelGetsThePlacesSeededSince) {
  TempDir dir;
  const std::string folder = dir.File("machine");
  const std::string services = "SYSTEM\\CurrentControlSet\\Services";
  {
    Machine machine(folder);
    KeyId id = 0;
    ASSERT_TRUE(machine.store().FindKey(RootKeyId(Root::kLocalMachine), services, &id).ok());
    // Takes the subkeys along, "Spooler" among them, so finding its value later shows that the
    // place was seeded again.
    ASSERT_TRUE(machine.store().DeleteKey(id).ok());
  }
  // Replaces the level recorded by the first opening. It is written after that machine is closed,
  // so the next opening reads 2 and has to add what came later.
  WriteFile(folder + "/seed_level", "2\n");
  {
    Machine machine(folder);
    // Checks a value below the key, since the key alone could come back empty.
    EXPECT_EQ(
        StringValue(machine.store(), Root::kLocalMachine, services + "\\Spooler", "ImagePath"),
        "%SystemRoot%\\System32\\spoolsv.exe");
    KeyId id = 0;
    ASSERT_TRUE(machine.store().FindKey(RootKeyId(Root::kLocalMachine), services, &id).ok());
    ASSERT_TRUE(machine.store().DeleteKey(id).ok());
  }
  Machine machine(folder);
  // The second opening brought the folder up to the current level, so a deletion made after it is
  // respected.
  EXPECT_FALSE(HasKey(machine.store(), Root::kLocalMachine, services));
}

TEST(MachineTest, EarlierFolderWithAReadOnlyRootStillOpens) {
  TempDir dir;
  const std::string folder = dir.File("machine");
  {
    Machine machine(folder);
    RegistryStore& store = machine.store();
    // The same key is removed under both roots, so the next opening has one place it can restore
    // and one it cannot.
    for (Root root : {Root::kLocalMachine, Root::kCurrentUser}) {
      KeyId id = 0;
      ASSERT_TRUE(store.FindKey(RootKeyId(root), kCommandProcessor, &id).ok());
      ASSERT_TRUE(store.DeleteKey(id).ok());
    }
    // Locks the machine root only, and only after the deletions below it are done.
    ASSERT_TRUE(store.SetReadOnly(RootKeyId(Root::kLocalMachine), true).ok());
  }
  ASSERT_TRUE(std::filesystem::remove(folder + "/seed_level"));
  {
    Machine machine(folder);
    // A refused write under one root neither stops the opening nor keeps the other root from being
    // seeded.
    EXPECT_TRUE(HasKey(machine.store(), Root::kCurrentUser, kCommandProcessor));
    EXPECT_FALSE(HasKey(machine.store(), Root::kLocalMachine, kCommandProcessor));
    ASSERT_TRUE(machine.store().SetReadOnly(RootKeyId(Root::kLocalMachine), false).ok());
  }
  // Tried again on the next use, once the root can be written.
  EXPECT_FALSE(std::filesystem::exists(folder + "/seed_level"));
  // With no level recorded after the incomplete attempt, this opening tries again. Had the file
  // been written then, the machine's key would have stayed missing for good.
  Machine machine(folder);
  EXPECT_TRUE(HasKey(machine.store(), Root::kLocalMachine, kCommandProcessor));
  EXPECT_TRUE(std::filesystem::exists(folder + "/seed_level"));
}

TEST(MachineTest, MissingRegistryIsSeededWithoutTouchingTheFiles) {
  TempDir dir;
  // A Windows folder with one ini file but no registry: the existing file must stay as it is.
  WriteFile(dir.File("drive_c/windows/win.ini"), "[old]\r\n");
  Machine machine(dir.path());
  EXPECT_EQ(ReadFile(machine.WindowsDir() + "/win.ini"), "[old]\r\n");
  // The absent file is filled in here, unlike in the reopening test, where the registry already
  // exists and a removed system.ini stays removed.
  EXPECT_THAT(ReadFile(machine.WindowsDir() + "/system.ini"), HasSubstr("[386Enh]"));
  EXPECT_TRUE(HasKey(machine.store(), Root::kCurrentUser, kDevices));
}

TEST(MachineTest, EmptyRegistryIsSeeded) {
  TempDir dir;
  {
    StoreStatus status;
    // Opening and closing the store leaves a database file with none of the seeded keys in it. The
    // file being there must not be taken as a sign that seeding was done.
    auto store = SqliteRegistryStore::Open(dir.File("registry.db"), &status);
    ASSERT_TRUE(status.ok()) << status.message;
  }
  Machine machine(dir.path());
  EXPECT_TRUE(HasKey(machine.store(), Root::kCurrentUser, kDevices));
}

TEST(MachineTest, SeedRegistryKeepsWhatIsThere) {
  TempDir dir;
  StoreStatus status;
  auto store = SqliteRegistryStore::Open(dir.File("registry.db"), &status);
  ASSERT_TRUE(SeedRegistry(*store).ok());
  KeyId devices = 0;
  ASSERT_TRUE(store->FindKey(RootKeyId(Root::kCurrentUser), kDevices, &devices).ok());
  ASSERT_TRUE(store->SetValue(devices, kPrinter, kRegSz, std::string("mine\0", 5)).ok());
  ASSERT_TRUE(store->SetValue(devices, "Other", kRegSz, std::string("x\0", 2)).ok());
  // Called directly a second time, with no Machine and no level file to hold it back, so keeping
  // the changed value is up to the function itself.
  ASSERT_TRUE(SeedRegistry(*store).ok());
  std::vector<RegValue> values;
  ASSERT_TRUE(store->ListValues(devices, &values).ok());
  ASSERT_EQ(values.size(), 2u);
  // The printer is first whether values are listed in the order they were added or by name, as
  // "Generic" sorts before "Other".
  EXPECT_EQ(values[0].data, std::string("mine\0", 5));
}

TEST(MachineTest, WindowsPathsMapWithoutRegardToCase) {
  TempDir dir;
  Machine machine(dir.path());
  // Mapped paths are expected to go through the drive link, not straight to drive_c.
  const std::string c = dir.path() + "/dosdevices/c:";
  WriteFile(dir.File("drive_c/Program Files/Vendor App/x.exe"), "MZ");
  std::filesystem::create_directories(dir.File("drive_c/windows/SYSTEM32"));
  std::filesystem::create_directories(dir.File("drive_c/Caf\xc3\xa9"));  // UTF-8 on disk

  // Parts found on disk take the spelling they have there, and parts not found keep the one given:
  // "C:\program files\Missing\New.exe" becomes "Program Files/Missing/New.exe" below the drive. No
  // value means that the path cannot be mapped at all.
  struct Case {
    std::string windows;
    std::optional<std::string> mapped;
  } cases[] = {
      {"C:\\Program Files\\Vendor App\\x.exe", c + "/Program Files/Vendor App/x.exe"},
      {"c:\\PROGRAM FILES\\vendor app\\X.EXE", c + "/Program Files/Vendor App/x.exe"},
      {"C:/program files/VENDOR APP/x.exe", c + "/Program Files/Vendor App/x.exe"},
      {"C:\\program files\\Missing\\New.exe", c + "/Program Files/Missing/New.exe"},
      {"C:\\WINDOWS\\system32\\", c + "/windows/SYSTEM32"},
      {"C:\\a\\..\\Program Files\\.\\vendor app", c + "/Program Files/Vendor App"},
      {"C:\\..\\..\\windows", c + "/windows"},
      {"C:\\CAF\xc3\x89", c + "/Caf\xc3\xa9"},  // É and é are one letter to Windows
      {"C:\\caf\xc3\xa8", c + "/caf\xc3\xa8"},  // è is another one
      {"C:", c},
      {"D:\\x.exe", std::nullopt},  // no such drive
      {"x.exe", std::nullopt},
      {"\\\\server\\share\\x.exe", std::nullopt},
      {"1:\\x", std::nullopt},
      {"", std::nullopt},
      // A path ends at its first NUL, as Windows reads it; what follows cannot climb out.
      {std::string("C:\\..\0.\\\\x", 10), c},
      {std::string("C:\\windows\0\\..\\..", 16), c + "/windows"},
  };
  for (const Case& k : cases) {
    // Dots are resolved on the text: in "C:\a\..\Program Files" the folder "a" does not exist and
    // still cancels out, and "C:\..\..\windows" stops at the drive's root. In the first NUL case
    // the ten bytes are "C:\..", the NUL and four more; only the first five count, which gives the
    // drive itself.
    EXPECT_EQ(machine.MapWindowsPath(k.windows), k.mapped) << k.windows;
  }

  EXPECT_TRUE(machine.WindowsPathExists("c:\\program files\\VENDOR APP\\X.exe"));
  EXPECT_TRUE(machine.WindowsPathExists("C:\\Windows"));
  // Mapping would give a path for this name too, as it does for other missing files, so existence
  // has to be checked on disk.
  EXPECT_FALSE(machine.WindowsPathExists("C:\\Program Files\\Vendor App\\y.exe"));
  EXPECT_FALSE(machine.WindowsPathExists("D:\\x.exe"));

  // Another letter works once its link exists.
  std::filesystem::create_directories(dir.File("other drive/Data"));
  // The target is relative to dosdevices. The link is made while the machine is open, and D: had
  // no mapping a moment ago, so drives must be looked up at each call and not remembered from the
  // start.
  ASSERT_EQ(symlink("../other drive", dir.File("dosdevices/d:").c_str()), 0);
  EXPECT_EQ(machine.MapWindowsPath("d:\\DATA"), dir.path() + "/dosdevices/d:/Data");
  EXPECT_TRUE(machine.WindowsPathExists("D:\\data"));
}

TEST(MachineTest, FolderThatCannotBeMadeGivesAClearError) {
  TempDir dir;
  // A plain file stands where a parent folder is needed, so the machine folder cannot be created
  // below it.
  WriteFile(dir.File("file"), "not a folder");
  const std::string folder = dir.File("file/machine");
  try {
    Machine machine(folder);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    // This path is also the beginning of the full folder path, so the check holds whichever of the
    // two the message names.
    EXPECT_THAT(e.what(), HasSubstr(dir.File("file")));
    EXPECT_THAT(e.what(), HasSubstr("cannot create"));
  }
}

TEST(MachineTest, BrokenRegistryGivesAClearErrorAndIsKept) {
  TempDir dir;
  // One repeated letter lacks the header of a SQLite file, so the open has to fail.
  WriteFile(dir.File("registry.db"), std::string(4096, 'x'));
  try {
    Machine machine(dir.path());
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_THAT(e.what(), HasSubstr(dir.File("registry.db")));
    EXPECT_THAT(e.what(), HasSubstr("not a database"));
  }
  // The damaged file must be left byte for byte, not replaced by a fresh registry.
  EXPECT_EQ(ReadFile(dir.File("registry.db")), std::string(4096, 'x'));
}

TEST(MachineTest, DefaultFolderFollowsTheEnvironment) {
  // Listed in order of precedence. An empty machine variable counts as unset, and a data folder
  // that is empty or relative is passed over for the one below the home folder.
  struct Case {
    const char* machine;
    const char* data_home;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/m", "/data", "/home/u", "/m"},
      {"", "/data", "/home/u", "/data/vantorel/machine"},
      {nullptr, "/data", "/home/u", "/data/vantorel/machine"},
      {nullptr, "relative", "/home/u", "/home/u/.local/share/vantorel/machine"},
      {nullptr, "", "/home/u", "/home/u/.local/share/vantorel/machine"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/vantorel/machine"},
  };
  // Same order as the values array in the loop below, since both are walked with one index.
  const char* names[] = {"VANTOREL_MACHINE", "XDG_DATA_HOME", "HOME"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    // Copied into a string because the pointer from getenv may stop being valid once the variable
    // is changed. An entry left without a value records that the variable was not set.
    if (const char* v = getenv(names[i])) saved[i] = v;
  }
  for (const Case& c : cases) {
    const char* values[] = {c.machine, c.data_home, c.home};
    for (int i = 0; i < 3; ++i) {
      // Null stands for an unset variable and "" for one that is set but empty; the table has
      // cases of both.
      if (values[i] != nullptr) {
        setenv(names[i], values[i], 1);
      } else {
        unsetenv(names[i]);
      }
    }
    EXPECT_EQ(Machine::DefaultFolder(), c.expected);
  }
  // Puts the environment back for later tests, removing again those variables that were not set
  // before.
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

TEST(MachineTest, FileErrorsUseThePlatformTexts) {
  // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(EInOutError::FromErrno(ENOENT).what(), "File not found");
  EXPECT_STREQ(EInOutError::FromErrno(EACCES).what(), "File access denied");
  EXPECT_STREQ(EInOutError::FromErrno(EMFILE).what(), "Too many open files");
  EXPECT_STREQ(EInOutError::FromErrno(ENOSPC).what(), "Disk full");
  EXPECT_STREQ(EInOutError::FromErrno(EINVAL).what(), "Invalid filename");
  EXPECT_STREQ(EInOutError::FromErrno(EISDIR).what(), "Is a directory");
  EXPECT_STREQ(EInOutError::FromErrno(EIO).what(), "Input/output error");
  // A number without a text of its own falls back to a general message that carries the number.
  EXPECT_STREQ(EInOutError::FromErrno(99999).what(), "I/O error 99999");
  // The context is added after the text and a colon, so the start of the message stays the same
  // with or without it.
  EXPECT_STREQ(EInOutError::FromErrno(ENOENT, "cannot open '/x'").what(),
               "File not found: cannot open '/x'");
}

}  // namespace
}  // namespace vantorel
