// Rows written straight into a machine's registry store, past every rule of the store (any names,
// parents, depths, read-only marks, types and data, loops in the parent links), then the addition
// scan over the built-in keys with "Block all addings" on. Beyond not crashing: nothing outside the
// watched keys is deleted (no key, no value), the watched keys themselves survive, and every pass
// ends within a bound.
//
// Input: a list of operations, each a letter and its bytes (a key is named by its id as one byte,
// 255 the latest key the input inserted):
//   K parent length name read_only depth   insert a key
//   P key parent                           give a key another parent
//   V key length_hi length_lo type length data   insert a value (a name longer than the input is
//                                          filled with 'A' up to the length: long names)
//   N key length name                      rename a key (name and upper-cased name)
//   U key length name                      change only the upper-cased name
//   D key                                  delete the key's row alone (its children stay)
//   R key flag                             set the read-only mark
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "engine/addition_scan.h"
#include "engine/key_table.h"
#include "fuzz/fuzz_support.h"
#include "platform/machine.h"
#include "support/recording_host.h"

namespace vantorel {
namespace {

constexpr auto kPassBound = std::chrono::seconds(5);

// A seeded store, made once; every input starts from a copy of its bytes.
const std::string& TemplateStore() {
  static const std::string bytes = [] {
    const std::string folder = fuzz::ScratchFolder() + "/template";
    { Machine machine(folder); }
    std::ifstream in(folder + "/registry.db", std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }();
  return bytes;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class Writer {
 public:
  explicit Writer(const std::string& path) {
    fuzz::Check(sqlite3_open(path.c_str(), &db_) == SQLITE_OK, "open the store with SQL");
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Writer() { sqlite3_close(db_); }

  // Runs one statement with the parameters bound in order (int64 or blob); failures (a unique
  // index, a constraint) are what a writer meets too, and change nothing.
  int64_t Run(const char* sql, const std::vector<std::variant<int64_t, std::string>>& params) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) return 0;
    for (size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      if (const int64_t* n = std::get_if<int64_t>(&params[i])) {
        sqlite3_bind_int64(stmt, at, *n);
      } else {
        const std::string& b = std::get<std::string>(params[i]);
        sqlite3_bind_blob64(stmt, at, b.empty() ? "" : b.data(), b.size(), SQLITE_TRANSIENT);
      }
    }
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? sqlite3_last_insert_rowid(db_) : 0;
  }

  // Every key: id -> parent (0 for none), and the count of values of each key.
  void Read(std::map<int64_t, int64_t>* parents, std::map<int64_t, int64_t>* values) {
    parents->clear();
    values->clear();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, "SELECT id, coalesce(parent, 0) FROM keys", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      (*parents)[sqlite3_column_int64(stmt, 0)] = sqlite3_column_int64(stmt, 1);
    }
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db_, "SELECT key_id, count(*) FROM reg_values GROUP BY key_id", -1, &stmt,
                       nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      (*values)[sqlite3_column_int64(stmt, 0)] = sqlite3_column_int64(stmt, 1);
    }
    sqlite3_finalize(stmt);
  }

 private:
  sqlite3* db_ = nullptr;
};

// Reads the input's operations.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Bytes(size_t n) {
    n = std::min(n, size_ - at_);
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// True when following the parents of `id` reaches `ancestor` (the key itself counts), within as
// many steps as there are keys, so that a loop ends the walk.
bool Below(const std::map<int64_t, int64_t>& parents, int64_t id, int64_t ancestor) {
  for (size_t steps = 0; steps <= parents.size(); ++steps) {
    if (id == ancestor) return true;
    const auto it = parents.find(id);
    if (it == parents.end() || it->second == 0) return false;
    id = it->second;
  }
  return false;
}

}  // namespace
}  // namespace vantorel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  if (size > 4096) return 0;
  const std::string folder = fuzz::ScratchFolder() + "/machine";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  fuzz::WriteFile(folder + "/registry.db", TemplateStore());

  Machine machine(folder);
  KeyTable table(machine.store());
  table.Build(folder + "/no-control-list.vkl");
  ScanContext ctx;
  RecordingHost host;
  host.block_all_addings = true;
  std::tm now{};
  AdditionPass(table, ctx, host, now);  // the snapshots
  std::vector<int64_t> watched;
  for (int i = 0; i < table.slot_count(); ++i) {
    const KeyId id = table.slot(i).reg->CurrentKeyId();
    if (id != 0) watched.push_back(id);
  }

  Writer writer(machine.RegistryPath());
  int64_t latest = 0;
  Input in(data, size);
  auto key = [&] {
    const uint8_t b = in.Byte();
    return b == 255 ? latest : static_cast<int64_t>(b);
  };
  auto name = [&] { return in.Bytes(in.Byte()); };
  while (in.more()) {
    switch (in.Byte()) {
      case 'K': {
        const int64_t parent = key();
        const std::string n = name();
        const int64_t read_only = in.Byte() & 1;
        const int64_t depth = in.Byte();
        const int64_t id = writer.Run(
            "INSERT INTO keys(parent, name, name_upper, read_only, depth) VALUES(?1, ?2, ?3, ?4, "
            "?5)",
            {parent, n, Upper(n), read_only, depth});
        if (id != 0) latest = id;
        break;
      }
      case 'P': {
        const int64_t id = key();
        writer.Run("UPDATE keys SET parent = ?2 WHERE id = ?1", {id, key()});
        break;
      }
      case 'V': {
        const int64_t id = key();
        size_t length = static_cast<size_t>(in.Byte()) << 8;
        length |= in.Byte();
        length *= 2;  // up to 131070 bytes: past the longest value name
        std::string n = in.Bytes(std::min<size_t>(length, 64));
        n.resize(length, 'A');
        const int64_t type = in.Byte();
        const std::string d = in.Bytes(in.Byte());
        writer.Run(
            "INSERT INTO reg_values(key_id, seq, name, name_upper, type, data) VALUES(?1, "
            "(SELECT coalesce(max(seq), 0) + 1 FROM reg_values WHERE key_id = ?1), ?2, ?3, ?4, ?5)",
            {id, n, Upper(n), type, d});
        break;
      }
      case 'N': {
        const int64_t id = key();
        const std::string n = name();
        writer.Run("UPDATE keys SET name = ?2, name_upper = ?3 WHERE id = ?1", {id, n, Upper(n)});
        break;
      }
      case 'U': {
        const int64_t id = key();
        writer.Run("UPDATE keys SET name_upper = ?2 WHERE id = ?1", {id, name()});
        break;
      }
      case 'D':
        writer.Run("DELETE FROM keys WHERE id = ?1", {key()});
        break;
      case 'R': {
        const int64_t id = key();
        writer.Run("UPDATE keys SET read_only = ?2 WHERE id = ?1", {id, int64_t{in.Byte() & 1}});
        break;
      }
      default:
        break;
    }
  }

  std::map<int64_t, int64_t> parents, values;
  writer.Read(&parents, &values);
  auto outside = [&](int64_t id) {
    for (int64_t w : watched) {
      if (id != w && Below(parents, id, w)) return false;
    }
    return true;
  };
  for (int pass = 0; pass < 3 && machine.store().Damage().ok(); ++pass) {
    const auto start = std::chrono::steady_clock::now();
    AdditionPass(table, ctx, host, now);
    fuzz::Check(std::chrono::steady_clock::now() - start < kPassBound, "a pass took too long");
  }

  std::map<int64_t, int64_t> parents_after, values_after;
  writer.Read(&parents_after, &values_after);
  for (int64_t w : watched) {
    // Unless the writer itself took its row.
    fuzz::Check(parents.count(w) == 0 || parents_after.count(w) != 0,
                "a watched key was deleted: " + std::to_string(w));
  }
  for (const auto& [id, parent] : parents) {
    if (!outside(id)) continue;
    fuzz::Check(parents_after.count(id) != 0,
                "a key outside the watched keys was deleted: " + std::to_string(id));
    const bool watched_key = std::find(watched.begin(), watched.end(), id) != watched.end();
    if (!watched_key) {
      fuzz::Check(values_after[id] == values[id],
                  "values of a key outside the watched keys were deleted: " + std::to_string(id));
    }
  }
  return 0;
}
