// The Windows event log back end: records go to the event source "Vantorel" with their event id,
// type and insertion strings. What the log then holds is what the system makes of it; under Wine
// the calls are traced (WINEDEBUG=+eventlog), which the Windows test run checks.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/system_log.h"
#include "reporting/events.h"

namespace vantorel {
namespace {

TEST(EventLogTest, ReportsEveryActionUnderTheProgramsSource) {
  auto log = MakeSystemLog("");
  ReportedEvent event;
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

// The message table that vantorel.exe carries (this test program carries the same one): every
// action's id has a message, and it shows the entry's text and every field it is given.
TEST(EventLogTest, EveryEventIdHasAMessageShowingItsFields) {
  std::vector<std::wstring> fields;
  for (int k = 1; k <= kInsertionStringCount; ++k) fields.push_back(L"field" + std::to_wstring(k));
  std::vector<DWORD_PTR> args;
  for (const std::wstring& f : fields) args.push_back(reinterpret_cast<DWORD_PTR>(f.c_str()));
  for (int i = 0; i < kEventActionCount; ++i) {
    const DWORD id = static_cast<DWORD>(ActionEventId(static_cast<EventAction>(i)));
    wchar_t text[4096] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                   GetModuleHandleW(nullptr), id, 0x409, text, 4096,
                                   reinterpret_cast<va_list*>(args.data()));
    ASSERT_GT(n, 0u) << "no message for event id " << id << ": error " << GetLastError();
    const std::wstring message(text, n);
    EXPECT_EQ(message.rfind(L"field12", 0), 0u) << id;  // the entry's text comes first
    for (const std::wstring& f : fields) EXPECT_NE(message.find(f), std::wstring::npos) << id;
  }
}

}  // namespace
}  // namespace vantorel
