/*
 * Opens the store without creating it, runs SQLite's integrity check and joins the rows it returns
 * into one string.
 */
#include "support/posix/store_integrity.h"

#include <sqlite3.h>

namespace vantorel {

std::string IntegrityCheck(const std::string& db_path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    result.clear();
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += values[0] ? values[0] : "NULL";
          return 0;
        },
        &result, nullptr);
  }
  // A failed open can still leave a handle to release; null is harmless here.
  sqlite3_close(db);
  return result;
}

}  // namespace vantorel
