// The saved watch state and its file format.
#include "engine/watch_state.h"

#include <charconv>
#include <optional>

#include "registry/registry.h"

namespace vantorel {
namespace {

constexpr char kHeader[] = "Vantorel watch state 1";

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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> Unhex(std::string_view text) {
  if (text.empty() || text[0] != '=' || text.size() % 2 != 1) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 1; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

template <typename T>
std::optional<T> Number(std::string_view text, int base = 10) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t end = line.find(' ', start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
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

uint64_t DataDigest(std::string_view data) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : data) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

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

bool SameData(const SavedValue& saved, const RegValue& value) {
  if (!saved.known || saved.type != value.type) return false;
  if (!saved.digest) return saved.data == value.data;
  return saved.length == value.data.size() && saved.hash == DataDigest(value.data);
}

std::string SerializeWatchStateHead(const std::string& machine) {
  return std::string(kHeader) + "\n" + "machine " + Hex(machine) + "\n";
}

void AppendSavedKey(const SavedKey& key, std::string* text) {
  *text += std::string("key ") + RootAbbreviation(key.root) + " " + Hex(key.path) + "\n";
  for (const SavedValue& value : key.values) {
    if (!value.known) {
      *text += "n " + Hex(value.name) + "\n";
    } else if (value.digest) {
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

bool ParseWatchState(std::string_view text, WatchState* state, std::string* error) {
  *state = WatchState();
  size_t line_number = 0;
  size_t start = 0;
  bool header = false;
  bool ended = false;
  SavedIni* ini = nullptr;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(line_number) + ": " + why;
    *state = WatchState();
    return false;
  };
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // a last line without its end: cut short
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (ended) return fail("more after the end");
    if (!header) {
      if (line != kHeader) return fail("not a watch state of this program");
      header = true;
      continue;
    }
    const std::vector<std::string_view> f = Fields(line);
    const std::string_view kind = f[0];
    if (kind == "end" && f.size() == 1) {
      ended = true;
    } else if (kind == "machine" && f.size() == 2) {
      const std::optional<std::string> machine = Unhex(f[1]);
      if (!machine) return fail("the machine cannot be read");
      state->machine = *machine;
    } else if (kind == "key" && f.size() == 3) {
      const std::optional<Root> root = RootFromAbbreviation(f[1]);
      const std::optional<std::string> path = Unhex(f[2]);
      if (!root || !path) return fail("a key cannot be read");
      state->keys.push_back({*root, *path, {}, {}});
      ini = nullptr;
    } else if (kind == "v" && f.size() == 4) {
      const std::optional<std::string> name = Unhex(f[1]);
      const std::optional<uint32_t> type = Number<uint32_t>(f[2]);
      const std::optional<std::string> data = Unhex(f[3]);
      if (state->keys.empty() || !name || !type || !data) return fail("a value cannot be read");
      SavedValue value;
      value.name = *name;
      value.type = *type;
      value.data = *data;
      state->keys.back().values.push_back(std::move(value));
    } else if (kind == "d" && f.size() == 5) {
      const std::optional<std::string> name = Unhex(f[1]);
      const std::optional<uint32_t> type = Number<uint32_t>(f[2]);
      const std::optional<uint64_t> length = Number<uint64_t>(f[3]);
      const std::optional<uint64_t> hash = Number<uint64_t>(f[4], 16);
      if (state->keys.empty() || !name || !type || !length || !hash) {
        return fail("a value cannot be read");
      }
      SavedValue value;
      value.name = *name;
      value.type = *type;
      value.digest = true;
      value.length = *length;
      value.hash = *hash;
      state->keys.back().values.push_back(std::move(value));
    } else if (kind == "n" && f.size() == 2) {
      const std::optional<std::string> name = Unhex(f[1]);
      if (state->keys.empty() || !name) return fail("a value cannot be read");
      SavedValue value;
      value.name = *name;
      value.known = false;
      state->keys.back().values.push_back(std::move(value));
    } else if (kind == "s" && f.size() == 2) {
      const std::optional<std::string> name = Unhex(f[1]);
      if (state->keys.empty() || !name) return fail("a subkey cannot be read");
      state->keys.back().subkeys.push_back(*name);
    } else if (kind == "ini" && f.size() == 3 && (f[1] == "win" || f[1] == "system")) {
      const std::optional<int32_t> size = Number<int32_t>(f[2]);
      if (!size) return fail("an INI file cannot be read");
      ini = f[1] == "win" ? &state->win_ini : &state->system_ini;
      ini->size_blocks = *size;
    } else if (kind == "l" && f.size() == 2) {
      const std::optional<std::string> line_text = Unhex(f[1]);
      if (ini == nullptr || !line_text) return fail("an INI line cannot be read");
      ini->lines.push_back(*line_text);
    } else {
      return fail("a line of no known kind");
    }
  }
  if (!header) {
    *error = "the file is empty";
    return false;
  }
  if (!ended) {
    ++line_number;
    return fail("the file is cut short");
  }
  return true;
}

}  // namespace vantorel
