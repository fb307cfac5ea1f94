// The registry store and vreg on a real full disk: a tmpfs of its own for each test (see
// support/small_disk.h), filled to its last byte. A write that finds no room fails with a clear
// error, changes nothing and loses nothing committed before; once space is back the same command
// works. Every case ends with the store's integrity check passing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/program_fixture.h"
#include "platform/machine.h"
#include "platform/posix/sqlite_registry_store.h"
#include "platform/text_lines.h"
#include "registry/registry.h"
#include "reporting/journal.h"
#include "support/posix/store_integrity.h"
#include "support/process.h"
#include "support/registry_helpers.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

// Checkpoints the store's WAL into the database and cuts it to nothing; false when a reader kept
// it from that.
bool TruncateWal(const std::string& db_path) {
  sqlite3* db = nullptr;
  int busy = 1;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "PRAGMA wal_checkpoint(TRUNCATE)",
        [](void* out, int, char** values, char**) {
          *static_cast<int*>(out) = values[0] != nullptr ? std::atoi(values[0]) : 1;
          return 0;
        },
        &busy, nullptr);
  }
  sqlite3_close(db);
  return busy == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

ProcessResult Vreg(const std::string& machine, std::vector<std::string> args) {
  args.insert(args.begin(), kBin + "/vreg");
  return RunProcess(args, {{"VANTOREL_MACHINE", machine}});
}

// The values that were committed before the disk filled, as they must stay.
const std::map<std::string, std::string> kKept = {
    {"first", "C:\\first.exe"}, {"second", "C:\\second.exe"}, {"third", "C:\\third.exe"}};

void ExpectKeptAndSound(const std::string& machine) {
  EXPECT_EQ(IntegrityCheck(machine + "/registry.db"), "ok");
  for (const auto& [name, text] : kKept) {
    const ProcessResult query = Vreg(machine, {"query", "HKCU\\Software\\Kept", "/v", name});
    EXPECT_EQ(query.exit_code, 0) << query.out;
    EXPECT_NE(query.out.find(text), std::string::npos) << query.out;
  }
}

TEST(FullDiskE2e, VregOnAFullDiskSaysSoChangesNothingAndWorksOnceSpaceIsBack) {
  VANTOREL_ON_SMALL_DISK(512, disk);
  const std::string machine = disk + "/machine";
  const std::string db = machine + "/registry.db";
  for (const auto& [name, text] : kKept) {
    ASSERT_EQ(
        Vreg(machine, {"add", "HKCU\\Software\\Kept", "/v", name, "/d", text, "/f"}).exit_code, 0);
  }
  // Outside the small disk, so that only the store meets the full disk.
  TempDir files;
  const std::string reg = files.File("many.reg");
  {
    std::ofstream out(reg, std::ios::binary);
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Imported]\r\n";
    // 300 values of 250 characters: 150 KB of UTF-16 in the store.
    for (int i = 0; i < 300; ++i) out << "\"v" << i << "\"=\"" << std::string(250, 'i') << "\"\r\n";
  }
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* key;  // where the command writes; nothing of it may be there after a failure
  } cases[] = {
      {"add",
       {"add", "HKCU\\Software\\Big", "/v", "big", "/t", "REG_BINARY", "/d",
        std::string(2 * 60 * 1024, 'a'), "/f"},
       "HKCU\\Software\\Big"},
      {"import", {"import", reg}, "HKLM\\Software\\Imported"},
  };

  // Nobody has the store open: SQLite cannot even make its shared-memory file, so the store
  // cannot be opened at all, and says why.
  ASSERT_GT(FillDisk(disk), 0);
  {
    const ProcessResult full = Vreg(machine, cases[0].args);
    EXPECT_EQ(full.exit_code, 1) << full.out;
    EXPECT_NE(full.out.find("ERROR: The registry store '" + db + "' cannot be opened: Disk full"),
              std::string::npos)
        << full.out;
  }
  FreeDisk(disk);

  // Another process has it open, as the program has: vreg reads, and each write finds no room.
  StoreStatus status;
  auto holder = SqliteRegistryStore::Open(db, &status);
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_GT(FillDisk(disk), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult full = Vreg(machine, c.args);
    EXPECT_EQ(full.exit_code, 1) << full.out;
    EXPECT_NE(full.out.find("ERROR: The registry store '" + db + "' failed "), std::string::npos)
        << full.out;
    EXPECT_NE(full.out.find(": Disk full"), std::string::npos) << full.out;
    EXPECT_NE(Vreg(machine, {"query", c.key}).exit_code, 0) << "a part of it was written";
    ExpectKeptAndSound(machine);
  }
  // The store class answers the same, changes nothing, and its connection goes on working.
  const KeyId kept = FindKeyId(*holder, Root::kCurrentUser, "Software\\Kept");
  ASSERT_NE(kept, 0);
  status = holder->SetValue(kept, "fourth", kRegBinary, std::string(64 * 1024, 'x'));
  EXPECT_EQ(status.code, StoreCode::kIo);
  EXPECT_EQ(status.message.rfind("The registry store '" + db + "' failed ", 0), 0u)
      << status.message;
  EXPECT_TRUE(status.message.ends_with(": Disk full")) << status.message;
  EXPECT_TRUE(holder->Damage().ok()) << "a full disk is no damage";
  EXPECT_FALSE(HasValue(*holder, kept, "fourth"));
  FreeDisk(disk);
  SetString(*holder, kept, "fourth", "C:\\fourth.exe");
  EXPECT_TRUE(HasValue(*holder, kept, "fourth"));
  holder.reset();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult freed = Vreg(machine, c.args);
    EXPECT_EQ(freed.exit_code, 0) << freed.out;
    EXPECT_EQ(Vreg(machine, {"query", c.key}).exit_code, 0);
  }
  ExpectKeptAndSound(machine);
}

// While another process holds the store open (the program always does), SQLite does not
// checkpoint its WAL before it reaches a size of some MB, so on a nearly full disk the WAL alone
// runs out of room. A write that finds none checkpoints and is tried once more: SQLite then writes
// the WAL from its start again, in the space it has. Here the database needs no new page, so the
// write goes through on the full disk.
TEST(FullDiskE2e, AWriteOnAFullDiskGoesThroughWhenACheckpointGivesTheWalRoom) {
  VANTOREL_ON_SMALL_DISK(1024, disk);
  const std::string machine = disk + "/machine";
  ASSERT_EQ(
      Vreg(machine, {"add", "HKCU\\Software\\Kept", "/v", "v", "/d", "C:\\0.exe", "/f"}).exit_code,
      0);
  StoreStatus status;
  auto holder = SqliteRegistryStore::Open(machine + "/registry.db", &status);
  ASSERT_TRUE(status.ok()) << status.message;
  const KeyId kept = FindKeyId(*holder, Root::kCurrentUser, "Software\\Kept");
  for (int i = 1; i <= 10; ++i) SetString(*holder, kept, "v", "C:\\" + std::to_string(i) + ".exe");
  ASSERT_GT(FillDisk(disk), 0);

  const ProcessResult add =
      Vreg(machine, {"add", "HKCU\\Software\\Kept", "/v", "v", "/d", "C:\\vreg.exe", "/f"});
  EXPECT_EQ(add.exit_code, 0) << add.out;
  RegValue value;
  ASSERT_TRUE(holder->GetValue(kept, "v", &value).ok());
  EXPECT_EQ(value.data, StringData("C:\\vreg.exe"));
  SetString(*holder, kept, "v", "C:\\holder.exe");  // and so does the holder's own write
  ASSERT_TRUE(holder->GetValue(kept, "v", &value).ok());
  EXPECT_EQ(value.data, StringData("C:\\holder.exe"));
  EXPECT_EQ(IntegrityCheck(machine + "/registry.db"), "ok");
}

TEST(FullDiskE2e, AnExportOntoAFullDiskKeepsTheOldFileWholeAndLeavesNoTemporaryFile) {
  VANTOREL_ON_SMALL_DISK(1024, disk);
  // The machine is elsewhere: only the target meets the full disk.
  TempDir elsewhere;
  const std::string machine = elsewhere.File("machine");
  {
    Machine made(machine);
    const KeyId key = MakeKey(made.store(), Root::kLocalMachine, "Software\\Big");
    ASSERT_TRUE(made.store().Begin().ok());
    for (int i = 0; i < 2000; ++i) {
      SetString(made.store(), key, "v" + std::to_string(i), std::string(100, 'e'));
    }
    ASSERT_TRUE(made.store().Commit().ok());
  }
  const std::string whole = elsewhere.File("whole.reg");
  ASSERT_EQ(Vreg(machine, {"export", "HKLM\\Software\\Big", whole}).exit_code, 0);
  const std::string folder = disk + "/exports";
  ASSERT_EQ(RunProcess({"/bin/mkdir", folder}).exit_code, 0);
  const std::string target = folder + "/target.reg";
  const std::string old_text = "REGEDIT4\r\n\r\n; the file as it was\r\n";
  std::ofstream(target, std::ios::binary) << old_text;

  ASSERT_GT(FillDisk(disk), 0);
  const ProcessResult full = Vreg(machine, {"export", "HKLM\\Software\\Big", target, "/y"});
  EXPECT_EQ(full.exit_code, 1) << full.out;
  EXPECT_NE(full.out.find("ERROR: Unable to write the file " + target + ": Disk full."),
            std::string::npos)
      << full.out;
  EXPECT_EQ(ReadAll(target), old_text);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"target.reg"});

  FreeDisk(disk);
  const ProcessResult freed = Vreg(machine, {"export", "HKLM\\Software\\Big", target, "/y"});
  EXPECT_EQ(freed.exit_code, 0) << freed.out;
  EXPECT_EQ(ReadAll(target), ReadAll(whole));
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"target.reg"});
}

// The journal's last page keeps room for a line or so on a full disk: the line that does not fit
// any more is refused whole, not left as a fragment that the next line would run on from.
TEST(FullDiskE2e, AJournalLineThatFindsNoRoomLeavesNoFragment) {
  VANTOREL_ON_SMALL_DISK(256, disk);
  const std::string path = disk + "/vantlog.log";
  Journal journal(path);
  std::string error;
  ASSERT_TRUE(journal.Append("first", &error)) << error;
  ASSERT_GT(FillDisk(disk), 0);
  int refused = -1;
  for (int i = 0; i < 40 && refused < 0; ++i) {
    if (!journal.Append(std::string(300, static_cast<char>('a' + i % 26)), &error)) refused = i;
  }
  ASSERT_GT(refused, 0) << "the page's rest took some lines, then one found no room";
  EXPECT_EQ(error, "Disk full: " + path);
  std::string content = ReadAll(path);
  EXPECT_TRUE(content.ends_with("\r\n")) << content.size() << " bytes";
  const std::vector<std::string> lines = SplitTextLines(content);
  ASSERT_EQ(lines.size(), static_cast<size_t>(refused) + 1);
  for (int i = 0; i < refused; ++i) {
    EXPECT_EQ(lines[i + 1], std::string(300, static_cast<char>('a' + i % 26)));
  }

  FreeDisk(disk);
  ASSERT_TRUE(journal.Append("after", &error)) << error;
  content = ReadAll(path);
  EXPECT_TRUE(content.ends_with(std::string(300, static_cast<char>('a' + (refused - 1) % 26)) +
                                "\r\nafter\r\n"));
}

// A program that exists on the machine: value change control leaves such a value alone, so that
// only blocking deletes it.
const char kExisting[] = "C:\\windows\\win.ini";

// The real program with "Block all addings" and "Block all changes" on, its machine and its
// journal on the same small disk. On the full disk the deletion of an addition and the write-back
// of a change find no room: each is said once and nothing is lost; once space is back both are
// done, and the program watched all along.
TEST(FullDiskE2e, TheProgramsBlockingWaitsOutAFullDiskAndIsDoneOnceSpaceIsBack) {
  // Room for the start and its probes: every commit adds a few pages to the WAL, which nobody
  // checkpoints while the program holds the store open, and it stays below the size at which
  // SQLite would checkpoint and start reusing its space.
  VANTOREL_ON_SMALL_DISK(3072, disk);
  const std::string machine_dir = disk + "/machine";
  const std::string program_dir = disk + "/program";
  ASSERT_EQ(RunProcess({"/bin/mkdir", program_dir}).exit_code, 0);
  for (const char* name : {"badd", "VCK", "noch"}) {
    ASSERT_EQ(Vreg(machine_dir, {"add", "HKCU\\Software\\Vantorel", "/v", name, "/d", "1", "/f"})
                  .exit_code,
              0);
  }
  ASSERT_EQ(Vreg(machine_dir, {"add", kRun, "/v", "Text", "/d", "first text", "/f"}).exit_code, 0);
  Machine machine(machine_dir);
  TRegistry run(machine.store());
  run.SetRootKey(Root::kLocalMachine);
  ASSERT_TRUE(run.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false));
  auto text = [&] { return run.ValueExists("Text") ? run.ReadString("Text") : "(none)"; };
  const std::string journal_path = program_dir + "/vantlog.log";
  auto journal = [&] { return ReadAll(journal_path); };

  TempDir outside;
  ChildProcess program({kBin + "/vantorel"},
                       {{"VANTOREL_MACHINE", machine_dir}, {"QT_QPA_PLATFORM", "offscreen"}},
                       program_dir, outside.File("program.log"));
  auto log = [&] { return ReadAll(outside.File("program.log")); };
  // Watching once an addition is blocked (see WaitUntilWatching) and a change is written back.
  int probe = 0;
  ASSERT_TRUE(WaitUntilWatching(
      [&](const std::string& name) {
        Vreg(machine_dir, {"add", kRun, "/v", name, "/d", kExisting, "/f"});
      },
      journal, &probe))
      << journal() << log();
  // A change of a text is written back, not journalled: the program has the old state once a
  // probe text is undone (each try writes a new text, as what is there before the program's first
  // look is never undone).
  std::string probe_text;
  ASSERT_TRUE(RetryUntil(
      [&] {
        probe_text = "probe " + std::to_string(++probe);
        Vreg(machine_dir, {"add", kRun, "/v", "Text", "/d", probe_text, "/f"});
      },
      [&] { return text() != probe_text; }, kPatienceMs))
      << journal() << log();
  const std::string old_text = text();

  // While the program stands still: an addition and a change, then the disk fills. It is stopped
  // outside any read or write of the store, which an empty WAL shows: one it was stopped inside
  // keeps the WAL from being emptied, and it then runs on for a moment and is stopped again. So it
  // never runs between the writes below and the full disk.
  const std::string db = machine_dir + "/registry.db";
  ASSERT_TRUE(WaitFor(
      [&] {
        kill(program.pid(), SIGSTOP);
        if (TruncateWal(db)) return true;
        kill(program.pid(), SIGCONT);
        return false;
      },
      kPatienceMs));
  ASSERT_EQ(Vreg(machine_dir, {"add", kRun, "/v", "Blocked1", "/d", kExisting, "/f"}).exit_code, 0);
  ASSERT_EQ(Vreg(machine_dir, {"add", kRun, "/v", "Text", "/d", "second text", "/f"}).exit_code, 0);
  // The journal keeps room for a few lines in its last page, so that what the program says can be
  // read here.
  {
    constexpr size_t kRoom = 1200;
    const size_t size = journal().size();
    const size_t page_end = (size + kRoom + 4095) / 4096 * 4096;
    std::ofstream(journal_path, std::ios::binary | std::ios::app)
        << std::string(page_end - kRoom - size - 2, ' ') << "\r\n";
  }
  // Everything so far goes into the database and the WAL is emptied, so that the program's writes
  // find no room even after a checkpoint.
  ASSERT_TRUE(TruncateWal(db));
  ASSERT_GT(FillDisk(disk), 0);
  ASSERT_EQ(kill(program.pid(), SIGCONT), 0);

  const std::string location = std::string(kRun) + "\\";
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::string now = journal();
        return now.find("NOT BLOCKED, will try again: " + location + "Blocked1 (") !=
                   std::string::npos &&
               now.find("NOT RESTORED: " + location + "Text") != std::string::npos;
      },
      kPatienceMs))
      << journal() << log();
  EXPECT_NE(journal().find("Disk full)"), std::string::npos) << journal();
  EXPECT_TRUE(run.ValueExists("Blocked1"));
  EXPECT_EQ(text(), "second text");
  EXPECT_TRUE(program.Running()) << log();
  EXPECT_EQ(IntegrityCheck(machine_dir + "/registry.db"), "ok");

  FreeDisk(disk);
  EXPECT_TRUE(
      WaitFor([&] { return !run.ValueExists("Blocked1") && text() == old_text; }, kPatienceMs))
      << journal() << log();
  EXPECT_TRUE(WaitFor(
      [&] {
        return journal().find("Blocked on a later try: " + location + "Blocked1") !=
               std::string::npos;
      },
      kPatienceMs))
      << journal();
  EXPECT_TRUE(program.Running()) << log();
  EXPECT_EQ(IntegrityCheck(machine_dir + "/registry.db"), "ok");
  program.Terminate();
}

}  // namespace
}  // namespace vantorel
