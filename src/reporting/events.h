// Every report as a structured event for the collectors a fleet already runs (syslog daemons, the
// Windows event log, shippers that tail a file): the event model, its JSON object, its RFC 5424
// syslog message and its event log insertion strings. Every text of an event is framed here and
// only here, so that no name or data can break out of its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

namespace vantorel {

// What a report says happened; ActionName() gives the event's event.action.
enum class EventAction {
  kValueAdded,
  kValueDeleted,
  kValueChanged,
  kValueRenamed,
  kSubkeyAdded,
  kSubkeyDeleted,
  kBlocked,
  kNotBlocked,
  kRestored,
  kIncorrectValueRemoved,
  kVirusMark,
  kBlockedProgram,
  kIniLineChanged,
  kMonitoringOn,
  kMonitoringOff,
  kStoreNotice,
  kWhileNotRunning,
};
inline constexpr int kEventActionCount = 17;

// "value-added", "subkey-deleted", ...: lower case, ASCII, at most 32 characters (a syslog MSGID).
const char* ActionName(EventAction action);
// The syslog severity (0 emergency .. 7 debug): blocks, failed blocks, restores and blocked
// programs are warnings, a failed block an error, a virus mark critical, changes notices, and
// monitoring switched on is information.
int ActionSeverity(EventAction action);
// The Windows event log's event id: 1 for value-added up to 17 for while-not-running, in the
// order of EventAction; the program's message table holds one message per id.
int ActionEventId(EventAction action);
// Syslog facility of every event: user-level messages (1).
inline constexpr int kSyslogFacility = 1;

// A moment as collectors want it: UTC microseconds since 1970 and the local offset from UTC then.
struct EventTime {
  int64_t unix_micros = 0;
  int utc_offset_seconds = 0;
};
// Now, from the system clock and the local time zone.
EventTime EventTimeNow();
// "2026-12-25T10:30:00.123456+01:00" (RFC 3339, local time with its offset).
std::string FormatRfc3339(const EventTime& time);

// What a report is about, beyond its text. Fields that do not apply stay empty.
struct EventFacts {
  EventAction action = EventAction::kValueAdded;
  std::optional<Root> root;
  std::string key_path;  // below the root, as entries write it ("Software\...\Run")
  std::optional<std::string> value_name;  // "" is the default value; none for a key or a line
  std::string new_name;                   // a rename's new name
  std::optional<uint32_t> type;           // the value's registry type
  std::optional<std::string> old_data;    // data as the entry renders it
  std::optional<std::string> new_data;
  std::string virus_name;
  std::string file;  // "win.ini", "system.ini" for INI lines
};

struct ReportedEvent {
  EventFacts facts;
  EventTime time;
  std::string host;    // the computer's name
  std::string source;  // the stand-in machine's folder, or "Windows registry"
  std::string text;    // the entry's line as the journal has it
};

// The registry type's name as collectors know it ("REG_SZ"); any other number as "REG_0x1F".
std::string RegTypeName(uint32_t type);

// `text` as a JSON string literal: quotes, backslashes, every control character (C0, DEL, and
// C1 as code points) escaped, so the literal is one line of printable text. Bytes that are not
// UTF-8 are read as Windows-1252, the program's 8-bit code page, so the result is always valid
// UTF-8. With a `budget`, the literal's content (between its quotes) is cut on a character
// boundary to at most that many bytes and *cut says whether it was.
std::string JsonString(std::string_view text, size_t budget = SIZE_MAX, bool* cut = nullptr);

// Room each text field of an event may take in its JSON form, in bytes. `scale` 1 is the default
// size; the syslog framing halves it until the message fits.
struct EventBounds {
  size_t data = 1024;  // old and new data each; the full length goes with them
  size_t name = 1024;  // key path, value names, registry.path, source
  size_t text = 2048;  // the entry's line
  size_t small = 255;  // host name, virus name, file name
  EventBounds Halved() const { return {data / 2, name / 2, text / 2, small / 2}; }
};

// The event as one JSON object on one line (no line end), fields named after the Elastic Common
// Schema where it has them ("@timestamp", "event.action", "registry.key", ...) and under
// "vantorel." otherwise; the README lists the mapping.
std::string EventJson(const ReportedEvent& event, const EventBounds& bounds = {});

// The RFC 5424 message for the local syslog socket: "<PRI>1 TIMESTAMP HOST vantorel PROCID
// ACTION [origin ...] JSON", at most `max_bytes` long (text fields are cut to make it fit).
inline constexpr size_t kSyslogMessageMax = 8000;  // below rsyslog's default 8 KiB
std::string EventSyslogMessage(const ReportedEvent& event, int process_id,
                               size_t max_bytes = kSyslogMessageMax);

// The event log's insertion strings %1..%12: action, time, host, source, hive, key, value name,
// type, old data, new data, virus name, entry text. Each is valid UTF-8 without control
// characters (they become '?'), cut at its bound.
inline constexpr int kInsertionStringCount = 12;
std::vector<std::string> EventInsertionStrings(const ReportedEvent& event,
                                               const EventBounds& bounds = {});

}  // namespace vantorel
