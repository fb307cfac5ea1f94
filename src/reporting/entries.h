// The text of every change entry, built from the shared pieces (stamp, kind text, root prefix,
// location) in one place, and the routing of each entry to its destinations in their order.
#pragma once

#include <ctime>
#include <string>

#include "reporting/scan_host.h"

namespace vantorel {

// Global texts that name the kind of an entry; the language file may replace them.
struct KindTexts {
  std::string added = "Added ";
  std::string deleted = "Deleted ";
  std::string value_changed = "Value Changed";
  std::string rename;  // no built-in text
  std::string incorrect_value = "Incorrect value found - FIXED!";
  std::string monitoring_enabled = "Registry control enabled";
  std::string monitoring_disabled = "Registry control disabled";
};

// "[" + short date + " " + long time + "] ", in the user's locale (strftime %x and %X).
std::string FormatStamp(const std::tm& when);

}  // namespace vantorel
