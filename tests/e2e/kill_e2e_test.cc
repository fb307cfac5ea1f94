// Processes killed with SIGKILL in the middle of their writes: nothing they committed is lost, and
// nothing half-written is visible. Every case ends with the store's integrity check passing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/program_fixture.h"
#include "platform/machine.h"
#include "platform/posix/sqlite_registry_store.h"
#include "support/posix/store_integrity.h"
#include "support/process.h"
#include "support/registry_helpers.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST(KillE2e, VregKilledInALargeImportLeavesAllOrNothingOfIt) {
  TempDir dir;
  const std::string folder = dir.File("machine");
  { Machine machine(folder); }
  ASSERT_EQ(
      RunProcess({kBin + "/vreg", "add", "HKCU\\Software\\Before", "/v", "kept", "/d", "yes", "/f"},
                 {{"VANTOREL_MACHINE", folder}})
          .exit_code,
      0);
  constexpr int kValues = 40000;
  const std::string reg = dir.File("large.reg");
  {
    std::ofstream out(reg, std::ios::binary);
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Imported]\r\n";
    for (int i = 0; i < kValues; ++i) {
      out << "\"v" << i << "\"=\"" << std::string(200, 'd') << "\"\r\n";
    }
  }
  ChildProcess vreg({kBin + "/vreg", "import", reg}, {{"VANTOREL_MACHINE", folder}}, "",
                    dir.File("vreg.log"));
  // Killed while its transaction is being written out to the WAL, or at the latest once it ended.
  WaitFor([&] { return SizeOf(folder + "/registry.db-wal") > 1 << 20 || !vreg.Running(); }, 20000);
  kill(vreg.pid(), SIGKILL);
  WaitFor([&] { return !vreg.Running(); }, kPatienceMs);

  EXPECT_EQ(IntegrityCheck(folder + "/registry.db"), "ok");
  StoreStatus status;
  auto store = SqliteRegistryStore::Open(folder + "/registry.db", &status);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_TRUE(HasValue(*store, FindKeyId(*store, Root::kCurrentUser, "Software\\Before"), "kept"));
  const KeyId imported = FindKeyId(*store, Root::kLocalMachine, "Software\\Imported");
  const size_t seen = imported == 0 ? 0 : ValueNames(*store, imported).size();
  EXPECT_TRUE(seen == 0 || seen == static_cast<size_t>(kValues)) << seen << " values imported";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An export killed at any moment leaves the old file or the new one, whole, never a mix; the
// temporary file it may leave beside the target goes with the next export to it.
TEST(KillE2e, AnExportKilledAtAnyMomentLeavesTheOldOrTheNewFileAndNoLeftoverForLong) {
  TempDir dir;
  const std::string folder = dir.File("machine");
  {
    Machine machine(folder);
    const KeyId key = MakeKey(machine.store(), Root::kLocalMachine, "Software\\Big");
    ASSERT_TRUE(machine.store().Begin().ok());
    for (int i = 0; i < 20000; ++i) {
      SetString(machine.store(), key, "v" + std::to_string(i), std::string(100, 'e'));
    }
    ASSERT_TRUE(machine.store().Commit().ok());
  }
  const std::map<std::string, std::string> env = {{"VANTOREL_MACHINE", folder}};
  const std::string whole = dir.File("whole.reg");
  ASSERT_EQ(RunProcess({kBin + "/vreg", "export", "HKLM\\Software\\Big", whole}, env).exit_code, 0);
  const std::string exported = ReadAll(whole);
  const std::string old_text = "REGEDIT4\r\n\r\n; the file as it was\r\n";
  const std::string target = dir.File("target.reg");
  auto Leftovers = [&] {
    std::vector<std::string> names;
    if (DIR* folder = opendir(dir.path().c_str())) {
      while (const dirent* entry = readdir(folder)) {
        if (std::string(entry->d_name).rfind("target.reg.", 0) == 0) names.push_back(entry->d_name);
      }
      closedir(folder);
    }
    return names;
  };
  int leftovers_seen = 0;
  for (int wait_ms = 0; wait_ms <= 60; wait_ms += 6) {
    SCOPED_TRACE(wait_ms);
    std::ofstream(target, std::ios::binary | std::ios::trunc) << old_text;
    ChildProcess vreg({kBin + "/vreg", "export", "HKLM\\Software\\Big", target, "/y"}, env, "",
                      dir.File("vreg.log"));
    WaitFor([] { return false; }, wait_ms);
    kill(vreg.pid(), SIGKILL);
    WaitFor([&] { return !vreg.Running(); }, kPatienceMs);
    const std::string now = ReadAll(target);
    EXPECT_TRUE(now == old_text || now == exported) << now.size() << " bytes";
    leftovers_seen += static_cast<int>(Leftovers().size());
  }
  // What the killed writers left beside the target goes with the next export to it.
  std::printf("%d temporary files left by killed exports\n", leftovers_seen);
  ASSERT_EQ(
      RunProcess({kBin + "/vreg", "export", "HKLM\\Software\\Big", target, "/y"}, env).exit_code,
      0);
  EXPECT_EQ(ReadAll(target), exported);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // Only the leftovers of writers that are gone: the temporary file of one still writing stays.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string of_gone = "target.reg.vreg-" + std::to_string(gone) + "-abcdef";
  const std::string of_running = "target.reg.vreg-" + std::to_string(getpid()) + "-abcdef";
  std::ofstream(dir.File(of_gone)) << "half";
  std::ofstream(dir.File(of_running)) << "half";
  ASSERT_EQ(
      RunProcess({kBin + "/vreg", "export", "HKLM\\Software\\Big", target, "/y"}, env).exit_code,
      0);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{of_running});
}

// A writer that says after each commit which value it committed, killed in the middle: every value
// it had said is there, whole.
TEST(KillE2e, AWriterKilledInABurstLosesNothingItCommitted) {
  TempDir dir;
  const std::string path = dir.File("registry.db");
  KeyId key = 0;
  {
    StoreStatus status;
    auto store = SqliteRegistryStore::Open(path, &status);
    ASSERT_TRUE(status.ok()) << status.message;
    key = MakeKey(*store, Root::kLocalMachine, "Software\\Burst");
  }
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipe_fds[0]);
    StoreStatus status;
    auto store = SqliteRegistryStore::Open(path, &status);
    for (int i = 0; status.ok(); ++i) {
      status = store->SetValue(key, "v" + std::to_string(i), kRegBinary, std::string(500, 'b'));
      if (status.ok() && write(pipe_fds[1], &i, sizeof(i)) != sizeof(i)) break;
    }
    _exit(1);
  }
  close(pipe_fds[1]);
  int last = -1;
  for (int got = 0; got < 2000 && read(pipe_fds[0], &last, sizeof(last)) == sizeof(last); ++got) {
  }
  kill(pid, SIGKILL);
  int wait_status = 0;
  ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
  int more = 0;
  while (read(pipe_fds[0], &more, sizeof(more)) == sizeof(more)) last = more;
  close(pipe_fds[0]);
  ASSERT_GE(last, 1999);

  EXPECT_EQ(IntegrityCheck(path), "ok");
  StoreStatus status;
  auto store = SqliteRegistryStore::Open(path, &status);
  ASSERT_TRUE(status.ok()) << status.message;
  std::vector<RegValue> values;
  ASSERT_TRUE(store->ListValues(key, &values).ok());
  ASSERT_GE(values.size(), static_cast<size_t>(last + 1));
  ASSERT_LE(values.size(), static_cast<size_t>(last + 2));  // one committed, not yet said
  for (int i = 0; i <= last; ++i) {
    EXPECT_EQ(values[i].name, "v" + std::to_string(i));
    EXPECT_EQ(values[i].data, std::string(500, 'b'));
  }
}

// The real program blocking a large import under "Block all addings", killed with SIGKILL in the
// middle of its burst of deletions: every value is there whole or gone, the store is sound, and a
// second start watches and blocks again.
TEST(KillE2e, TheProgramKilledInItsBurstOfBlockingLeavesEveryValueWholeOrGone) {
  TempDir dir;
  const std::string folder = dir.File("machine");
  const std::string program_dir = dir.File("program");
  ASSERT_EQ(RunProcess({"/bin/mkdir", program_dir}).exit_code, 0);
  const std::map<std::string, std::string> env = {{"VANTOREL_MACHINE", folder},
                                                  {"QT_QPA_PLATFORM", "offscreen"}};
  const std::string run_key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  auto vreg = [&](std::vector<std::string> args) {
    args.insert(args.begin(), kBin + "/vreg");
    return RunProcess(args, env);
  };
  ASSERT_EQ(vreg({"add", "HKCU\\Software\\Vantorel", "/v", "badd", "/d", "1", "/f"}).exit_code, 0);
  ASSERT_EQ(vreg({"add", run_key, "/v", "Kept", "/d", "C:\\kept.exe", "/f"}).exit_code, 0);
  Machine machine(folder);
  const KeyId run = FindKeyId(machine.store(), Root::kLocalMachine,
                              "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  ASSERT_NE(run, 0);
  const std::string journal_path = program_dir + "/vantlog.log";
  // Started and watching once a probe addition is blocked (see WaitUntilWatching).
  int probe = 0;
  auto start = [&](const std::string& log) {
    auto program = std::make_unique<ChildProcess>(std::vector<std::string>{kBin + "/vantorel"}, env,
                                                  program_dir, log);
    EXPECT_TRUE(WaitUntilWatching(
        [&](const std::string& name) {
          vreg({"add", run_key, "/v", name, "/d", "C:\\windows\\win.ini", "/f"});
        },
        [&] { return ReadAll(journal_path); }, &probe))
        << ReadAll(log);
    return program;
  };
  auto first = start(dir.File("first.log"));

  constexpr int kValues = 1500;
  const std::string data = StringData("C:\\windows\\win.ini");
  const std::string reg = dir.File("burst.reg");
  {
    std::ofstream out(reg, std::ios::binary);
    out << "REGEDIT4\r\n\r\n["
        << "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
        << "]\r\n";
    for (int i = 0; i < kValues; ++i)
      out << "\"Burst" << i << "\"=\"C:\\\\windows\\\\win.ini\"\r\n";
  }
  ASSERT_EQ(vreg({"import", reg}).exit_code, 0);
  auto bursts = [&] {
    int n = 0;
    for (const std::string& name : ValueNames(machine.store(), run))
      n += name.rfind("Burst", 0) == 0;
    return n;
  };
  // Killed once the program has deleted half of them, while it deletes the rest one by one.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (bursts() > kValues / 2 && std::chrono::steady_clock::now() < end) {
  }
  ASSERT_EQ(kill(first->pid(), SIGKILL), 0);
  WaitFor([&] { return !first->Running(); }, kPatienceMs);
  const int left = bursts();
  std::printf("killed with %d of %d values still to delete\n", left, kValues);

  EXPECT_EQ(IntegrityCheck(folder + "/registry.db"), "ok");
  std::vector<RegValue> values;
  ASSERT_TRUE(machine.store().ListValues(run, &values).ok());
  for (const RegValue& value : values) {
    if (value.name.rfind("Burst", 0) != 0) continue;
    EXPECT_EQ(value.type, static_cast<uint32_t>(kRegSz)) << value.name;
    EXPECT_EQ(value.data, data) << value.name;
  }
  EXPECT_TRUE(HasValue(machine.store(), run, "Kept"));
  EXPECT_TRUE(ReadAll(journal_path).ends_with("\r\n")) << "a journal line was torn";

  // The second start compares with the state the first one kept: what is left of the burst came
  // after it, so it is blocked now like any addition, and what was there before stays.
  auto second = start(dir.File("second.log"));
  EXPECT_TRUE(second->Running());
  EXPECT_TRUE(WaitFor([&] { return bursts() == 0; }, kPatienceMs)) << bursts() << " left";
  EXPECT_TRUE(HasValue(machine.store(), run, "Kept"));
  EXPECT_EQ(IntegrityCheck(folder + "/registry.db"), "ok");
}

}  // namespace
}  // namespace vantorel
