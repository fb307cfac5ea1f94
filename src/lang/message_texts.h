// The message texts: the words entries use for the kind of a change, and the key browser's texts.
// The built-in texts stand here; a language file may replace each one (SetMessageText).
#pragma once

#include <string>

namespace vantorel {

// Global texts that name the kind of an entry.
struct KindTexts {
  std::string added = "Added ";
  std::string deleted = "Deleted ";
  std::string value_changed = "Value Changed";
  std::string rename;  // no built-in text
  std::string incorrect_value = "Incorrect value found - FIXED!";
  std::string monitoring_enabled = "Registry control enabled";
  std::string monitoring_disabled = "Registry control disabled";
};

// The key browser's texts. The browser takes them each time one of its windows is made; the
// caption replaces the window's own only when it is not empty.
struct BrowserTexts {
  std::string caption = "Select a key";
  std::string add;         // "Add for control" button and menu item
  std::string close;       // "Close" button
  std::string key_names;   // "Key names:" label
  std::string parameters;  // "Parameters:" label
  std::string hint;        // first line of the key list before a root is chosen
};

}  // namespace vantorel
