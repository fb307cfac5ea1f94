// Names and data as any registry writer may leave them, framed as events: the input is split at
// 0xFF bytes into the key path, the value name, the old data, the new data, the virus name, the
// host name and the entry text; its first byte picks the action. Beyond not crashing: the JSON
// object parses strictly as one line of valid UTF-8 and gives the value name back, the syslog
// message is one line of at most its bound, and the event log strings hold no control character.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "reporting/events.h"
#include "support/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  if (size == 0) return 0;
  const auto action = static_cast<EventAction>(data[0] % kEventActionCount);
  const auto parts =
      fuzz::SplitInput(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 7);
  auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  ReportedEvent event;
  event.facts.action = action;
  event.facts.root = static_cast<Root>(data[0] % kRootCount);
  event.facts.key_path = part(0);
  event.facts.value_name = part(1);
  event.facts.type = data[0];
  event.facts.old_data = part(2);
  event.facts.new_data = part(3);
  event.facts.virus_name = part(4);
  event.host = part(5);
  event.text = part(6);
  event.time = {static_cast<int64_t>(size) * 1234567, (data[0] % 49 - 24) * 1800};

  const std::string json = EventJson(event);
  fuzz::Check(json.find_first_of("\r\n") == std::string::npos, "the JSON object spans lines");
  std::string error;
  const auto parsed = ParseJson(json, &error);
  fuzz::Check(parsed.has_value(), "the JSON object does not parse: " + error);
  fuzz::Check(parsed->Text("event.action") == std::string(ActionName(action)),
              "the action was overwritten");
  const auto value = parsed->Text("registry.value");
  fuzz::Check(value.has_value(), "the value name is missing");
  if (parsed->At("vantorel.cut") == nullptr && IsValidUtf8(part(1))) {
    bool plain = true;
    for (unsigned char c : part(1)) plain = plain && c >= 0x20 && c != 0x7f;
    if (plain) fuzz::Check(*value == part(1), "the value name came back changed");
  }

  const std::string message = EventSyslogMessage(event, 77);
  fuzz::Check(message.size() <= kSyslogMessageMax, "the syslog message is too long");
  fuzz::Check(message.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
              "the syslog message spans lines");
  // The host name may hold braces, but no blank: the JSON follows the one structured element.
  constexpr std::string_view kOrigin = "[origin software=\"Vantorel\"] ";
  const size_t origin = message.find(kOrigin);
  fuzz::Check(
      origin != std::string::npos && ParseJson(message.substr(origin + kOrigin.size())).has_value(),
      "the syslog message's JSON does not parse: " + message);

  for (const std::string& s : EventInsertionStrings(event)) {
    fuzz::Check(IsValidUtf8(s), "an insertion string is not UTF-8");
    for (unsigned char c : s) fuzz::Check(c >= 0x20 && c != 0x7f, "control in an insertion string");
  }
  return 0;
}
