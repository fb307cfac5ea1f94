// The saved watch state and its file format.
#include "engine/watch_state.h"

#include <charconv>
#include <optional>

#include "registry/registry.h"

namespace vantorel {
namespace {

// Turns a watch state into lines of text and back. SaveValue decides whether a value keeps its
// data or a digest, and SameData compares by the same choice. Writing goes from the head through
// AppendSavedKey for each key to the tail. Reading goes through WatchStateReader: Take cuts the
// bytes into lines, Line adds them to the key or INI snapshot in progress, and HandOverKey passes
// a finished key on. Finish must follow the last Take, since it releases the last key and decides
// whether the file counts.
constexpr char kHeader[] = "Vantorel watch state 1";

// Two digits for each byte, high half first: "Run" becomes "=52756e". The unsigned loop variable
// keeps bytes from 0x80 up from giving a negative index.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2 + 1);
  text += '=';  // so that an empty text is a field of its own
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

// The value of each hex digit the file uses, -1 for any other byte.
struct HexDigits {
  int8_t of[256];
  constexpr HexDigits() : of() {
    // Everything starts as -1 and only 0-9 and a-f are overwritten, so a capital A to F is
    // refused: Hex writes small letters.
    for (int c = 0; c < 256; ++c) of[c] = -1;
    for (int c = '0'; c <= '9'; ++c) of[c] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) of[c] = static_cast<int8_t>(c - 'a' + 10);
  }
};
constexpr HexDigits kHexDigits;

// The bytes of a field written by Hex, into `*bytes` (whose room is used again); false when the
// field is not one.
bool Unhex(std::string_view text, std::string* bytes) {
  // The sign and whole pairs make an odd length: "=4a" has 3 characters and gives 3 / 2 = 1 byte,
  // 4 * 16 + 10 = 74.
  if (text.empty() || text[0] != '=' || text.size() % 2 != 1) return false;
  bytes->resize(text.size() / 2);
  char* out = bytes->data();
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data()) + 1;
  const size_t count = text.size() / 2;
  for (size_t i = 0; i < count; ++i) {
    const int high = kHexDigits.of[in[2 * i]];
    const int low = kHexDigits.of[in[2 * i + 1]];
    // -1 has all its bits set, so the OR is negative when either digit is bad. Bytes decoded so
    // far stay in `*bytes`, so the caller must drop them on false.
    if ((high | low) < 0) return false;
    out[i] = static_cast<char>(high * 16 + low);
  }
  return true;
}

std::optional<std::string> Unhex(std::string_view text) {
  std::string bytes;
  if (!Unhex(text, &bytes)) return std::nullopt;
  return bytes;
}

// The whole text must be one number in range: "12x", an empty text and "4294967296" for a uint32_t
// all give nothing.
template <typename T>
std::optional<T> Number(std::string_view text, int base = 10) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A line's fields, split at each space. No line of the file has more than kMaxFields: one that
// does is counted as having kMaxFields + 1, which no kind of line has.
constexpr size_t kMaxFields = 5;
struct LineFields {
  std::string_view field[kMaxFields];
  size_t count = 0;
  size_t size() const { return count; }
  std::string_view operator[](size_t i) const { return field[i]; }
};

// An empty line gives one empty field, so field 0 can be read without a check.
LineFields Fields(std::string_view line) {
  LineFields fields;
  size_t start = 0;
  while (true) {
    const size_t end = line.find(' ', start);
    // Tested before the store, so a sixth field raises the count to 6 without being written past
    // the array's end.
    if (fields.count == kMaxFields) {
      ++fields.count;  // one more than any line has
      break;
    }
    fields.field[fields.count++] =
        line.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

void AppendIni(std::string& text, const char* which, const SavedIni& ini) {
  text += std::string("ini ") + which + " " + std::to_string(ini.size_blocks) + "\n";
  for (const std::string& line : ini.lines) text += "l " + Hex(line) + "\n";
}

}  // namespace

// Hashes saved in one run are compared in a later one, so another constant, or multiplying before
// the XOR, would make unchanged long data look changed. The multiplication wraps modulo 2^64.
uint64_t DataDigest(std::string_view data) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : data) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The limit itself still counts as short: 1024 bytes are kept whole, 1025 become a length and a
// hash with `data` left empty.
SavedValue SaveValue(const RegValue& value) {
  SavedValue saved;
  saved.name = value.name;
  saved.type = value.type;
  if (value.data.size() > kStateDataBytes) {
    saved.digest = true;
    saved.length = value.data.size();
    saved.hash = DataDigest(value.data);
  } else {
    saved.data = value.data;
  }
  return saved;
}

// A value saved by name alone matches nothing. The length is compared first, so the hash is worked
// out only for data of equal length.
bool SameData(const SavedValue& saved, const RegValue& value) {
  if (!saved.known || saved.type != value.type) return false;
  if (!saved.digest) return saved.data == value.data;
  return saved.length == value.data.size() && saved.hash == DataDigest(value.data);
}

std::string SerializeWatchStateHead(const std::string& machine) {
  return std::string(kHeader) + "\n" + "machine " + Hex(machine) + "\n";
}

// A value takes one of three forms: "n" for a name alone, "d" for type, length and hash, "v" for
// type and data. These lines name no key, so they must directly follow their own "key" line.
void AppendSavedKey(const SavedKey& key, std::string* text) {
  *text += std::string("key ") + RootAbbreviation(key.root) + " " + Hex(key.path) + "\n";
  for (const SavedValue& value : key.values) {
    if (!value.known) {
      *text += "n " + Hex(value.name) + "\n";
    } else if (value.digest) {
      // A 64-bit hash takes at most 16 hex digits; the 17th place is for the closing zero, which
      // to_chars does not write.
      char hash[17];
      std::to_chars(hash, hash + 16, value.hash, 16).ptr[0] = '\0';
      *text += "d " + Hex(value.name) + " " + std::to_string(value.type) + " " +
               std::to_string(value.length) + " " + hash + "\n";
    } else {
      *text +=
          "v " + Hex(value.name) + " " + std::to_string(value.type) + " " + Hex(value.data) + "\n";
    }
  }
  for (const std::string& subkey : key.subkeys) *text += "s " + Hex(subkey) + "\n";
}

// The "end" line must stay last: Line refuses a line after it, and Finish refuses a file without
// it.
std::string SerializeWatchStateTail(const SavedIni& win_ini, const SavedIni& system_ini) {
  std::string text;
  AppendIni(text, "win", win_ini);
  AppendIni(text, "system", system_ini);
  text += "end\n";
  return text;
}

std::string SerializeWatchState(const WatchState& state) {
  std::string text = SerializeWatchStateHead(state.machine);
  for (const SavedKey& key : state.keys) AppendSavedKey(key, &text);
  text += SerializeWatchStateTail(state.win_ini, state.system_ini);
  return text;
}

// Far longer than any line the program writes: a value name of 16,383 UTF-16 units, 3 bytes each
// in UTF-8, is 98,299 hex digits; a key path about twice that; data is at most kStateDataBytes.
constexpr size_t kLongestLine = 1 << 20;

WatchStateReader::WatchStateReader(std::function<void(SavedKey&&)> on_key)
    : on_key_(std::move(on_key)) {}

// The first failure is final: once `failed_` is set, Take and Finish return before they could
// replace the message.
bool WatchStateReader::Fail(const std::string& why) {
  error_ = "line " + std::to_string(line_number_) + ": " + why;
  failed_ = true;
  return false;
}

// The moved-from key is replaced by a fresh one, so no value or subkey carries over into the next.
void WatchStateReader::HandOverKey() {
  if (!has_key_) return;
  has_key_ = false;
  on_key_(std::move(key_));
  key_ = SavedKey();
}

// A part may end anywhere: "en" waits in `partial_` until the next part brings "d" and the line
// end, and is then read as "end".
bool WatchStateReader::Take(std::string_view bytes) {
  if (failed_) return false;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      // Checked before the append, so `partial_` cannot grow past the limit while no line end
      // comes.
      if (partial_.size() + bytes.size() > kLongestLine) {
        ++line_number_;
        return Fail("a line too long");
      }
      partial_.append(bytes);
      return true;
    }
    bool read = false;
    if (partial_.empty()) {
      read = Line(bytes.substr(0, end));
    } else {
      partial_.append(bytes.substr(0, end));
      read = Line(partial_);
      partial_.clear();
    }
    if (!read) return false;
    bytes.remove_prefix(end + 1);
  }
  return true;
}

// The number of fields is part of each kind: a "v" line with three or five fields falls through to
// the last branch and fails.
bool WatchStateReader::Line(std::string_view line) {
  ++line_number_;
  if (line.size() > kLongestLine) return Fail("a line too long");
  if (ended_) return Fail("more after the end");
  if (!header_) {
    if (line != kHeader) return Fail("not a watch state of this program");
    header_ = true;
    return true;
  }
  const LineFields f = Fields(line);
  const std::string_view kind = f[0];
  if (kind == "end" && f.size() == 1) {
    ended_ = true;
  } else if (kind == "machine" && f.size() == 2) {
    const std::optional<std::string> machine = Unhex(f[1]);
    if (!machine) return Fail("the machine cannot be read");
    machine_ = *machine;
  } else if (kind == "key" && f.size() == 3) {
    const std::optional<Root> root = RootFromAbbreviation(f[1]);
    const std::optional<std::string> path = Unhex(f[2]);
    if (!root || !path) return Fail("a key cannot be read");
    // The key before goes out only once the new line has proved readable, and before its fields
    // are overwritten.
    HandOverKey();
    key_.root = *root;
    key_.path = *path;
    has_key_ = true;
    // An "l" line now fails until an "ini" line has picked a snapshot again.
    ini_ = nullptr;
  } else if (kind == "v" && f.size() == 4) {
    // Read straight into the key's list: no copy of the name or the data on the way.
    if (!has_key_) return Fail("a value cannot be read");
    SavedValue& value = key_.values.emplace_back();
    const std::optional<uint32_t> type = Number<uint32_t>(f[2]);
    if (!Unhex(f[1], &value.name) || !type || !Unhex(f[3], &value.data)) {
      key_.values.pop_back();
      return Fail("a value cannot be read");
    }
    value.type = *type;
  } else if (kind == "d" && f.size() == 5) {
    if (!has_key_) return Fail("a value cannot be read");
    SavedValue& value = key_.values.emplace_back();
    const std::optional<uint32_t> type = Number<uint32_t>(f[2]);
    const std::optional<uint64_t> length = Number<uint64_t>(f[3]);
    // The hash is read in base 16, as AppendSavedKey writes it; type and length are decimal.
    const std::optional<uint64_t> hash = Number<uint64_t>(f[4], 16);
    if (!Unhex(f[1], &value.name) || !type || !length || !hash) {
      key_.values.pop_back();
      return Fail("a value cannot be read");
    }
    value.type = *type;
    value.digest = true;
    value.length = *length;
    value.hash = *hash;
  } else if (kind == "n" && f.size() == 2) {
    if (!has_key_) return Fail("a value cannot be read");
    SavedValue& value = key_.values.emplace_back();
    if (!Unhex(f[1], &value.name)) {
      key_.values.pop_back();
      return Fail("a value cannot be read");
    }
    value.known = false;
  } else if (kind == "s" && f.size() == 2) {
    if (!has_key_) return Fail("a subkey cannot be read");
    if (!Unhex(f[1], &key_.subkeys.emplace_back())) {
      key_.subkeys.pop_back();
      return Fail("a subkey cannot be read");
    }
  } else if (kind == "ini" && f.size() == 3 && (f[1] == "win" || f[1] == "system")) {
    const std::optional<int32_t> size = Number<int32_t>(f[2]);
    if (!size) return Fail("an INI file cannot be read");
    ini_ = f[1] == "win" ? &win_ini_ : &system_ini_;
    ini_->size_blocks = *size;
  } else if (kind == "l" && f.size() == 2) {
    const std::optional<std::string> line_text = Unhex(f[1]);
    if (ini_ == nullptr || !line_text) return Fail("an INI line cannot be read");
    ini_->lines.push_back(*line_text);
  } else {
    return Fail("a line of no known kind");
  }
  return true;
}

bool WatchStateReader::Finish() {
  if (failed_) return false;
  // A last line without its end is a file cut short: it is not read.
  if (!header_) {
    error_ = "the file is empty";
    failed_ = true;
    return false;
  }
  if (!ended_) {
    ++line_number_;
    return Fail("the file is cut short");
  }
  // No further "key" line comes to release the last key, so it goes out here, once the "end" line
  // has been seen.
  HandOverKey();
  return true;
}

// Keys reach `*state` before the file is known to be good, so a failure has to empty it again.
bool ParseWatchState(std::string_view text, WatchState* state, std::string* error) {
  *state = WatchState();
  WatchStateReader reader([&](SavedKey&& key) { state->keys.push_back(std::move(key)); });
  if (!reader.Take(text) || !reader.Finish()) {
    *error = reader.error();
    *state = WatchState();
    return false;
  }
  state->machine = reader.machine();
  state->win_ini = reader.win_ini();
  state->system_ini = reader.system_ini();
  return true;
}

}  // namespace vantorel
