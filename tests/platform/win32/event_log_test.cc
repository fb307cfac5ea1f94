// The Windows event log back end: records go to the event source "Vantorel" with their event id,
// type and insertion strings. What the log then holds is what the system makes of it; under Wine
// the calls are traced (WINEDEBUG=+eventlog), which the Windows test run checks.
#include <gtest/gtest.h>

#include "platform/system_log.h"
#include "reporting/events.h"

namespace vantorel {
namespace {

TEST(EventLogTest, ReportsEveryActionUnderTheProgramsSource) {
  auto log = MakeSystemLog("");
  ReportEvent event;
  event.facts.root = Root::kCurrentUser;
  event.facts.key_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  event.facts.value_name = "WineProbe";
  event.facts.type = kRegSz;
  event.facts.new_data = "C:\\probe.exe";
  event.host = ComputerName();
  event.text = "Added HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\WineProbe";
  for (int i = 0; i < kEventActionCount; ++i) {
    event.facts.action = static_cast<EventAction>(i);
    SystemLogRecord record;
    record.severity = ActionSeverity(event.facts.action);
    record.event_id = ActionEventId(event.facts.action);
    record.strings = EventInsertionStrings(event);
    std::string error;
    EXPECT_TRUE(log->Send(record, &error)) << ActionName(event.facts.action) << ": " << error;
  }
  EXPECT_FALSE(event.host.empty());
  EXPECT_GT(CurrentProcessId(), 0);
}

}  // namespace
}  // namespace vantorel
