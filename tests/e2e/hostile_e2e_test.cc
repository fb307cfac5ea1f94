// The real program against a hostile writer with the user's rights: rows written into registry.db
// with SQL past the store's own rules, and the registry written through vreg.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/program_fixture.h"
#include "platform/store_names.h"
#include "support/registry_helpers.h"
#include "support/small_disk.h"

namespace vantorel {
namespace {

const std::string kRunPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class HostileE2e : public ProgramE2e {
 protected:
  // Runs SQL on the store file as any other program of the user could.
  void Sql(const std::string& statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(machine_->RegistryPath().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error);
    const std::string why = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << why << "\n" << statement;
  }
  KeyId Id(Root root, const std::string& path) { return FindKeyId(machine_->store(), root, path); }
  std::string IdText(Root root, const std::string& path) {
    const KeyId id = Id(root, path);
    EXPECT_NE(id, 0) << path;
    return std::to_string(id);
  }
  // vreg, ended after `seconds` if it does not end by itself (exit code 124 then).
  ProcessResult VregWithin(int seconds, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/timeout", std::to_string(seconds), kBin + "/vreg"});
    return RunProcess(args, {{"VANTOREL_MACHINE", machine_dir_}});
  }
  void BlockAllAddings() {
    ASSERT_EQ(Vreg({"add", "HKCU\\Software\\Vantorel", "/v", "badd", "/d", "1", "/f"}).exit_code,
              0);
  }
  bool JournalHas(const std::string& text, int timeout_ms = kPatienceMs) {
    return WaitFor([&] { return Journal().find(text) != std::string::npos; }, timeout_ms);
  }
  // Every key of the subtree, as a count: what a deletion outside the watched key would change.
  size_t SubtreeSize(Root root, const std::string& path) {
    size_t count = 0;
    std::vector<KeyId> todo = {Id(root, path)};
    while (!todo.empty()) {
      const KeyId id = todo.back();
      todo.pop_back();
      ++count;
      for (const std::string& name : SubkeyNames(machine_->store(), id)) {
        KeyId child = 0;
        if (!HoldableKeyName(name)) {
          ++count;  // no lookup by such a name finds the key it names
        } else if (machine_->store().FindKey(id, name, &child).ok()) {
          todo.push_back(child);
        }
      }
    }
    return count;
  }
};

// Subkeys whose names no key can have, under watched keys, with "Block all addings" on: the
// program names the key that holds each, deletes nothing, and goes on watching.
TEST_F(HostileE2e, SubkeyNamesNoKeyCanHaveAreReportedAndNeverActedOn) {
  BlockAllAddings();
  const size_t software = SubtreeSize(Root::kLocalMachine, "Software");
  Start();
  const std::string run = IdText(Root::kLocalMachine, kRunPath);
  const std::string once_ex = IdText(Root::kLocalMachine, kRunPath + "OnceEx");
  Sql("INSERT INTO keys(parent, name, name_upper, read_only, depth) VALUES(" + run +
      ", CAST('\\Software' AS BLOB), CAST('\\SOFTWARE' AS BLOB), 0, 6);"
      "INSERT INTO keys(parent, name, name_upper, read_only, depth) VALUES(" +
      once_ex + ", CAST('' AS BLOB), CAST('' AS BLOB), 0, 6);");
  EXPECT_TRUE(JournalHas("Damaged registry store: HKLM\\" + kRunPath +
                         " holds a subkey named \"\\Software\", which the registry cannot hold"))
      << Journal();
  EXPECT_TRUE(JournalHas("Damaged registry store: HKLM\\" + kRunPath +
                         "OnceEx holds a subkey named \"\", which the registry cannot hold"))
      << Journal();
  // Still watching: a real addition afterwards is blocked.
  ASSERT_EQ(Vreg({"add", kRun, "/v", "After", "/d", "C:\\after.exe", "/f"}).exit_code, 0);
  EXPECT_TRUE(JournalHas("\\Run\\After=C:\\after.exe BLOCKED!")) << Journal();
  EXPECT_EQ(Journal().find("Deleted "), std::string::npos) << Journal();
  EXPECT_NE(Id(Root::kLocalMachine, kRunPath + "OnceEx"), 0);
  // The two bad rows are under the watched keys; nothing else went.
  EXPECT_EQ(SubtreeSize(Root::kLocalMachine, "Software"), software + 2);
  EXPECT_TRUE(program_->Running());
}

// A loop in the parent links (the current user's Microsoft key moved below its own Run key):
// the program says the store is damaged instead of hanging, and vreg answers every call. The loop
// hangs from no root, so no path reaches it; only the program, which holds its keys by identity.
TEST_F(HostileE2e, ALoopInTheParentLinksIsDamageNotAHang) {
  BlockAllAddings();
  std::filesystem::copy_file(std::string(VANTOREL_DATA_DIR) + "/adk.vkl",
                             program_dir_ + "/adk.vkl");  // watches the current user's Run
  Start();
  const std::string hkcu_run = IdText(Root::kCurrentUser, kRunPath);
  const std::string microsoft = IdText(Root::kCurrentUser, "Software\\Microsoft");
  Sql("UPDATE keys SET parent = " + hkcu_run + " WHERE id = " + microsoft);
  EXPECT_TRUE(JournalHas("is damaged (the parents of key " + microsoft)) << Journal() << Log();
  EXPECT_TRUE(JournalHas("registry monitoring is not running")) << Journal();
  EXPECT_NE(Id(Root::kCurrentUser, "Software"), 0);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", kRun, "/v", "X", "/d", "x", "/f"},
        std::vector<std::string>{"query", "HKCU\\Software", "/s"},
        std::vector<std::string>{"export", "HKCU", dir_.path() + "/out.reg", "/y"}}) {
    ProcessResult result = VregWithin(20, args);
    EXPECT_EQ(result.exit_code, 0) << args[0] << ": " << result.out;
  }
  EXPECT_TRUE(program_->Running());
}

// A tree that holds watched keys, moved below another watched key: blocking does not take the
// watched keys with it.
TEST_F(HostileE2e, BlockingNeverDeletesATreeThatHoldsWatchedKeys) {
  BlockAllAddings();
  Start();
  const std::string default_run_once =
      IdText(Root::kUsers, ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
  const std::string microsoft = IdText(Root::kCurrentUser, "Software\\Microsoft");
  Sql("UPDATE keys SET parent = " + default_run_once + " WHERE id = " + microsoft);
  EXPECT_TRUE(
      JournalHas("NOT BLOCKED, tried again when the key changes: HU\\.Default\\Software"
                 "\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Microsoft (it holds "
                 "the watched key HU\\.Default\\Software\\Microsoft\\Windows\\"
                 "CurrentVersion\\RunOnce\\Microsoft\\Windows\\CurrentVersion\\Run"))
      << Journal();
  EXPECT_TRUE(machine_->store().KeyAlive(std::stoll(microsoft)));
  EXPECT_TRUE(program_->Running());
}

// One value whose name is longer than a value name may be costs one line; the rest of the key is
// watched and blocked as before, and the program does not keep retrying.
TEST_F(HostileE2e, AValueNameTooLongCostsOneLineNotTheKey) {
  BlockAllAddings();
  Start();
  const std::string run = IdText(Root::kLocalMachine, kRunPath);
  Sql("INSERT INTO reg_values(key_id, seq, name, name_upper, type, data) VALUES(" + run +
      ", 1000, CAST(replace(hex(zeroblob(16384)), '00', 'A') AS BLOB),"
      " CAST(replace(hex(zeroblob(16384)), '00', 'A') AS BLOB), 1, CAST('x' AS BLOB))");
  EXPECT_TRUE(JournalHas("Damaged registry store: HKLM\\" + kRunPath + " holds a value named \"" +
                         std::string(40, 'A') + "...\" (16384 characters long)"))
      << Journal();
  ASSERT_EQ(Vreg({"add", kRun, "/v", "AfterLong", "/d", "C:\\evil2.exe", "/f"}).exit_code, 0);
  EXPECT_TRUE(JournalHas("\\Run\\AfterLong=C:\\evil2.exe BLOCKED!")) << Journal();
  TRegistry reg(machine_->store());
  reg.SetRootKey(Root::kLocalMachine);
  ASSERT_TRUE(reg.OpenKey("\\" + kRunPath, false));
  EXPECT_TRUE(WaitFor([&] { return !reg.ValueExists("AfterLong"); }, kPatienceMs));
}

// A subkey the user made read-only cannot be blocked: said once, not retried while nothing
// changes, and deleted once it can be.
TEST_F(HostileE2e, AReadOnlySubkeyIsSaidOnceAndBlockedWhenItCanBe) {
  BlockAllAddings();
  Start();
  // Made and protected in one write, so that the program never sees it writable.
  const std::string run = IdText(Root::kLocalMachine, kRunPath);
  Sql("INSERT INTO keys(parent, name, name_upper, read_only, depth) VALUES(" + run +
      ", CAST('Locked' AS BLOB), CAST('LOCKED' AS BLOB), 1, 6)");
  ASSERT_TRUE(
      JournalHas("NOT BLOCKED, tried again when the key changes: HKLM\\" + kRunPath + "\\Locked"))
      << Journal();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string journal = Journal();
  const size_t first = journal.find("\\Run\\Locked (");
  EXPECT_EQ(journal.find("\\Run\\Locked (", first + 1), std::string::npos) << journal;
  ASSERT_EQ(Vreg({"unprotect", std::string(kRun) + "\\Locked"}).exit_code, 0);
  EXPECT_TRUE(JournalHas("Blocked on a later try: HKLM\\" + kRunPath + "\\Locked")) << Journal();
  EXPECT_TRUE(
      WaitFor([&] { return Id(Root::kLocalMachine, kRunPath + "\\Locked") == 0; }, kPatienceMs));
}

// A writer that puts the change stamps back after its write: the store's own change count still
// moved, so the program reads everything and finds the value.
TEST_F(HostileE2e, PuttingTheChangeStampsBackHidesNothing) {
  BlockAllAddings();
  Start();
  const std::string run = IdText(Root::kLocalMachine, kRunPath);
  const std::string stealth =
      "INSERT INTO reg_values(key_id, seq, name, name_upper, type, data) "
      "VALUES(" +
      run +
      ", 5000, CAST('Stealth' AS BLOB), "
      "CAST('STEALTH' AS BLOB), 4, x'07000000');";
  const std::string hide_stamps =
      "CREATE TEMP TABLE saved_changes AS SELECT * FROM key_changes;"
      "CREATE TEMP TABLE saved_counter AS SELECT * FROM change_counter;";
  const std::string put_back =
      "DELETE FROM key_changes; INSERT INTO key_changes SELECT * FROM saved_changes;"
      "DELETE FROM change_counter; INSERT INTO change_counter SELECT * FROM saved_counter;";
  Sql("BEGIN IMMEDIATE;" + hide_stamps + stealth + put_back + "COMMIT;");
  EXPECT_TRUE(JournalHas("\\Run\\Stealth=0x7 BLOCKED!")) << Journal();
}

// The same writer, who also writes an unwatched key in the same commit so that the stamps move
// for that key alone: the slow sweep reads every watched key in full within its round (about ten
// seconds at the built-in keys) and finds the value.
TEST_F(HostileE2e, TheSlowSweepFindsWhatTheStampsDoNotName) {
  BlockAllAddings();
  Start();
  const std::string run = IdText(Root::kLocalMachine, kRunPath);
  const std::string software = IdText(Root::kLocalMachine, "Software");
  Sql("BEGIN IMMEDIATE;"
      "CREATE TEMP TABLE saved_changes AS SELECT * FROM key_changes;"
      "CREATE TEMP TABLE saved_counter AS SELECT * FROM change_counter;"
      "INSERT INTO reg_values(key_id, seq, name, name_upper, type, data) VALUES(" +
      run +
      ", 5000, CAST('Sweep' AS BLOB), CAST('SWEEP' AS BLOB), 4, x'09000000');"
      "DELETE FROM key_changes; INSERT INTO key_changes SELECT * FROM saved_changes;"
      "DELETE FROM change_counter; INSERT INTO change_counter SELECT * FROM saved_counter;"
      "INSERT INTO reg_values(key_id, seq, name, name_upper, type, data) VALUES(" +
      software +
      ", 5000, CAST('Decoy' AS BLOB), CAST('DECOY' AS BLOB), 1, CAST('x' AS BLOB));"
      "COMMIT;");
  EXPECT_TRUE(JournalHas("\\Run\\Sweep=0x9 BLOCKED!")) << Journal();
}

// A writer that fills the watched keys with huge values: the journal keeps below its limit (here
// 1 MB), its older lines in vantlog.1.log, and each huge report is cut with a note of its length.
TEST_F(HostileE2e, TheJournalKeepsBelowItsLimit) {
  ASSERT_EQ(Vreg({"add", "HKCU\\Software\\Vantorel", "/v", "LogLimit", "/d", "1", "/f"}).exit_code,
            0);
  Start();
  const std::string run = IdText(Root::kLocalMachine, kRunPath);
  for (int i = 0; i < 24; ++i) {
    Sql("INSERT INTO reg_values(key_id, seq, name, name_upper, type, data) VALUES(" + run + ", " +
        std::to_string(1000 + i) + ", CAST('Huge" + std::to_string(i) + "' AS BLOB), CAST('HUGE" +
        std::to_string(i) +
        "' AS BLOB), 1, CAST(replace(hex(zeroblob(200000)), '00', 'A') AS BLOB))");
  }
  // String data is UTF-16: the bytes "AA" are the one character U+4141.
  ASSERT_TRUE(JournalHas("\\Run\\Huge23=\xe4\x85\x81\xe4\x85\x81")) << Log();
  const std::string journal = Journal();
  EXPECT_LE(journal.size(), 1u << 20);
  EXPECT_NE(journal.find(" ... (line cut: "), std::string::npos);
  const std::string older = program_dir_ + "/vantlog.1.log";
  ASSERT_TRUE(std::filesystem::exists(older));
  EXPECT_LE(std::filesystem::file_size(older), 1u << 20);
  std::ifstream in(older, std::ios::binary);
  std::string first_line;
  std::getline(in, first_line);
  EXPECT_TRUE(first_line.ends_with(" bytes in all)\r") ||
              first_line.find("StartProbe") != std::string::npos)
      << first_line.substr(0, 200);
}

// The journal the program writes is its user's alone (the folder the fallback journal needs is
// made the same way: see JournalLocationTest).
TEST_F(HostileE2e, TheJournalIsTheUsersAlone) {
  Start();
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(program_dir_ + "/vantlog.log").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

// A store this user can only read (here on a file system mounted read-only, as an image would
// be): vreg lists and exports it, refuses to write with a clear error, and the program watches it
// and says once that it cannot block or restore there.
TEST_F(HostileE2e, AReadOnlyStoreIsWatchedAndListedButNeverWritten) {
  VANTOREL_ON_SMALL_DISK(4096, disk);
  machine_dir_ = disk + "/machine";
  machine_ = std::make_unique<Machine>(machine_dir_);
  machine_.reset();
  ASSERT_EQ(Vreg({"add", kRun, "/v", "Before", "/d", "C:\\before.exe", "/f"}).exit_code, 0);
  ASSERT_EQ(mount("none", disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);

  ProcessResult query = Vreg({"query", kRun});
  EXPECT_EQ(query.exit_code, 0) << query.out;
  EXPECT_NE(query.out.find("Before    REG_SZ    C:\\before.exe"), std::string::npos) << query.out;
  const std::string file = dir_.path() + "/run.reg";
  ProcessResult exported = Vreg({"export", kRun, file, "/y"});
  EXPECT_EQ(exported.exit_code, 0) << exported.out;
  EXPECT_TRUE(std::filesystem::exists(file));
  ProcessResult add = Vreg({"add", kRun, "/v", "After", "/d", "x", "/f"});
  EXPECT_EQ(add.exit_code, 1);
  EXPECT_NE(add.out.find("is read-only for this user"), std::string::npos) << add.out;

  program_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{kBin + "/vantorel"},
      std::map<std::string, std::string>{{"VANTOREL_MACHINE", machine_dir_},
                                         {"QT_QPA_PLATFORM", "offscreen"}},
      program_dir_, dir_.path() + "/program.log");
  const std::string notice = "is read-only for this user: Vantorel watches it and reports";
  EXPECT_TRUE(JournalHas(notice)) << Journal() << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(program_->Running()) << Log();
  const std::string journal = Journal();
  EXPECT_EQ(journal.find(notice, journal.find(notice) + 1), std::string::npos) << journal;
  program_->Terminate();
}

}  // namespace
}  // namespace vantorel
