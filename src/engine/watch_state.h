// What the watch had seen when it last ran, kept in a file of the program's own between runs: the
// names, types and data of every watched key's values (a digest for long data), its subkeys, and
// the INI snapshots. At start-up the program compares it with what it finds, so that a change made
// while it was not running is reported instead of taken into the first snapshot unseen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

namespace vantorel {

inline constexpr char kStateFileName[] = "vantstate.dat";

// Data longer than this is kept as its length and a digest.
inline constexpr size_t kStateDataBytes = 1024;

struct SavedValue {
  std::string name;
  uint32_t type = kRegNone;
  std::string data;     // the data itself, when `digest` is false
  bool digest = false;  // long data: only its length and hash are kept
  bool known = true;    // false: only the name is kept (the value went before it was saved)
  uint64_t length = 0;  // of the data, with a digest
  uint64_t hash = 0;    // DataDigest() of the data, with a digest
};

struct SavedKey {
  Root root = Root::kLocalMachine;
  std::string path;  // as the slot's registry object reports it, without a leading backslash
  std::vector<SavedValue> values;
  std::vector<std::string> subkeys;
};

struct SavedIni {
  int32_t size_blocks = 0;
  std::vector<std::string> lines;  // as read, without the empty lines after the last one
};

struct WatchState {
  std::string machine;  // the machine folder's registry store (empty: the running system's)
  std::vector<SavedKey> keys;
  SavedIni win_ini;
  SavedIni system_ini;
};

// 64-bit FNV-1a of `data`: what long data is compared by.
uint64_t DataDigest(std::string_view data);

// The value as the state keeps it: its data, or its length and digest when longer than
// kStateDataBytes.
SavedValue SaveValue(const RegValue& value);
// Whether `value` holds the data `saved` kept (type and data, or length and digest).
bool SameData(const SavedValue& saved, const RegValue& value);

// The state as the file holds it: a header line, then one line per item, every name, path and
// datum as hex digits, so that no byte of a value can break the file's lines; an "end" line last.
std::string SerializeWatchState(const WatchState& state);
// The same text in parts, for a state too large to be held whole: the head (the header and
// machine lines), each key's lines, then the tail (the INI snapshots and the end line). The head,
// the keys in order and the tail, put together, are SerializeWatchState's text.
std::string SerializeWatchStateHead(const std::string& machine);
void AppendSavedKey(const SavedKey& key, std::string* text);
std::string SerializeWatchStateTail(const SavedIni& win_ini, const SavedIni& system_ini);
// Reads what SerializeWatchState wrote. False, with `*error` saying what is wrong (in plain words,
// with the line number), for anything else: another header, a line that cannot be read, a file
// cut short. Never throws.
bool ParseWatchState(std::string_view text, WatchState* state, std::string* error);

// ParseWatchState for a file too large to be held whole, in parts of any size as they are read:
// one key is held at a time, and each goes to `on_key` once its last line has been read. Whether
// the file as a whole reads is known only at Finish, so what `on_key` was given counts only when
// Finish answers true. A line longer than any the program writes is damage, so that a file of
// one endless line is never held whole either.
class WatchStateReader {
 public:
  explicit WatchStateReader(std::function<void(SavedKey&&)> on_key);
  // The next bytes of the file. False once it is known not to read; the rest is then ignored.
  bool Take(std::string_view bytes);
  // After the last part: true when the file read; else error() says what is wrong, as
  // ParseWatchState does.
  bool Finish();
  const std::string& error() const { return error_; }
  const std::string& machine() const { return machine_; }
  const SavedIni& win_ini() const { return win_ini_; }
  const SavedIni& system_ini() const { return system_ini_; }

 private:
  bool Line(std::string_view line);
  bool Fail(const std::string& why);
  void HandOverKey();

  std::function<void(SavedKey&&)> on_key_;
  std::string partial_;  // a line begun in one part and not ended yet
  size_t line_number_ = 0;
  bool header_ = false;
  bool ended_ = false;
  bool failed_ = false;
  std::string error_;
  std::string machine_;
  bool has_key_ = false;
  SavedKey key_;
  SavedIni win_ini_;
  SavedIni system_ini_;
  SavedIni* ini_ = nullptr;
};

}  // namespace vantorel
