// The autostart entries as they stand now, for the main window's "Autostart" page: every value of
// every watched key and the autostart lines of win.ini ("load=", "run=" under [windows]) and
// system.ini ("shell=" under [boot]), each with what the program knows of the file it starts
// (there or missing, marked by the virus base, on the blocked program list); and the deletion of
// one such entry.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/addition_scan.h"
#include "engine/key_table.h"
#include "inifiles/ini_watch.h"
#include "lang/message_texts.h"
#include "platform/registry_store.h"
#include "reporting/entries.h"

namespace vantorel {

// Whether the file an entry starts is there.
enum class ProgramFile {
  kNoPath,  // the data names no program by a drive path ("C:\..."), so nothing is looked up
  kExists,
  kMissing,
};

struct AutostartEntry {
  enum class Source { kRegistry, kIniFile };
  Source source = Source::kRegistry;
  // A registry value: its key.
  Root root = Root::kCurrentUser;
  std::string key_path;  // without a leading backslash
  // An INI line: the file, its section as written between the brackets, and the line as read
  // (ReadIniFile's text: the file's encoding taken, the line end removed, nothing trimmed).
  IniFile file = IniFile::kWinIni;
  std::string section;
  std::string line;

  std::string location;  // "HKLM\Software\...\Run", "win.ini [windows]"
  std::string name;      // the value's name (empty: the default value), the INI key as written
  std::string type;      // "REG_SZ" and the like; "INI line"
  std::string data;      // the value's data as vreg query renders it; the INI line's value
  std::string program;   // the drive path of the program the data starts; empty when none
  ProgramFile file_state = ProgramFile::kNoPath;
  std::string virus;    // the virus base's name for the data; empty when it marks nothing
  std::string blocked;  // the name of the blocked program list the data holds; empty when none

  // "exists", "missing" or "no path", then ", virus <name>" and ", blocked <name>" as they apply,
  // in the words of `texts`.
  std::string StatusText(const WindowTexts& texts = WindowTexts::English()) const;
  // The name as the page shows it: "(Default)" for the default value.
  std::string ShownName(const WindowTexts& texts = WindowTexts::English()) const;
  // The type as the page shows it: "INI line" for a line of an INI file.
  std::string ShownType(const WindowTexts& texts = WindowTexts::English()) const;
  // The entry as one line of text, its fields separated by tabs: location, name, type, data,
  // status. Control characters of a hostile value are shown as '?', so it stays one line.
  std::string OneLine(const WindowTexts& texts = WindowTexts::English()) const;
  // The key of a registry value as the registry editor takes it on its command line
  // ("HKEY_LOCAL_MACHINE\Software\..."); empty for an INI line.
  std::string EditorKey() const;
};

// Every entry, registry values first (the watched keys in slot order, each key once, its values in
// the registry's order), then win.ini's lines and system.ini's lines in file order. An INI line
// with nothing after its "=" starts nothing and is left out. The files are looked up through
// ctx.path_exists, the data through ctx.virus_lookup and ctx.blocked_programs (the rule the scans
// apply to an added value). A key or a file that cannot be read lists nothing. Never throws.
std::vector<AutostartEntry> ListAutostartEntries(KeyTable& table, const IniWatch& ini,
                                                 const ScanContext& ctx);

// The drive path ("C:\x\y.exe") of the program `data` starts: the text between the first pair of
// quotes when it opens with one; else the longest part up to a blank that names an existing file
// (the whole text first), and when none exists the shortest part up to a blank whose last step
// has an extension (else the whole text); commas that end the text (Winlogon's lists) are not part
// of the path. Empty when the text names no drive path.
std::string ProgramPathOf(const std::string& data,
                          const std::function<bool(const std::string&)>& exists);

// Whether a value's text names a program that exists: the whole text, or a command line whose
// program (quoted, or the longest part before a blank that names a file) exists. A Run value is a
// command line: "C:\App\app.exe /quiet" names C:\App\app.exe, not a file called "app.exe /quiet".
bool CommandLineProgramExists(const std::string& text,
                              const std::function<bool(const std::string&)>& exists);

// Deletes the entry: a registry value from its key in `store`, an INI line by writing the file
// anew without it (the first line of the entry's section that is still exactly as listed). Empty
// when it went; otherwise why not, in one sentence for the user in the words of `texts` (the value
// or the line is no longer there, the store refused). A file that cannot be written throws
// EInOutError and is left as it was.
std::string DeleteAutostartEntry(RegistryStore& store, const IniWatch& ini,
                                 const AutostartEntry& entry,
                                 const WindowTexts& texts = WindowTexts::English());

}  // namespace vantorel
