// The narrow interface through which the scans report and read the switches of the main window.
// The main window implements it; tests implement it with a recorder. A scan never touches a widget.
#pragma once

#include <string>

namespace vantorel {

struct EventFacts;

class ScanHost {
 public:
  virtual ~ScanHost() = default;

  // Destinations of an entry.
  virtual void SetCurrentMessage(const std::string& line) = 0;  // the current-message line
  virtual void AppendChange(const std::string& line) = 0;       // end of the Changes list
  virtual void AddToLog(const std::string& line) = 0;           // the journal; never throws
  virtual void RaiseAlarm() = 0;                                // beep and window, unless passive
  virtual void Beep() = 0;                                      // the plain beep, even if passive
  // The report as an event for the collectors (reporting/events.h): `line` is the entry's text.
  // A host that sends no events leaves it as it is. Never throws.
  virtual void SendEvent(const EventFacts& facts, const std::string& line) {
    (void)facts;
    (void)line;
  }
  // The addition scan's window step: normal state, visible, enabled (the caller checks passive).
  virtual void RestoreWindow() = 0;

  // Switches, read whenever a scan needs them.
  virtual bool BlockAllAddings() const = 0;  // "Block all addings"
  virtual bool BlockAllChanges() const = 0;  // "Block all changes"
  virtual bool Passive() const = 0;          // the passive flag
  // The program folder text (ends with the separator, or is empty).
  virtual std::string ProgramFolder() const = 0;
};

}  // namespace vantorel
