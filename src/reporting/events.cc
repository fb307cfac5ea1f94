// Events: the action table, the time stamp, and the three framings of an event.
#include "reporting/events.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace vantorel {

namespace {

// Turns one reported event into a JSON object, a syslog line that carries that JSON, or a list of
// plain strings. Action name, severity and id come from one table, so the three forms agree on
// them. Text values pass through NextChar, which makes valid code points of arbitrary bytes, and
// then through AppendPlain or JsonString, which escape or replace characters and stop at a byte
// budget. EventJson feeds its fields in order to JsonObject, and EventSyslogMessage calls
// EventJson again with smaller budgets until the line fits. The functions share no changeable
// state.
struct ActionInfo {
  const char* name;
  // On the syslog scale, where a lower number is more severe: "virus-mark" at 2 outranks
  // "monitoring-on" at 6. It also becomes the low part of the syslog priority, so it has to stay
  // within 0 to 7.
  int severity;
};

// In the order of EventAction; the event id is the index + 1.
constexpr std::array<ActionInfo, kEventActionCount> kActions = {{
    {"value-added", 5},
    {"value-deleted", 5},
    {"value-changed", 5},
    {"value-renamed", 5},
    {"subkey-added", 5},
    {"subkey-deleted", 5},
    {"blocked", 4},
    {"not-blocked", 3},
    {"restored", 4},
    {"incorrect-value-removed", 4},
    {"virus-mark", 2},
    {"blocked-program", 4},
    {"ini-line-changed", 5},
    {"monitoring-on", 6},
    {"monitoring-off", 5},
    {"store-notice", 4},
    {"while-not-running", 4},
}};

const ActionInfo& Info(EventAction action) {
  // The cast to an unsigned type turns a negative value into a huge index, so the one comparison
  // below catches both ends. Anything out of range reads as entry 0, in step with ActionEventId,
  // which then gives 1.
  const auto index = static_cast<size_t>(action);
  return kActions[index < kActions.size() ? index : 0];
}

// ECS's hive names, which differ from the entries' prefixes for HKEY_USERS ("HKU", not "HU").
const char* HiveName(Root root) {
  switch (root) {
    case Root::kClassesRoot:
      return "HKCR";
    case Root::kCurrentUser:
      return "HKCU";
    case Root::kLocalMachine:
      return "HKLM";
    case Root::kUsers:
      return "HKU";
    case Root::kCurrentConfig:
      return "HKCC";
  }
  return "";
}

// The Windows-1252 characters of 0x80..0x9F; the five undefined codes stay their C1 code points.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Length of the well-formed UTF-8 sequence at text[i] (1..4) and its code point, or 0 when the
// bytes there are no such sequence (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8At(std::string_view text, size_t i, char32_t* cp) {
  // Unsigned, because a plain char may be negative and would then pass the ASCII test below. The
  // caller must ensure that i is inside text.
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t n;
  char32_t value;
  // The smallest code point that needs this many bytes. Without it the overlong pair C0 80 would
  // be accepted as U+0000.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not well formed; this check also keeps the loop
  // below inside the text.
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82 after the second
    // byte and 0x20AC, the euro sign, after the third.
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return n;
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The next character of `text` from *i as a code point: UTF-8 where it is well formed, else the
// one byte read as Windows-1252.
char32_t NextChar(std::string_view text, size_t* i) {
  char32_t cp;
  const size_t n = Utf8At(text, *i, &cp);
  if (n != 0) {
    *i += n;
    return cp;
  }
  // Only one byte is consumed, so the bytes after a bad one get their own chance to start a UTF-8
  // sequence, and every call moves *i forward, which the callers' loops rely on. A lone 0x80
  // becomes U+20AC; from 0xA0 up, Windows-1252 and Unicode have the same numbers.
  const auto b = static_cast<unsigned char>(text[(*i)++]);
  return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b;
}

// Covers the C0 codes, DEL and the C1 codes, and with them the five undefined Windows-1252 bytes
// that NextChar passes on as C1 code points.
bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// Appends `text` to *out as plain one-line UTF-8: control characters become '?'. At most
// `budget` bytes; true when it had to stop early.
bool AppendPlain(std::string_view text, size_t budget, std::string* out) {
  std::string piece;
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = NextChar(text, &i);
    piece.clear();
    if (IsControl(cp)) {
      piece = "?";
    } else {
      AppendUtf8(cp, &piece);
    }
    // Checked per whole character, so a cut never splits a UTF-8 sequence: with a budget of 4, two
    // euro signs of 3 bytes each give one, and the result is true. Only bytes added by this call
    // count, not what *out already held.
    if (used + piece.size() > budget) return true;
    *out += piece;
    used += piece.size();
  }
  return false;
}

// JSON writer for one flat list of dotted names, nested as ECS writes its fields. Names are
// added grouped by their object, in order.
class JsonObject {
 public:
  // `json` is copied as it stands, so it must already be a complete JSON value.
  void Raw(std::string_view name, std::string_view json) {
    Open(name);
    out_ += json;
  }
  void String(std::string_view name, std::string_view text, size_t budget, bool* cut) {
    Raw(name, JsonString(text, budget, cut));
  }
  // Moves the text out, so the object is used up after this call.
  std::string Finish() {
    CloseTo(0);
    out_ += '}';
    return std::move(out_);
  }

 private:
  // Opens the objects of `name`'s dotted path that are not open yet and writes its last part's
  // key. The names are this file's constants: no escaping needed.
  void Open(std::string_view name) {
    // Compares the path with the objects still open, closes those that do not match and opens the
    // rest. After "event.kind", the name "event.type" only adds a key, while "host.name" first
    // writes the closing brace of "event". An object that was closed and is named again would be
    // written twice under the same key, hence the need for grouped names.
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
      const size_t dot = name.find('.', start);
      // For the last part `dot` is npos, and substr clamps the huge length to the end of the name.
      parts.push_back(name.substr(start, dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    size_t common = 0;
    // The `common + 1` keeps the last part out of the comparison: it is a key, not an object to
    // open.
    while (common + 1 < parts.size() && common < open_.size() && open_[common] == parts[common]) {
      ++common;
    }
    CloseTo(common);
    for (size_t k = common; k + 1 < parts.size(); ++k) {
      Key(parts[k]);
      out_ += '{';
      open_.emplace_back(parts[k]);
      // No comma may follow an opening brace; the next Key() clears this again.
      first_ = true;
    }
    Key(parts.back());
  }
  void Key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }
  void CloseTo(size_t depth) {
    while (open_.size() > depth) {
      out_ += '}';
      open_.pop_back();
      // The closed object is itself a member of its parent, so whatever comes next there needs a
      // comma, even if the parent had just been opened.
      first_ = false;
    }
  }
  std::string out_ = "{";
  std::vector<std::string> open_;
  bool first_ = true;
};

// The results are finished JSON arrays, brackets and quotes included, for JsonObject::Raw.
const char* EventType(EventAction action) {
  switch (action) {
    case EventAction::kValueAdded:
    case EventAction::kSubkeyAdded:
      return "[\"creation\"]";
    case EventAction::kValueDeleted:
    case EventAction::kSubkeyDeleted:
    case EventAction::kIncorrectValueRemoved:
      return "[\"deletion\"]";
    case EventAction::kValueChanged:
    case EventAction::kValueRenamed:
    case EventAction::kIniLineChanged:
    case EventAction::kWhileNotRunning:
      return "[\"change\"]";
    case EventAction::kBlocked:
    case EventAction::kBlockedProgram:
    case EventAction::kRestored:
      return "[\"denied\"]";
    case EventAction::kNotBlocked:
    case EventAction::kVirusMark:
      return "[\"indicator\"]";
    case EventAction::kMonitoringOn:
      return "[\"start\"]";
    case EventAction::kMonitoringOff:
      return "[\"end\"]";
    case EventAction::kStoreNotice:
      return "[\"info\"]";
  }
  return "[\"info\"]";
}

std::string KeyBelowRoot(const std::string& key_path) {
  size_t start = 0;
  while (start < key_path.size() && key_path[start] == '\\') ++start;
  // A path of nothing but backslashes leaves `start` at the size, for which substr returns an
  // empty string.
  return key_path.substr(start);
}

}  // namespace

const char* ActionName(EventAction action) { return Info(action).name; }
int ActionSeverity(EventAction action) { return Info(action).severity; }
int ActionEventId(EventAction action) {
  const auto index = static_cast<int>(action);
  return index >= 0 && index < kEventActionCount ? index + 1 : 1;
}

EventTime EventTimeNow() {
  const auto now = std::chrono::system_clock::now();
  EventTime time;
  time.unix_micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // The offset is the local broken-down time read as if it were UTC, minus the real UTC: this
  // needs neither the C library's tm_gmtoff nor a time zone database.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Copied at once, because localtime and gmtime may return the same static buffer and the second
  // call would overwrite the first result.
  std::tm local = *std::localtime(&seconds);
  std::tm utc = *std::gmtime(&seconds);
  // Counting whole days since 1970 makes the subtraction right across midnight, month and year
  // ends. For 23:30 UTC on 31 December and 01:30 local time on 1 January, it is 86400 + 5400 -
  // 84600 = 7200 seconds.
  auto days = [](const std::tm& t) {
    return std::chrono::sys_days(std::chrono::year(t.tm_year + 1900) /
                                 std::chrono::month(t.tm_mon + 1) / std::chrono::day(t.tm_mday))
        .time_since_epoch()
        .count();
  };
  const int64_t local_s =
      days(local) * 86400LL + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  const int64_t utc_s = days(utc) * 86400LL + utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
  time.utc_offset_seconds = static_cast<int>(local_s - utc_s);
  return time;
}

std::string FormatRfc3339(const EventTime& time) {
  using namespace std::chrono;
  const int64_t local_micros = time.unix_micros + int64_t{time.utc_offset_seconds} * 1000000;
  const sys_time<microseconds> local{microseconds(local_micros)};
  // floor rounds towards the past, also before 1970, so the time of day left over in `hms` is
  // never negative.
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> hms{local - day};
  const int offset = time.utc_offset_seconds;
  // The sign is printed on its own, since an offset of -1800 has 0 whole hours and would lose it.
  // -12600 gives 3 hours and 210 % 60 = 30 minutes, so "-03:30".
  const int offset_abs = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02u-%02uT%02d:%02d:%02d.%06d%c%02d:%02d",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                static_cast<int>(hms.subseconds().count()), offset < 0 ? '-' : '+',
                offset_abs / 3600, offset_abs / 60 % 60);
  return text;
}

std::string RegTypeName(uint32_t type) {
  switch (type) {
    case kRegNone:
      return "REG_NONE";
    case kRegSz:
      return "REG_SZ";
    case kRegExpandSz:
      return "REG_EXPAND_SZ";
    case kRegBinary:
      return "REG_BINARY";
    case kRegDword:
      return "REG_DWORD";
    case kRegDwordBigEndian:
      return "REG_DWORD_BIG_ENDIAN";
    case kRegLink:
      return "REG_LINK";
    case kRegMultiSz:
      return "REG_MULTI_SZ";
    case kRegQword:
      return "REG_QWORD";
  }
  char text[24];
  // A type without a name keeps its number: 0x20000 becomes "REG_0x20000".
  std::snprintf(text, sizeof(text), "REG_0x%X", static_cast<unsigned>(type));
  return text;
}

// The budget counts bytes after escaping, without the two outer quotes. With a budget of 3, the
// text a"b gives the a and the escaped quote, 1 + 2 bytes, and stops before the b.
std::string JsonString(std::string_view text, size_t budget, bool* cut) {
  std::string out;
  out.reserve(std::min(text.size(), budget) + 2);
  out += '"';
  std::string piece;
  size_t used = 0;
  bool stopped = false;
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = NextChar(text, &i);
    piece.clear();
    if (cp == '"') {
      piece = "\\\"";
    } else if (cp == '\\') {
      piece = "\\\\";
    } else if (cp == '\n') {
      piece = "\\n";
    } else if (cp == '\r') {
      piece = "\\r";
    } else if (cp == '\t') {
      piece = "\\t";
    } else if (IsControl(cp) || cp == 0x2028 || cp == 0x2029) {
      // U+2028 and U+2029 end lines for some readers of JSON (JavaScript before 2019).
      char escaped[8];
      // Four digits are enough: the code points that come here end at U+2029, so no surrogate pair
      // is needed. Six characters and the final NUL fit the buffer.
      std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(cp));
      piece = escaped;
    } else {
      AppendUtf8(cp, &piece);
    }
    if (used + piece.size() > budget) {
      stopped = true;
      break;
    }
    out += piece;
    used += piece.size();
  }
  out += '"';
  // Written on every call, true or false, so a caller with several fields has to collect the
  // results itself.
  if (cut) *cut = stopped;
  return out;
}

std::string EventJson(const ReportedEvent& event, const EventBounds& bounds) {
  const EventFacts& f = event.facts;
  JsonObject json;
  bool any_cut = false;
  bool cut = false;
  // Gathers `cut` into `any_cut`, because JsonString overwrites its flag for each field. Fields
  // written with Raw directly bypass this.
  auto text = [&](std::string_view name, std::string_view value, size_t budget) {
    json.String(name, value, budget, &cut);
    any_cut = any_cut || cut;
  };
  json.Raw("@timestamp", JsonString(FormatRfc3339(event.time)));
  json.Raw("event.kind", "\"event\"");
  json.Raw("event.category", f.file.empty() ? "[\"registry\"]" : "[\"file\"]");
  json.Raw("event.type", EventType(f.action));
  json.Raw("event.action", JsonString(ActionName(f.action)));
  json.Raw("event.severity", std::to_string(ActionSeverity(f.action)));
  json.Raw("event.code", std::to_string(ActionEventId(f.action)));
  json.Raw("event.provider", "\"Vantorel\"");
  json.Raw("event.dataset", "\"vantorel.reports\"");
  text("host.name", event.host, bounds.small);
  if (!f.file.empty()) text("file.name", f.file, bounds.small);
  // Registry fields appear only for an event that has a root. The order below keeps
  // "registry.data" as one object, as JsonObject requires.
  if (f.root) {
    const std::string key = KeyBelowRoot(f.key_path);
    std::string path = std::string(HiveName(*f.root)) + '\\' + key;
    // A value name that is present but empty still counts: the path then ends in a backslash and
    // "registry.value" is written as an empty string.
    if (f.value_name) path += '\\' + *f.value_name;
    json.Raw("registry.hive", JsonString(HiveName(*f.root)));
    text("registry.key", key, bounds.name);
    if (f.value_name) text("registry.value", *f.value_name, bounds.name);
    text("registry.path", path, bounds.name);
    if (f.type) json.Raw("registry.data.type", JsonString(RegTypeName(*f.type)));
    if (f.new_data) {
      bool data_cut = false;
      json.Raw("registry.data.strings",
               "[" + JsonString(*f.new_data, bounds.data, &data_cut) + "]");
      any_cut = any_cut || data_cut;
    }
  }
  text("message", event.text, bounds.text);
  text("vantorel.source", event.source, bounds.name);
  // The length is that of the whole data in bytes, before any cut or escaping, so a reader can
  // tell how much is missing.
  if (f.new_data) json.Raw("vantorel.data.length", std::to_string(f.new_data->size()));
  if (f.old_data) {
    text("vantorel.data.old", *f.old_data, bounds.data);
    json.Raw("vantorel.data.old_length", std::to_string(f.old_data->size()));
  }
  if (!f.new_name.empty()) text("vantorel.new_name", f.new_name, bounds.name);
  if (!f.virus_name.empty()) text("vantorel.virus_name", f.virus_name, bounds.small);
  // Has to come last, when every bounded field has been tried; it is left out when nothing was
  // shortened.
  if (any_cut) json.Raw("vantorel.cut", "true");
  return json.Finish();
}

std::string EventSyslogMessage(const ReportedEvent& event, int process_id, size_t max_bytes) {
  // HOSTNAME is printable US-ASCII without blanks, at most 255 characters, or "-".
  std::string host;
  for (char c : event.host) {
    // Blanks separate the header's fields, so one inside the host name would shift all that
    // follow. Non-ASCII bytes fail this test whether char is signed or not.
    if (c > 32 && c < 127 && host.size() < 255) host += c;
  }
  if (host.empty()) host = "-";
  // The priority holds the facility above the three low bits and the severity in them.
  const int pri = kSyslogFacility * 8 + ActionSeverity(event.facts.action);
  const std::string head = "<" + std::to_string(pri) + ">1 " + FormatRfc3339(event.time) + " " +
                           host + " vantorel " + std::to_string(process_id) + " " +
                           ActionName(event.facts.action) + " [origin software=\"Vantorel\"] ";
  EventBounds bounds;
  std::string json = EventJson(event, bounds);
  // Each pass frames the whole event again with smaller budgets, so the JSON stays well formed,
  // which cutting the finished string would not ensure. The head is never shortened, and the loop
  // also ends once the text budget is 0.
  while (head.size() + json.size() > max_bytes && bounds.text > 0) {
    bounds = bounds.Halved();
    json = EventJson(event, bounds);
  }
  return head + json;
}

std::vector<std::string> EventInsertionStrings(const ReportedEvent& event,
                                               const EventBounds& bounds) {
  const EventFacts& f = event.facts;
  auto plain = [](std::string_view text, size_t budget) {
    std::string out;
    // The result of AppendPlain is dropped, so unlike the JSON these strings carry no mark of a
    // cut.
    AppendPlain(text, budget, &out);
    return out;
  };
  // Readers find these strings by position. A fact that is absent is therefore pushed as an empty
  // string, not skipped, and a new or moved entry changes the meaning of those after it.
  std::vector<std::string> strings;
  strings.reserve(kInsertionStringCount);
  strings.push_back(ActionName(f.action));
  strings.push_back(FormatRfc3339(event.time));
  strings.push_back(plain(event.host, bounds.small));
  strings.push_back(plain(event.source, bounds.name));
  // One position serves both kinds of event: the hive name for the registry, the file's name
  // otherwise.
  strings.push_back(f.root ? HiveName(*f.root) : f.file);
  strings.push_back(plain(KeyBelowRoot(f.key_path), bounds.name));
  strings.push_back(plain(f.value_name.value_or(std::string()), bounds.name));
  strings.push_back(f.type ? RegTypeName(*f.type) : std::string());
  strings.push_back(plain(f.old_data.value_or(std::string()), bounds.data));
  strings.push_back(plain(f.new_data.value_or(std::string()), bounds.data));
  strings.push_back(plain(f.virus_name, bounds.small));
  strings.push_back(plain(event.text, bounds.text));
  return strings;
}

}  // namespace vantorel
