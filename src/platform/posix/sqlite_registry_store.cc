// The registry store on SQLite. Layout: table `keys` (one row per key, the five roots with fixed
// ids, AUTOINCREMENT so that an id is never handed out twice) and table `reg_values` (one row per
// value, `seq` giving the creation order within its key). Names are UTF-8 text, stored twice as
// BLOBs: as created, and upper-cased as the registry compares names (UpperName) for lookup and
// subkey order (BLOBs compare bytewise, which is the upper-cased order of the characters). Data is
// a BLOB of the registry's bytes, UTF-16LE for the string types. Every statement is prepared
// once per connection and gets its names and data through bound parameters only.
//
// Durability: WAL with synchronous=NORMAL. A commit is in the WAL file before it returns, so a
// process that crashes (the program, vreg, a test) loses nothing it committed, and a reader only
// ever sees whole transactions. Only an operating-system crash or power loss may drop the last
// commits before the next checkpoint; the database itself stays sound. FULL would fsync every
// single value write, which the scans' restore writes and vreg imports cannot afford.
#include "platform/posix/sqlite_registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/store_names.h"
#include "platform/unicode.h"

namespace vantorel {

namespace {

// 1: keys and values. 2: adds the per-key change stamps. 3: Unicode: names as UTF-8 text compared
// upper-cased over Unicode, string data in UTF-16LE, where 1 and 2 held Windows-1252 bytes and
// folded ASCII only. An older store is brought up to 3 when it is opened.
constexpr int kSchemaVersion = 3;
constexpr int kApplicationId = 0x56524547;  // marks a database as a registry store
constexpr int kDefaultBusyTimeoutMs = 10000;

// The statements of a connection, prepared on first use and kept until it closes.
enum Sql {
  kBeginRead,
  kBeginWrite,
  kCommitTx,
  kRollbackTx,
  kSavepoint,
  kRelease,
  kRollbackTo,
  kDataVersion,
  kKeyDepth,
  kFindChild,
  kInsertKey,
  kAccess,
  kAncestors,
  kListSubkeys,
  kSubtreeReadOnly,
  kDeleteSubtreeValues,
  kDeleteSubtreeKeys,
  kSetReadOnly,
  kListValueNames,
  kListValues,
  kGetValue,
  kUpsertValue,
  kDeleteValue,
  kRenameValue,
  kChangeCounter,
  kKeysChangedSince,
  kSqlCount
};

// Both walks stop at the depth limit, counted by the walk itself: the stored depth and parent
// links are only what some writer put there, and a loop in the parent links (written past this
// program, with SQL) would make an unbounded walk run for ever. A sound chain of ancestors has at
// most kMaxKeyDepth + 1 rows and ends at a root; one that does not is damage (see Impl::Damaged).
#define VANTOREL_SUBTREE                                                    \
  "WITH RECURSIVE sub(id, n) AS (SELECT ?1, 0 UNION ALL "                   \
  "SELECT k.id, sub.n + 1 FROM keys k JOIN sub ON k.parent = sub.id WHERE " \
  "sub.n < 512) "
#define VANTOREL_ANCESTORS                                                              \
  "WITH RECURSIVE up(id, parent, name, read_only, n) AS ("                              \
  "SELECT id, parent, name, read_only, 0 FROM keys WHERE id = ?1 UNION ALL "            \
  "SELECT k.id, k.parent, k.name, k.read_only, up.n + 1 FROM keys k JOIN up ON k.id = " \
  "up.parent WHERE up.n < 512) "

const char* const kSqlText[] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT batch",
    "RELEASE batch",
    "ROLLBACK TO batch",
    "PRAGMA data_version",
    "SELECT depth FROM keys WHERE id = ?1",
    "SELECT id FROM keys WHERE parent = ?1 AND name_upper = ?2",
    "INSERT INTO keys(parent, name, name_upper, read_only, depth) VALUES(?1, ?2, ?3, 0, ?4)",
    VANTOREL_ANCESTORS
    "SELECT count(*), max(read_only), sum(parent IS NULL AND id >= ?2 AND id < ?3) FROM up",
    VANTOREL_ANCESTORS "SELECT id, name, parent IS NULL FROM up ORDER BY n DESC",
    "SELECT c.name FROM keys p LEFT JOIN keys c ON c.parent = p.id WHERE p.id = ?1 "
    "ORDER BY c.name_upper",
    VANTOREL_SUBTREE
    "SELECT count(*) FROM keys WHERE read_only != 0 AND id IN (SELECT id FROM sub)",
    VANTOREL_SUBTREE "DELETE FROM reg_values WHERE key_id IN (SELECT id FROM sub)",
    VANTOREL_SUBTREE "DELETE FROM keys WHERE id IN (SELECT id FROM sub)",
    "UPDATE keys SET read_only = ?2 WHERE id = ?1",
    "SELECT v.name FROM keys k LEFT JOIN reg_values v ON v.key_id = k.id WHERE k.id = ?1 "
    "ORDER BY v.seq",
    "SELECT v.name, v.type, v.data FROM keys k LEFT JOIN reg_values v ON v.key_id = k.id "
    "WHERE k.id = ?1 ORDER BY v.seq",
    "SELECT name, type, data FROM reg_values WHERE key_id = ?1 AND name_upper = ?2",
    "INSERT INTO reg_values(key_id, seq, name, name_upper, type, data) VALUES(?1, "
    "(SELECT coalesce(max(seq), 0) + 1 FROM reg_values WHERE key_id = ?1), ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key_id, name_upper) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM reg_values WHERE key_id = ?1 AND name_upper = ?2",
    "UPDATE reg_values SET name = ?3, name_upper = ?4, "
    "seq = (SELECT max(seq) + 1 FROM reg_values WHERE key_id = ?1) "
    "WHERE key_id = ?1 AND name_upper = ?2",
    "SELECT n FROM change_counter",
    "SELECT key_id FROM key_changes WHERE version > ?1",
};

static_assert(sizeof(kSqlText) / sizeof(kSqlText[0]) == kSqlCount, "one text per statement");
static_assert(kMaxKeyDepth == 512, "the walks above stop at the depth limit");

#undef VANTOREL_SUBTREE
#undef VANTOREL_ANCESTORS

// A key's value names in their order, read from the index alone: the listing after another
// process's commit (which drops this connection's cache) reads a third fewer pages than through
// an index of the order that leads to each row. Stores made before it have `values_in_order`
// (key_id, seq) instead, which a writable open replaces; a store without either still answers.
constexpr const char* kListingIndex =
    "CREATE INDEX IF NOT EXISTS values_listing ON reg_values(key_id, seq, name)";

// Run once when a store is created. Constant text only.
const char* const kSchema[] = {
    "CREATE TABLE keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER,"
    " name BLOB NOT NULL,"
    " name_upper BLOB NOT NULL,"
    " read_only INTEGER NOT NULL DEFAULT 0,"
    " depth INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX keys_by_name ON keys(parent, name_upper)",
    "CREATE TABLE reg_values("
    " id INTEGER PRIMARY KEY,"
    " key_id INTEGER NOT NULL,"
    " seq INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " name_upper BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL)",
    "CREATE UNIQUE INDEX values_by_name ON reg_values(key_id, name_upper)",
    kListingIndex,
};

// The per-key change stamps, kept by the database itself so that no writer (this program, vreg,
// any other process, whatever its version) can change a key without moving its stamp. Every row
// written in `reg_values` or `keys` moves the store-wide counter on by one and records the counter
// for the key whose values changed, for the parent whose list of subkeys changed, and for the key
// itself. Rows of deleted keys stay, so that a reader also learns of a deletion; ids are never
// reused, so they never mislead. Constant text only.
// Plain UPDATE and INSERT: a conflict clause inside a trigger would give way to the one of the
// statement that fired it (the value upsert).
#define VANTOREL_BUMP(key)                                                                    \
  "UPDATE change_counter SET n = n + 1; "                                                     \
  "UPDATE key_changes SET version = (SELECT n FROM change_counter) WHERE key_id = " key       \
  "; "                                                                                        \
  "INSERT INTO key_changes(key_id, version) SELECT " key ", n FROM change_counter WHERE " key \
  " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM key_changes WHERE key_id = " key "); "
const char* const kChangeTracking[] = {
    "CREATE TABLE change_counter(id INTEGER PRIMARY KEY CHECK (id = 1), n INTEGER NOT NULL)",
    "INSERT INTO change_counter(id, n) VALUES(1, 0)",
    "CREATE TABLE key_changes(key_id INTEGER PRIMARY KEY, version INTEGER NOT NULL)",
    "CREATE INDEX key_changes_by_version ON key_changes(version)",
    "CREATE TRIGGER value_added AFTER INSERT ON reg_values BEGIN " VANTOREL_BUMP(
        "NEW.key_id") "END",
    "CREATE TRIGGER value_changed AFTER UPDATE ON reg_values BEGIN " VANTOREL_BUMP("OLD.key_id")
        VANTOREL_BUMP("NEW.key_id") "END",
    "CREATE TRIGGER value_deleted AFTER DELETE ON reg_values BEGIN " VANTOREL_BUMP(
        "OLD.key_id") "END",
    "CREATE TRIGGER key_added AFTER INSERT ON keys BEGIN " VANTOREL_BUMP("NEW.parent")
        VANTOREL_BUMP("NEW.id") "END",
    "CREATE TRIGGER key_changed AFTER UPDATE ON keys BEGIN " VANTOREL_BUMP("OLD.parent")
        VANTOREL_BUMP("NEW.parent") VANTOREL_BUMP("NEW.id") "END",
    "CREATE TRIGGER key_deleted AFTER DELETE ON keys BEGIN " VANTOREL_BUMP("OLD.parent")
        VANTOREL_BUMP("OLD.id") "END",
};
#undef VANTOREL_BUMP

std::string Upper(std::string_view text) { return UpperName(text); }

StoreStatus Fail(StoreCode code, std::string message) { return {code, std::move(message)}; }

// What SQLite says about a failure, for people. A file system without room is named as the
// platform names it ("Disk full"): SQLite says "database or disk is full" for a full WAL, but only
// "disk I/O error" when its shared-memory file cannot grow, which hides the cause.
std::string FailureText(sqlite3* db, int rc) {
  const int primary = rc & 0xff;
  if (db != nullptr &&
      (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)) {
    const int err = sqlite3_system_errno(db);
    if (primary == SQLITE_FULL || err == ENOSPC
#ifdef EDQUOT
        || err == EDQUOT
#endif
    ) {
      return EInOutError::FromErrno(ENOSPC).what();
    }
  }
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

}  // namespace

struct SqliteRegistryStore::Impl {
  sqlite3* db = nullptr;
  std::string path;
  StoreStatus unusable;        // why Open failed; every call then answers this
  mutable StoreStatus damage;  // the first damage a call met; kept for the connection's life
  sqlite3_stmt* stmts[kSqlCount] = {};
  int busy_timeout_ms = kDefaultBusyTimeoutMs;
  int batch_depth = 0;  // 0: no transaction; 1: BEGIN IMMEDIATE; more: savepoints inside it
  uint64_t stamp = 1;
  int64_t data_version = -1;
  bool in_write_op = false;  // a write operation runs (and may be tried once more, see WithRoom)
  bool read_only = false;    // the file can only be read: every write is refused
  mutable bool room_wanted = false;  // a write found no room since the latest MakeRoom

  ~Impl() {
    if (db != nullptr && !sqlite3_get_autocommit(db)) Exec(kRollbackTx, "closing");
    for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
    if (db != nullptr) sqlite3_close_v2(db);
  }

  StoreStatus Error(int rc, std::string_view doing) const {
    int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      std::string waited = busy_timeout_ms % 1000 == 0
                               ? std::to_string(busy_timeout_ms / 1000) + " s"
                               : std::to_string(busy_timeout_ms) + " ms";
      return Fail(StoreCode::kBusy, "The registry store '" + path +
                                        "' is locked by another process; gave up " +
                                        std::string(doing) + " after waiting " + waited);
    }
    std::string what = FailureText(db, rc);
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
      StoreStatus damaged =
          Fail(StoreCode::kDamaged, "The registry store '" + path + "' is damaged (" + what +
                                        ", met " + std::string(doing) + ")");
      if (damage.ok()) damage = damaged;
      return damaged;
    }
    StoreStatus failed = Fail(StoreCode::kIo, "The registry store '" + path + "' failed " +
                                                  std::string(doing) + ": " + what);
    failed.no_room = what == EInOutError::FromErrno(ENOSPC).what();
    if (failed.no_room) room_wanted = true;
    return failed;
  }

  StoreStatus Prepare(Sql which, sqlite3_stmt** out) {
    if (stmts[which] == nullptr) {
      int rc = sqlite3_prepare_v3(db, kSqlText[which], -1, SQLITE_PREPARE_PERSISTENT, &stmts[which],
                                  nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(stmts[which]);
        stmts[which] = nullptr;
        return Error(rc, "preparing a statement");
      }
    }
    *out = stmts[which];
    return StoreStatus::Ok();
  }

  // Runs a statement without parameters or result rows (transaction control).
  StoreStatus Exec(Sql which, std::string_view doing) {
    sqlite3_stmt* stmt = nullptr;
    StoreStatus st = Prepare(which, &stmt);
    if (!st.ok()) return st;
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return Error(rc, doing);
    return StoreStatus::Ok();
  }

  // Transaction levels, shared by the public batches and by each write operation: the outermost
  // level takes the write lock (BEGIN IMMEDIATE, so it never has to upgrade a read lock later),
  // inner levels are savepoints, so a failing operation inside a batch undoes only itself.
  StoreStatus BeginLevel() {
    if (read_only) {
      return Fail(StoreCode::kAccessDenied, "The registry store '" + path +
                                                "' is read-only for this user: nothing can be "
                                                "written to it");
    }
    StoreStatus st = Exec(batch_depth == 0 ? kBeginWrite : kSavepoint, "writing");
    if (st.ok()) ++batch_depth;
    return st;
  }

  StoreStatus CommitLevel() {
    if (batch_depth == 0) return Fail(StoreCode::kIo, "No batch of registry writes is open");
    if (sqlite3_get_autocommit(db)) return LostTransaction();
    if (batch_depth > 1) {
      StoreStatus st = Exec(kRelease, "committing");
      if (!st.ok()) return st;
      --batch_depth;
      return st;
    }
    StoreStatus st = Exec(kCommitTx, "committing");
    if (!st.ok()) {
      if (!sqlite3_get_autocommit(db)) Exec(kRollbackTx, "rolling back");
      batch_depth = 0;
      ++stamp;
      if (st.no_room) MakeRoom();
      return st;
    }
    batch_depth = 0;
    return st;
  }

  void RollbackLevel() {
    if (batch_depth == 0) return;
    if (sqlite3_get_autocommit(db)) {
      batch_depth = 0;
    } else if (batch_depth == 1) {
      Exec(kRollbackTx, "rolling back");
      batch_depth = 0;
    } else {
      Exec(kRollbackTo, "rolling back");
      Exec(kRelease, "committing");
      --batch_depth;
    }
  }

  // SQLite rolled the whole transaction back after an error (a full disk, for instance).
  StoreStatus LostTransaction() {
    batch_depth = 0;
    ++stamp;
    return Fail(StoreCode::kIo,
                "The registry store '" + path + "' rolled back a batch of writes after an error");
  }

  // Runs one write operation outside a batch; when it found no room on the disk, once more after
  // a checkpoint. While other connections keep the store open (the program always does), the WAL
  // only grows until SQLite checkpoints it at its own size limit, which a nearly full disk never
  // lets it reach; once its pages are back in the database, SQLite writes the WAL from its start
  // again, in the space it already has. A batch is the caller's to try again: it was discarded.
  template <typename Op>
  StoreStatus WithRoom(Op op) {
    in_write_op = true;
    StoreStatus st = op();
    if (st.no_room) {
      MakeRoom();
      st = op();
    }
    in_write_op = false;
    return st;
  }
  // After a write that found no room, once its transaction is gone: the WAL's pages go back into
  // the database as far as they can, so that the next write may find room in the WAL's own space.
  void MakeRoom() {
    if (!room_wanted || db == nullptr || !sqlite3_get_autocommit(db)) return;
    room_wanted = false;
    sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  // True when a public write operation should run itself through WithRoom.
  bool WantsRoomRetry() const { return db != nullptr && batch_depth == 0 && !in_write_op; }

  // A key tree that is no tree (a loop in the parent links, a chain of parents that ends nowhere,
  // a name no registry key can have): what a writer did to the file past the store's own rules.
  // Kept like any other damage.
  StoreStatus Damaged(std::string_view what) const {
    StoreStatus damaged = Fail(StoreCode::kDamaged, "The registry store '" + path +
                                                        "' is damaged (" + std::string(what) + ")");
    if (damage.ok()) damage = damaged;
    return damaged;
  }

  // Whether the key may be written: Ok, kNotFound (dead), kAccessDenied (it or a key above it is
  // read-only), kDamaged (its parents do not lead to a root within the depth limit), or the
  // failure of the read.
  StoreStatus Access(KeyId id);

  class Query;
  class WriteScope;
  class ReadScope;
};

// One use of a cached statement: binds, steps, and resets it (dropping its bindings) when done, so
// the statement holds no read snapshot between calls.
class SqliteRegistryStore::Impl::Query {
 public:
  Query(Impl& impl, Sql which) : impl_(impl) { status_ = impl.Prepare(which, &stmt_); }
  ~Query() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool ok() const { return status_.ok(); }
  const StoreStatus& status() const { return status_; }

  Query& Bind(int index, int64_t number) {
    if (ok()) sqlite3_bind_int64(stmt_, index, number);
    return *this;
  }
  // Data is a BLOB. A non-null pointer is passed even for empty data so that it is stored as an
  // empty BLOB, not as NULL.
  Query& Bind(int index, std::string_view bytes) {
    static const char kEmpty = 0;
    if (ok()) {
      sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &kEmpty : bytes.data(), bytes.size(),
                          SQLITE_TRANSIENT);
    }
    return *this;
  }
  // Names are UTF-8 text (checked before they get here), stored as BLOBs like data, so that
  // every name compares bytewise with every other, whichever writer stored it.
  Query& BindName(int index, std::string_view name) { return Bind(index, name); }

  // True for a row; false at the end or on failure (then status() says why).
  bool Next(std::string_view doing) {
    if (!ok()) return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) status_ = impl_.Error(rc, doing);
    return false;
  }
  // Runs a statement that returns no rows.
  StoreStatus Run(std::string_view doing) {
    while (Next(doing)) {
    }
    return status_;
  }

  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Bytes(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) return std::string();
    return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
  }
  // The same bytes into `*bytes`, whose room is used again.
  void BytesInto(int column, std::string* bytes) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) {
      bytes->clear();
    } else {
      bytes->assign(static_cast<const char*>(data), static_cast<size_t>(size));
    }
  }

 private:
  Impl& impl_;
  sqlite3_stmt* stmt_ = nullptr;
  StoreStatus status_;
};

// One write operation: its own transaction outside a batch, a savepoint inside one. Unless
// Commit() succeeds, everything it did is undone when it goes out of scope.
class SqliteRegistryStore::Impl::WriteScope {
 public:
  explicit WriteScope(Impl& impl) : impl_(impl) { status_ = impl.BeginLevel(); }
  ~WriteScope() {
    if (status_.ok() && !done_) impl_.RollbackLevel();
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

  const StoreStatus& status() const { return status_; }
  StoreStatus Commit() {
    done_ = true;
    StoreStatus st = impl_.CommitLevel();
    if (st.ok()) ++impl_.stamp;  // own writes do not move data_version
    return st;
  }

 private:
  Impl& impl_;
  StoreStatus status_;
  bool done_ = false;
};

// Several reads that must see one state of the store (a path looked up component by component).
// Inside a batch the batch's transaction already gives that.
class SqliteRegistryStore::Impl::ReadScope {
 public:
  explicit ReadScope(Impl& impl) : impl_(impl) {
    open_ = impl.batch_depth == 0 && impl.Exec(kBeginRead, "reading").ok();
  }
  ~ReadScope() {
    if (open_) impl_.Exec(kCommitTx, "reading");
  }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  Impl& impl_;
  bool open_ = false;
};

StoreStatus SqliteRegistryStore::Impl::Access(KeyId id) {
  Query q(*this, kAccess);
  const KeyId first_root = RootKeyId(Root::kClassesRoot);
  q.Bind(1, id).Bind(2, first_root).Bind(3, first_root + kRootCount);
  if (!q.Next("checking access to a key")) {
    return q.ok() ? Fail(StoreCode::kIo, "The registry store gave no answer") : q.status();
  }
  if (q.Int(0) == 0) return Fail(StoreCode::kNotFound, "The key no longer exists");
  if (q.Int(2) == 0) {
    return Damaged("the parents of key " + std::to_string(id) +
                   " form a loop or end at a missing key, met checking access to a key");
  }
  if (q.Int(1) != 0) return Fail(StoreCode::kAccessDenied, "The key is read-only");
  return StoreStatus::Ok();
}

namespace {

// Runs constant SQL (schema and pragmas at open); no parameters, rows ignored except the first
// column of the first, which is returned through *first when given.
int ExecConstant(sqlite3* db, const char* sql, std::string* first = nullptr) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  bool seen = false;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (first != nullptr && !seen) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      *first = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    seen = true;
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Brings the names and string data of a store of version 1 or 2 (Windows-1252 bytes, names that
// fold ASCII only) to Unicode, inside the caller's transaction. Names are converted, then given
// their Unicode upper-case forms; two names of one key that were two before but are one name now
// ("\xE9" and "\xC9", e-acute in both cases) must both survive, so the later one gets " (2)"
// (" (3)", ...) added to its name rather than overwriting or hiding the first.
int ConvertToUnicode(sqlite3* db) {
  struct Row {
    int64_t id;
    int64_t owner;
    std::string name;
  };
  auto read_rows = [&](const char* sql, std::vector<Row>* rows) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      rc = SQLITE_OK;
      const void* bytes = sqlite3_column_blob(stmt, 2);
      const int size = sqlite3_column_bytes(stmt, 2);
      rows->push_back({sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1),
                       bytes != nullptr && size > 0
                           ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size))
                           : std::string()});
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  };
  auto rename_rows = [&](const char* sql, std::vector<Row>& rows) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    std::set<std::pair<int64_t, std::string>> taken;
    for (size_t i = 0; rc == SQLITE_OK && i < rows.size(); ++i) {
      std::string name = Cp1252ToUtf8(rows[i].name);
      std::string upper = UpperName(name);
      for (int n = 2; taken.count({rows[i].owner, upper}) != 0; ++n) {
        const std::string renamed = Cp1252ToUtf8(rows[i].name) + " (" + std::to_string(n) + ")";
        name = renamed;
        upper = UpperName(renamed);
      }
      taken.insert({rows[i].owner, upper});
      static const char kEmpty = 0;  // an empty name is an empty BLOB, not NULL
      sqlite3_bind_blob64(stmt, 1, name.empty() ? &kEmpty : name.data(), name.size(),
                          SQLITE_TRANSIENT);
      sqlite3_bind_blob64(stmt, 2, upper.empty() ? &kEmpty : upper.data(), upper.size(),
                          SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 3, rows[i].id);
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return rc;
  };

  // The unique indexes would refuse a name while another one still has its old bytes; they come
  // back once every name is converted.
  int rc = ExecConstant(db, "DROP INDEX keys_by_name");
  if (rc == SQLITE_OK) rc = ExecConstant(db, "DROP INDEX values_by_name");
  std::vector<Row> keys, values;
  if (rc == SQLITE_OK) {
    rc = read_rows("SELECT id, coalesce(parent, 0), name FROM keys ORDER BY id", &keys);
  }
  if (rc == SQLITE_OK) {
    rc = rename_rows("UPDATE keys SET name = ?1, name_upper = ?2 WHERE id = ?3", keys);
  }
  if (rc == SQLITE_OK) {
    rc = read_rows("SELECT id, key_id, name FROM reg_values ORDER BY key_id, seq", &values);
  }
  if (rc == SQLITE_OK) {
    rc = rename_rows("UPDATE reg_values SET name = ?1, name_upper = ?2 WHERE id = ?3", values);
  }

  // String data: Windows-1252 bytes with NUL separators become UTF-16LE with NUL units.
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* update = nullptr;
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db, "SELECT id, data FROM reg_values WHERE type IN (1, 2, 7)", -1,
                            &select, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db, "UPDATE reg_values SET data = ?1 WHERE id = ?2", -1, &update,
                            nullptr);
  }
  std::vector<std::pair<int64_t, std::string>> texts;
  while (rc == SQLITE_OK && (rc = sqlite3_step(select)) == SQLITE_ROW) {
    rc = SQLITE_OK;
    const void* bytes = sqlite3_column_blob(select, 1);
    const int size = sqlite3_column_bytes(select, 1);
    texts.emplace_back(sqlite3_column_int64(select, 0),
                       bytes != nullptr && size > 0
                           ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size))
                           : std::string());
  }
  if (rc == SQLITE_DONE) rc = SQLITE_OK;
  for (size_t i = 0; rc == SQLITE_OK && i < texts.size(); ++i) {
    static const char kEmpty = 0;
    const std::string data = Utf8ToUtf16Le(Cp1252ToUtf8(texts[i].second));
    sqlite3_bind_blob64(update, 1, data.empty() ? &kEmpty : data.data(), data.size(),
                        SQLITE_TRANSIENT);
    sqlite3_bind_int64(update, 2, texts[i].first);
    rc = sqlite3_step(update);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    sqlite3_reset(update);
  }
  sqlite3_finalize(select);
  sqlite3_finalize(update);

  if (rc == SQLITE_OK) rc = ExecConstant(db, kSchema[1]);  // keys_by_name
  if (rc == SQLITE_OK) rc = ExecConstant(db, kSchema[3]);  // values_by_name
  return rc;
}

}  // namespace

SqliteRegistryStore::SqliteRegistryStore() : impl_(std::make_unique<Impl>()) {}
SqliteRegistryStore::~SqliteRegistryStore() = default;

std::unique_ptr<RegistryStore> SqliteRegistryStore::Open(const std::string& path,
                                                         StoreStatus* status) {
  std::unique_ptr<SqliteRegistryStore> store(new SqliteRegistryStore());
  const StoreStatus opened = OpenFile(*store->impl_, path, true);
  if (status != nullptr) *status = opened;
  return store;
}

RegistryStore::Opener SqliteRegistryStore::ConnectionOpener() {
  return [path = impl_->path]() -> std::unique_ptr<RegistryStore> {
    std::unique_ptr<SqliteRegistryStore> store(new SqliteRegistryStore());
    if (!OpenFile(*store->impl_, path, false).ok()) return nullptr;
    return store;
  };
}

StoreStatus SqliteRegistryStore::OpenFile(Impl& impl, const std::string& path, bool may_create) {
  impl.path = path;
  auto fail = [&](StoreCode code, const std::string& why) {
    impl.unusable = Fail(code, "The registry store '" + path + "' cannot be opened: " + why);
    for (sqlite3_stmt*& stmt : impl.stmts) {
      sqlite3_finalize(stmt);
      stmt = nullptr;
    }
    if (impl.db != nullptr) sqlite3_close_v2(impl.db);
    impl.db = nullptr;
    return impl.unusable;
  };
  auto sql_fail = [&](int rc) {
    int primary = rc & 0xff;
    std::string why = FailureText(impl.db, rc);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      return fail(StoreCode::kBusy, "it stayed locked by another process");
    }
    if (primary == SQLITE_CANTOPEN) why += " (missing folder or no access)";
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
      return fail(StoreCode::kDamaged, "it is damaged (" + why + "); the file is kept as it is");
    }
    return fail(StoreCode::kIo, why);
  };

  // A new store is readable by its owner only (SQLite gives its journal files the same mode). An
  // empty file is a database without tables, which is made a store below.
  if (may_create) {
    const int made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0) close(made);
  } else if (struct stat info; stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    return fail(StoreCode::kNotFound, "there is no such file");
  }

  // A file this user may only read (another user's machine folder, a mounted image) is opened for
  // reading: it can be watched and listed, though nothing can be written to it.
  impl.read_only = access(path.c_str(), W_OK) != 0 && errno != ENOENT;
  int rc = sqlite3_open_v2(
      path.c_str(), &impl.db,
      (impl.read_only ? SQLITE_OPEN_READONLY
                      : SQLITE_OPEN_READWRITE | (may_create ? SQLITE_OPEN_CREATE : 0)) |
          SQLITE_OPEN_NOMUTEX,
      nullptr);
  if (rc != SQLITE_OK) return sql_fail(rc);
  if (sqlite3_db_readonly(impl.db, "main") == 1) impl.read_only = true;
  sqlite3_extended_result_codes(impl.db, 1);
  sqlite3_busy_timeout(impl.db, impl.busy_timeout_ms);
  if (impl.read_only && (ExecConstant(impl.db, "PRAGMA user_version") & 0xff) == SQLITE_CANTOPEN) {
    // A file system that holds the store read-only (a mounted image) cannot take the WAL's
    // shared-memory file either; nobody can write the store there, so it is read as a file that
    // never changes.
    sqlite3_close_v2(impl.db);
    impl.db = nullptr;
    std::string uri = "file:";
    for (const char c : path) {
      if (c == '%' || c == '?' || c == '#') {
        static constexpr char kHex[] = "0123456789ABCDEF";
        uri += '%';
        uri += kHex[static_cast<unsigned char>(c) >> 4];
        uri += kHex[c & 0xf];
      } else {
        uri += c;
      }
    }
    uri += "?immutable=1";
    rc = sqlite3_open_v2(uri.c_str(), &impl.db,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return sql_fail(rc);
    sqlite3_extended_result_codes(impl.db, 1);
  }

  // A small page cache: the pages a scan reads are read again only until another process writes,
  // which empties the cache (the store is in WAL mode), and a pass over every watched value reads
  // more pages than the default 2 MB would hold. Each connection (the scans', the state writer's)
  // keeps its cache for good, and the start-up check below fills it.
  rc = ExecConstant(impl.db, "PRAGMA cache_size=-512");
  if (rc != SQLITE_OK) return sql_fail(rc);

  // A store is recognised by its application id. An empty database becomes one; any other
  // database is refused rather than changed.
  auto read_header = [&](int* app_id, int* version, int* objects) {
    std::string text;
    int step = ExecConstant(impl.db, "PRAGMA application_id", &text);
    if (step != SQLITE_OK) return step;
    *app_id = std::atoi(text.c_str());
    step = ExecConstant(impl.db, "PRAGMA user_version", &text);
    if (step != SQLITE_OK) return step;
    *version = std::atoi(text.c_str());
    step = ExecConstant(impl.db, "SELECT count(*) FROM sqlite_master", &text);
    *objects = std::atoi(text.c_str());
    return step;
  };
  int app_id = 0, version = 0, objects = 0;
  if (!may_create || impl.read_only) {
    // Only a registry store is taken, and nothing is written before it is known to be one: a file
    // that is none stays byte for byte as it is.
    rc = read_header(&app_id, &version, &objects);
    if (rc != SQLITE_OK) return sql_fail(rc);
    if (app_id != kApplicationId) {
      return fail(StoreCode::kIo, app_id == 0 && objects == 0
                                      ? "the file holds no registry store (yet)"
                                      : "the file is a database, but not a registry store");
    }
  }
  if (impl.read_only) {
    // Nothing is set up or brought up to date in a file that cannot be written.
    if (version != kSchemaVersion) {
      return fail(StoreCode::kIo,
                  "it is read-only for this user and was made by another version "
                  "of the store (version " +
                      std::to_string(version) + ")");
    }
  } else {
    std::string mode;
    rc = ExecConstant(impl.db, "PRAGMA journal_mode=WAL", &mode);
    if (rc != SQLITE_OK) return sql_fail(rc);
    rc = ExecConstant(impl.db, "PRAGMA synchronous=NORMAL");
    if (rc != SQLITE_OK) return sql_fail(rc);
  }

  rc = read_header(&app_id, &version, &objects);
  if (rc != SQLITE_OK) return sql_fail(rc);
  if (app_id != kApplicationId || version != kSchemaVersion) {
    rc = ExecConstant(impl.db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return sql_fail(rc);
    rc = read_header(&app_id, &version, &objects);  // another process may have created it
    const bool create = rc == SQLITE_OK && app_id == 0 && objects == 0;
    const bool upgrade =
        rc == SQLITE_OK && app_id == kApplicationId && (version == 1 || version == 2);
    if (create || upgrade) {
      if (create) {
        for (const char* statement : kSchema) {
          rc = ExecConstant(impl.db, statement);
          if (rc != SQLITE_OK) break;
        }
      }
      for (const char* statement : kChangeTracking) {
        if (rc != SQLITE_OK || version == 2) break;
        rc = ExecConstant(impl.db, statement);
      }
      if (rc == SQLITE_OK && upgrade) rc = ConvertToUnicode(impl.db);
      sqlite3_stmt* insert = nullptr;
      if (rc == SQLITE_OK && create) {
        rc = sqlite3_prepare_v2(impl.db,
                                "INSERT INTO keys(id, parent, name, name_upper, read_only, depth) "
                                "VALUES(?1, NULL, ?2, ?2, 0, 0)",
                                -1, &insert, nullptr);
      }
      for (int i = 0; rc == SQLITE_OK && create && i < kRootCount; ++i) {
        sqlite3_bind_int64(insert, 1, RootKeyId(static_cast<Root>(i)));
        const char* name = RootFullName(static_cast<Root>(i));
        sqlite3_bind_blob(insert, 2, name, static_cast<int>(strlen(name)), SQLITE_STATIC);
        rc = sqlite3_step(insert);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
      if (rc == SQLITE_OK) {
        rc = ExecConstant(impl.db, "PRAGMA application_id=1448232263");
        static_assert(kApplicationId == 1448232263);
      }
      if (rc == SQLITE_OK) rc = ExecConstant(impl.db, "PRAGMA user_version=3");
      static_assert(kSchemaVersion == 3);
      if (rc == SQLITE_OK) rc = ExecConstant(impl.db, "COMMIT");
      if (rc != SQLITE_OK) {
        std::string why = std::string(create ? "creating its tables failed: "
                                             : "bringing it up to this version failed: ") +
                          FailureText(impl.db, rc);
        ExecConstant(impl.db, "ROLLBACK");
        return fail((rc & 0xff) == SQLITE_BUSY ? StoreCode::kBusy : StoreCode::kIo, why);
      }
    } else {
      ExecConstant(impl.db, "ROLLBACK");
      if (rc != SQLITE_OK) return sql_fail(rc);
      if (app_id == kApplicationId) {
        return fail(StoreCode::kIo, "it was made by another version of the store (version " +
                                        std::to_string(version) + ")");
      }
      return fail(StoreCode::kIo, "the file is a database, but not a registry store");
    }
  }
  if (!impl.read_only) {
    std::string listing;
    rc = ExecConstant(impl.db,
                      "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                      "name = 'values_listing'",
                      &listing);
    // Only speed depends on it: a store that is busy now gets it at a later open.
    if (rc == SQLITE_OK && listing == "0" && ExecConstant(impl.db, kListingIndex) == SQLITE_OK) {
      ExecConstant(impl.db, "DROP INDEX IF EXISTS values_in_order");
    }
  }
  // A store whose pages were overwritten may still have a sound header: every table and index is
  // checked once, so that a damaged file is refused at the start instead of being watched blind.
  std::string check;
  rc = ExecConstant(impl.db, "PRAGMA quick_check(1)", &check);
  if (rc != SQLITE_OK) return sql_fail(rc);
  if (check != "ok") {
    for (char& c : check) {
      if (c == '\n') c = ' ';  // one line in a message box and on standard error
    }
    return fail(StoreCode::kDamaged, "it is damaged (" + check + "); the file is kept as it is");
  }
  return StoreStatus::Ok();
}

StoreStatus SqliteRegistryStore::Damage() { return impl_->damage; }

bool SqliteRegistryStore::ReadOnly() { return impl_->db != nullptr && impl_->read_only; }

std::vector<std::string> SqliteRegistryStore::Files() {
  if (impl_->path.empty()) return {};
  return {impl_->path, impl_->path + "-wal"};
}

StoreStatus SqliteRegistryStore::CheckFile() {
  if (impl_->db == nullptr) return impl_->unusable;
  // SQLite compares the file it has open with the one at its path (one stat).
  int moved = 0;
  if (sqlite3_file_control(impl_->db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK ||
      moved == 0) {
    return StoreStatus::Ok();
  }
  struct stat info;
  if (stat(impl_->path.c_str(), &info) != 0 && errno == ENOENT) {
    return Fail(StoreCode::kNotFound, "The registry store '" + impl_->path + "' was deleted");
  }
  return Fail(StoreCode::kIo,
              "The registry store '" + impl_->path + "' was replaced by another file");
}

StoreStatus SqliteRegistryStore::Reopen() {
  auto fresh = std::make_unique<Impl>();
  fresh->busy_timeout_ms = impl_->busy_timeout_ms;
  // Whatever a caller kept with the old stamp is stale now.
  fresh->stamp = impl_->stamp + 1;
  const std::string path = impl_->path;
  // The old file is closed first. Its WAL carries the path's name, and SQLite leaves it behind
  // when the file it belongs to was deleted or replaced; the next store opened at that name would
  // take its pages for its own. So the old pages go back into the old file and the WAL is emptied
  // before the connection closes.
  if (impl_->db != nullptr) {
    if (!sqlite3_get_autocommit(impl_->db)) impl_->Exec(kRollbackTx, "rolling back");
    impl_->batch_depth = 0;
    ExecConstant(impl_->db, "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  impl_.reset();
  impl_ = std::move(fresh);
  return OpenFile(*impl_, path, false);
}

void SqliteRegistryStore::SetBusyTimeout(int milliseconds) {
  impl_->busy_timeout_ms = milliseconds;
  if (impl_->db != nullptr) sqlite3_busy_timeout(impl_->db, milliseconds);
}

StoreStatus SqliteRegistryStore::FindKey(KeyId parent, std::string_view path, KeyId* id) {
  if (impl_->db == nullptr) return impl_->unusable;
  std::vector<std::string_view> parts = SplitKeyPath(path);
  StoreStatus st = CheckKeyNames(parts);
  if (!st.ok()) return st;
  Impl::ReadScope read(*impl_);
  KeyId current = parent;
  if (parts.empty()) {
    if (!KeyAlive(parent)) return Fail(StoreCode::kNotFound, "The key no longer exists");
  }
  for (std::string_view part : parts) {
    Impl::Query q(*impl_, kFindChild);
    q.Bind(1, current).BindName(2, Upper(part));
    if (!q.Next("looking up a key")) {
      if (!q.ok()) return q.status();
      return Fail(StoreCode::kNotFound, "The key '" + ShownName(part) + "' does not exist");
    }
    current = q.Int(0);
  }
  *id = current;
  return StoreStatus::Ok();
}

StoreStatus SqliteRegistryStore::CreateKey(KeyId parent, std::string_view path, KeyId* id,
                                           bool* created) {
  if (impl_->WantsRoomRetry()) {
    return impl_->WithRoom([&] { return CreateKey(parent, path, id, created); });
  }
  if (created != nullptr) *created = false;
  if (impl_->db == nullptr) return impl_->unusable;
  std::vector<std::string_view> parts = SplitKeyPath(path);
  StoreStatus st = CheckKeyNames(parts);
  if (!st.ok()) return st;

  // Most calls open a key that is there already: answer those without taking the write lock.
  KeyId found = 0;
  if (FindKey(parent, path, &found).ok()) {
    st = impl_->Access(found);
    if (st.code == StoreCode::kAccessDenied) {
      return Fail(StoreCode::kAccessDenied, "The key '" + ShownName(path) + "' is read-only");
    }
    if (st.code == StoreCode::kDamaged) return st;
    if (!st.ok()) return st;
    *id = found;
    return StoreStatus::Ok();
  }

  Impl::WriteScope write(*impl_);
  if (!write.status().ok()) return write.status();
  int64_t depth = 0;
  {
    Impl::Query q(*impl_, kKeyDepth);
    q.Bind(1, parent);
    if (!q.Next("looking up a key")) {
      return q.ok() ? Fail(StoreCode::kNotFound, "The key no longer exists") : q.status();
    }
    depth = q.Int(0);
  }
  KeyId current = parent;
  size_t existing = 0;
  for (; existing < parts.size(); ++existing) {
    Impl::Query q(*impl_, kFindChild);
    q.Bind(1, current).BindName(2, Upper(parts[existing]));
    if (!q.Next("looking up a key")) {
      if (!q.ok()) return q.status();
      break;
    }
    current = q.Int(0);
    ++depth;
  }
  st = impl_->Access(current);
  if (st.code == StoreCode::kDamaged) return st;
  if (!st.ok()) {
    std::string shown;
    for (size_t i = 0; i < existing; ++i) shown += (i ? "\\" : "") + std::string(parts[i]);
    return Fail(StoreCode::kAccessDenied, shown.empty()
                                              ? std::string("The key is read-only")
                                              : "The key '" + ShownName(shown) + "' is read-only");
  }
  if (depth + static_cast<int64_t>(parts.size() - existing) > static_cast<int64_t>(kMaxKeyDepth)) {
    return CheckKeyDepth(path, depth + parts.size() - existing);
  }
  for (size_t i = existing; i < parts.size(); ++i) {
    Impl::Query q(*impl_, kInsertKey);
    q.Bind(1, current).BindName(2, parts[i]).BindName(3, Upper(parts[i])).Bind(4, ++depth);
    st = q.Run("creating a key");
    if (!st.ok()) return st;
    current = sqlite3_last_insert_rowid(impl_->db);
  }
  st = write.Commit();
  if (!st.ok()) return st;
  if (created != nullptr) *created = existing < parts.size();
  *id = current;
  return st;
}

StoreStatus SqliteRegistryStore::DeleteKey(KeyId id) {
  if (impl_->WantsRoomRetry()) return impl_->WithRoom([&] { return DeleteKey(id); });
  if (impl_->db == nullptr) return impl_->unusable;
  if (id >= RootKeyId(Root::kClassesRoot) && id < RootKeyId(Root::kClassesRoot) + kRootCount) {
    return Fail(StoreCode::kAccessDenied, "A root key cannot be deleted");
  }
  Impl::WriteScope write(*impl_);
  if (!write.status().ok()) return write.status();
  // A key whose parents are damaged is not deleted: what its subtree holds cannot be told.
  StoreStatus access = impl_->Access(id);
  if (!access.ok()) return access;
  // A read-only key must not vanish with its parent: the whole delete is refused instead.
  {
    Impl::Query q(*impl_, kSubtreeReadOnly);
    q.Bind(1, id);
    if (!q.Next("deleting a key")) return q.status();
    if (q.Int(0) > 0) {
      return Fail(StoreCode::kAccessDenied, "The key holds a read-only key and cannot be deleted");
    }
  }
  {
    Impl::Query q(*impl_, kDeleteSubtreeValues);
    StoreStatus st = q.Bind(1, id).Run("deleting a key");
    if (!st.ok()) return st;
  }
  {
    Impl::Query q(*impl_, kDeleteSubtreeKeys);
    StoreStatus st = q.Bind(1, id).Run("deleting a key");
    if (!st.ok()) return st;
  }
  return write.Commit();
}

bool SqliteRegistryStore::KeyAlive(KeyId id) {
  if (impl_->db == nullptr) return false;
  Impl::Query q(*impl_, kKeyDepth);
  q.Bind(1, id);
  return q.Next("looking up a key");
}

StoreStatus SqliteRegistryStore::KeyPath(KeyId id, Root* root, std::string* path) {
  path->clear();
  if (impl_->db == nullptr) return impl_->unusable;
  Impl::Query q(*impl_, kAncestors);
  q.Bind(1, id);
  bool first = true;
  while (q.Next("reading a key path")) {
    if (first) {
      const int64_t root_index = q.Int(0) - RootKeyId(Root::kClassesRoot);
      if (q.Int(2) == 0 || root_index < 0 || root_index >= kRootCount) {
        path->clear();
        return impl_->Damaged("the parents of key " + std::to_string(id) +
                              " do not lead to a root key, met reading a key path");
      }
      *root = static_cast<Root>(root_index);
      first = false;
      continue;
    }
    if (!path->empty()) path->push_back('\\');
    path->append(q.Bytes(1));
  }
  if (!q.ok()) return q.status();
  if (first) return Fail(StoreCode::kNotFound, "The key no longer exists");
  return StoreStatus::Ok();
}

// The names a listing statement gives for a key. Its rows carry a NULL name where the key exists
// but has no entries, so a key that gives no row at all is dead.
StoreStatus SqliteRegistryStore::ListNames(int which, const char* doing, KeyId id,
                                           std::vector<std::string>* names) {
  names->clear();
  if (impl_->db == nullptr) return impl_->unusable;
  Impl::Query q(*impl_, static_cast<Sql>(which));
  q.Bind(1, id);
  bool alive = false;
  while (q.Next(doing)) {
    alive = true;
    if (!q.IsNull(0)) names->push_back(q.Bytes(0));
  }
  if (!q.ok()) {
    names->clear();
    return q.status();
  }
  if (!alive) return Fail(StoreCode::kNotFound, "The key no longer exists");
  // A listing mostly becomes a scan's snapshot of the key, held until the key changes: without
  // the room it grew into (up to as much again: 1,200 names held room for 2,048).
  names->shrink_to_fit();
  return StoreStatus::Ok();
}

StoreStatus SqliteRegistryStore::ListSubkeys(KeyId id, std::vector<std::string>* names) {
  return ListNames(kListSubkeys, "listing subkeys", id, names);
}

StoreStatus SqliteRegistryStore::SetReadOnly(KeyId id, bool read_only) {
  if (impl_->WantsRoomRetry()) return impl_->WithRoom([&] { return SetReadOnly(id, read_only); });
  if (impl_->db == nullptr) return impl_->unusable;
  Impl::WriteScope write(*impl_);
  if (!write.status().ok()) return write.status();
  if (!KeyAlive(id)) return Fail(StoreCode::kNotFound, "The key no longer exists");
  Impl::Query q(*impl_, kSetReadOnly);
  StoreStatus st = q.Bind(1, id).Bind(2, read_only ? 1 : 0).Run("marking a key read-only");
  if (!st.ok()) return st;
  return write.Commit();
}

bool SqliteRegistryStore::IsWritable(KeyId id) {
  if (impl_->db == nullptr) return false;
  return impl_->Access(id).ok();
}

StoreStatus SqliteRegistryStore::ListValueNames(KeyId id, std::vector<std::string>* names) {
  return ListNames(kListValueNames, "listing values", id, names);
}

StoreStatus SqliteRegistryStore::ListValues(KeyId id, std::vector<RegValue>* values) {
  if (impl_->db == nullptr) {
    values->clear();
    return impl_->unusable;
  }
  // The values already in the list are written over, so that a list used for key after key keeps
  // the room of its names and data instead of making it anew for every value.
  size_t count = 0;
  Impl::Query q(*impl_, kListValues);
  q.Bind(1, id);
  bool alive = false;
  while (q.Next("listing values")) {
    alive = true;
    if (q.IsNull(0)) continue;
    if (count == values->size()) values->emplace_back();
    RegValue& value = (*values)[count++];
    q.BytesInto(0, &value.name);
    value.type = static_cast<uint32_t>(q.Int(1));
    q.BytesInto(2, &value.data);
  }
  values->resize(count);
  if (!q.ok()) {
    values->clear();
    return q.status();
  }
  if (!alive) return Fail(StoreCode::kNotFound, "The key no longer exists");
  return StoreStatus::Ok();
}

StoreStatus SqliteRegistryStore::GetValue(KeyId id, std::string_view name, RegValue* value) {
  if (impl_->db == nullptr) return impl_->unusable;
  StoreStatus st = CheckValueName(name);
  if (!st.ok()) return st;
  Impl::Query q(*impl_, kGetValue);
  q.Bind(1, id).BindName(2, Upper(name));
  if (!q.Next("reading a value")) {
    if (!q.ok()) return q.status();
    if (!KeyAlive(id)) return Fail(StoreCode::kNotFound, "The key no longer exists");
    return Fail(StoreCode::kNotFound, "The value '" + ShownName(name) + "' does not exist");
  }
  value->name = q.Bytes(0);
  value->type = static_cast<uint32_t>(q.Int(1));
  value->data = q.Bytes(2);
  return StoreStatus::Ok();
}

// Checks that a write to the key may go ahead; used inside the write's transaction.
static StoreStatus CheckWritable(SqliteRegistryStore& store, KeyId id) {
  if (store.IsWritable(id)) return StoreStatus::Ok();
  if (!store.KeyAlive(id)) return Fail(StoreCode::kNotFound, "The key no longer exists");
  Root root = Root::kClassesRoot;
  std::string path;
  const StoreStatus where = store.KeyPath(id, &root, &path);
  if (where.code == StoreCode::kDamaged) return where;
  std::string shown = std::string(RootFullName(root)) + (path.empty() ? "" : "\\") + path;
  return Fail(StoreCode::kAccessDenied, "The key '" + ShownName(shown) + "' is read-only");
}

StoreStatus SqliteRegistryStore::SetValue(KeyId id, std::string_view name, uint32_t type,
                                          std::string_view data) {
  if (impl_->WantsRoomRetry()) {
    return impl_->WithRoom([&] { return SetValue(id, name, type, data); });
  }
  if (impl_->db == nullptr) return impl_->unusable;
  StoreStatus st = CheckValueName(name);
  if (!st.ok()) return st;
  Impl::WriteScope write(*impl_);
  if (!write.status().ok()) return write.status();
  st = CheckWritable(*this, id);
  if (!st.ok()) return st;
  Impl::Query q(*impl_, kUpsertValue);
  q.Bind(1, id)
      .BindName(2, name)
      .BindName(3, Upper(name))
      .Bind(4, static_cast<int64_t>(type))
      .Bind(5, data);
  st = q.Run("writing a value");
  if (!st.ok()) return st;
  return write.Commit();
}

StoreStatus SqliteRegistryStore::DeleteValue(KeyId id, std::string_view name) {
  if (impl_->WantsRoomRetry()) return impl_->WithRoom([&] { return DeleteValue(id, name); });
  if (impl_->db == nullptr) return impl_->unusable;
  StoreStatus st = CheckValueName(name);
  if (!st.ok()) return st;
  Impl::WriteScope write(*impl_);
  if (!write.status().ok()) return write.status();
  st = CheckWritable(*this, id);
  if (!st.ok()) return st;
  Impl::Query q(*impl_, kDeleteValue);
  st = q.Bind(1, id).BindName(2, Upper(name)).Run("deleting a value");
  if (!st.ok()) return st;
  if (sqlite3_changes(impl_->db) == 0) {
    return Fail(StoreCode::kNotFound, "The value '" + ShownName(name) + "' does not exist");
  }
  return write.Commit();
}

StoreStatus SqliteRegistryStore::RenameValue(KeyId id, std::string_view old_name,
                                             std::string_view new_name) {
  if (impl_->WantsRoomRetry()) {
    return impl_->WithRoom([&] { return RenameValue(id, old_name, new_name); });
  }
  if (impl_->db == nullptr) return impl_->unusable;
  StoreStatus st = CheckValueName(old_name);
  if (st.ok()) st = CheckValueName(new_name);
  if (!st.ok()) return st;
  Impl::WriteScope write(*impl_);
  if (!write.status().ok()) return write.status();
  st = CheckWritable(*this, id);
  if (!st.ok()) return st;
  std::string old_upper = Upper(old_name);
  std::string new_upper = Upper(new_name);
  if (old_upper != new_upper) {
    Impl::Query q(*impl_, kGetValue);
    q.Bind(1, id).BindName(2, new_upper);
    if (q.Next("renaming a value")) {
      return Fail(StoreCode::kExists, "A value named '" + ShownName(new_name) + "' already exists");
    }
    if (!q.ok()) return q.status();
  }
  Impl::Query q(*impl_, kRenameValue);
  st = q.Bind(1, id)
           .BindName(2, old_upper)
           .BindName(3, new_name)
           .BindName(4, new_upper)
           .Run("renaming a value");
  if (!st.ok()) return st;
  if (sqlite3_changes(impl_->db) == 0) {
    return Fail(StoreCode::kNotFound, "The value '" + ShownName(old_name) + "' does not exist");
  }
  return write.Commit();
}

StoreStatus SqliteRegistryStore::Begin() {
  if (impl_->db == nullptr) return impl_->unusable;
  return impl_->BeginLevel();
}

StoreStatus SqliteRegistryStore::Commit() {
  if (impl_->db == nullptr) return impl_->unusable;
  return impl_->CommitLevel();
}

void SqliteRegistryStore::Rollback() {
  if (impl_->db == nullptr || impl_->batch_depth == 0) return;
  impl_->RollbackLevel();
  impl_->MakeRoom();
  ++impl_->stamp;  // what this connection wrote in the batch is gone again
}

uint64_t SqliteRegistryStore::ChangeStamp() {
  if (impl_->db == nullptr) return ++impl_->stamp;  // cannot tell: callers must read afresh
  Impl::Query q(*impl_, kDataVersion);
  if (q.Next("reading the change stamp")) {
    int64_t version = q.Int(0);
    if (version != impl_->data_version) {
      // The first look counts as a change too: the caller has seen nothing yet.
      impl_->data_version = version;
      ++impl_->stamp;
    }
  } else {
    ++impl_->stamp;  // cannot tell: say something changed, so that callers read afresh
  }
  return impl_->stamp;
}

StoreStatus SqliteRegistryStore::KeysChangedSince(uint64_t since, uint64_t* counter,
                                                  std::vector<KeyId>* keys) {
  if (keys != nullptr) keys->clear();
  if (impl_->db == nullptr) return impl_->unusable;
  // One read transaction, so that the list holds every change up to the counter it comes with.
  Impl::ReadScope read(*impl_);
  {
    Impl::Query q(*impl_, kChangeCounter);
    if (!q.Next("reading the change stamps")) {
      return q.ok() ? Fail(StoreCode::kIo, "The registry store has no change counter") : q.status();
    }
    *counter = static_cast<uint64_t>(q.Int(0));
  }
  if (keys == nullptr || since >= *counter) return StoreStatus::Ok();
  Impl::Query q(*impl_, kKeysChangedSince);
  q.Bind(1, static_cast<int64_t>(since));
  while (q.Next("reading the change stamps")) keys->push_back(q.Int(0));
  if (!q.ok()) {
    keys->clear();
    return q.status();
  }
  return StoreStatus::Ok();
}

}  // namespace vantorel
