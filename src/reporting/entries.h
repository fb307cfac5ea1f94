// The text of every change entry, built from the shared pieces (stamp, kind text, root prefix,
// location) in one place, and the routing of each entry to its destinations in their order.
// Every scan builds its lines here and hands them to Emit(); no other file spells an entry text.
#pragma once

#include <ctime>
#include <string>

#include "lang/message_texts.h"
#include "platform/registry_store.h"
#include "reporting/events.h"
#include "reporting/scan_host.h"

namespace vantorel {

// Puts back the built-in kind texts (KindTexts' own) before a language file is applied again. The
// rename text has no built-in one and keeps what a language file gave it.
void RestoreDefaultTexts(KindTexts& kinds);

// Fixed texts of the entries that carry no stamp.
inline constexpr char kBlockedSuffix[] = " BLOCKED!";
inline constexpr char kAddressBlock[] = "Adress Block!";
inline constexpr char kProgramClosing[] = "Registry Control Aborted";
// Ends an entry for a change that the start-up found made while the program was not running.
inline constexpr char kWhileClosedNote[] = " (while Vantorel was not running)";

// "[" + short date + " " + long time + "] ", in the user's locale (strftime %x and %X; the program
// calls setlocale(LC_ALL, "") at start so LC_TIME is the user's).
std::string FormatStamp(const std::tm& when);

// The root's abbreviation and a backslash: "HKLM\", "HKCU\", "HU\", "HKCC\", "HKCR\".
std::string RootPrefix(Root root);

// Root prefix + key path + "\" + name: the place an entry is about.
std::string Location(const std::string& root_prefix, const std::string& key_path,
                     const std::string& name);

// --- Registry entries. `location` comes from Location(); `stamp` from FormatStamp().
std::string SubkeyAddedEntry(const std::string& stamp, const KindTexts& kinds,
                             const std::string& location, bool blocked);
std::string ValueAddedEntry(const std::string& stamp, const KindTexts& kinds,
                            const std::string& location, const std::string& value_text,
                            bool blocked);
std::string DeletedEntry(const std::string& stamp, const KindTexts& kinds,
                         const std::string& location);
// String, integer and binary changes share one text; the value change scan renders the data.
std::string ValueChangedEntry(const std::string& stamp, const KindTexts& kinds,
                              const std::string& location, const std::string& old_value,
                              const std::string& new_value);
// A deletion that "Block all addings" asked for and the store refused (locked by another process,
// read-only): the value or subkey is still there and is tried again on the next passes.
std::string BlockFailedEntry(const std::string& stamp, const std::string& location,
                             const std::string& reason);
// A deletion that "Block all addings" asked for and the registry refused for good as things
// stand (the key is read-only for the user): tried again only when the watched key changes.
std::string BlockDeniedEntry(const std::string& stamp, const std::string& location,
                             const std::string& reason);
// A name read back from the store that no registry key or value can have (`what`: "a subkey
// named ...", "a value whose name ..."): the store is damaged, and the name is never acted on.
// `key_location` is the watched key that holds it.
std::string DamagedNameEntry(const std::string& stamp, const std::string& key_location,
                             const std::string& what);
// A deletion that failed earlier went through on a later pass.
std::string BlockRetriedEntry(const std::string& stamp, const std::string& location);
// "Block all changes" could not write the old text back (the key is read-only, the store busy).
std::string WriteBackFailedEntry(const std::string& stamp, const std::string& location,
                                 const std::string& reason);
// A value found incorrect that the store refused to delete: it stays, and is tried again.
std::string FixFailedEntry(const std::string& stamp, const std::string& location,
                           const std::string& reason);
// A value removed because it names a missing drive path: stamp + kind text + " " + location + "=" +
// the data it held.
std::string IncorrectValueEntry(const std::string& stamp, const KindTexts& kinds,
                                const std::string& location, const std::string& data);
// "Adress Block!" + " " + location + "=" + the data that named a program of the blocked list.
std::string AddressBlockEntry(const std::string& location, const std::string& data);
// A value that names a blocked program could not be deleted (read-only key, busy store).
std::string AddressBlockFailedEntry(const std::string& stamp, const std::string& location,
                                    const std::string& reason);
// No backslash-joined Location here: the old name stands where the name would, then "=>" + new.
std::string RenameEntry(const std::string& stamp, const KindTexts& kinds,
                        const std::string& root_prefix, const std::string& key_path,
                        const std::string& old_name, const std::string& new_name,
                        const std::string& value_text);

// --- Marks that follow an entry in the Changes list.
std::string VirusMarkOnAddition(const std::string& virus_name);  // "May be a virus! " + name
std::string VirusMarkOnChange(const std::string& virus_name);    // "May be a virus: " + name + " !"

// --- INI file watch.
enum class IniFile { kWinIni, kSystemIni };
std::string IniSizeChangedEntry(IniFile file);  // "Win.ini changed" / "System.ini changed"
std::string IniLineChangedEntry(IniFile file, const std::string& old_line,
                                const std::string& new_line);

// --- Monitoring switched on or off: the kind text alone.
std::string MonitoringSwitchedEntry(const KindTexts& kinds, bool enabled);

// --- The registry store and the journal. `damage` and `what_happened` are the store's own
// messages, which name the file.
// Damage met while running: the registry scans stop for good.
std::string StoreDamagedEntry(const std::string& damage);
// The store's file was replaced by another registry store, which the watch goes on with.
std::string StoreReplacedEntry(const std::string& what_happened);
// The store's file is gone (deleted, or replaced by a file that is no registry store: `unusable`
// then says why, else it is empty); the registry scans wait for a store at the path again.
std::string StoreLostEntry(const std::string& what_happened, const std::string& unusable);
// A registry store is at the store's path `path` again; the watch goes on with it.
std::string StoreBackEntry(const std::string& path);
// The journal refused a line; `reason` is the platform's words, or the journal's path.
std::string JournalNotWrittenEntry(const std::string& reason);
// The notices of the event outputs (an output that fails, and works again) are the reporter's
// own texts (reporting/event_reporter.h) and go out as kEventsNotSent.

// Every kind of entry; each has a fixed list of destinations served in a fixed order. Every line
// that reaches the Changes list reaches the journal right after it: the journal is the record a
// user reads after the fact, and a deletion there without its cause would mislead.
enum class EntryKind {
  kSubkeyAdded,             // message line, Changes list, journal, alarm (blocked form too)
  kValueAdded,              // message line, Changes list, journal, virus mark, alarm
  kValueAddedBlocked,       // message line, Changes list, journal, alarm
  kDeleted,                 // message line, Changes list, journal, alarm
  kVirusMark,               // Changes list, journal (either virus mark)
  kStringChanged,           // message line, Changes list, journal, alarm
  kIntegerOrBinaryChanged,  // plain beep, message line, Changes list, journal
  kAddressBlock,            // Changes list, journal
  kBlockFailed,             // Changes list, journal (also the later success)
  kWriteBackFailed,         // Changes list, journal
  kIncorrectValue,          // Changes list, journal
  kRenamed,                 // message line, Changes list, journal, alarm
  kIniSizeChanged,          // Changes list, journal
  kWinIniLineChanged,       // Changes list, journal
  kSystemIniLineChanged,    // Changes list, journal
  kMonitoringSwitched,      // Changes list, journal, message line
  kNotice,                  // Changes list, journal: what the program itself tells the user
  kProgramClosing,          // message line
  kStoreDamaged,            // message line, Changes list, journal
  kStoreReplaced,           // message line, Changes list, journal
  kStoreLost,               // message line, Changes list, journal
  kStoreBack,               // message line, Changes list, journal
  kStoreReadOnly,           // message line, Changes list, journal
  kJournalNotWritten,       // Changes list
  kEventsNotSent,           // Changes list, journal; no event of its own
};

// Sends `line` to the destinations of `kind`, in their order. For kValueAdded a non-empty
// `virus_mark` (from VirusMarkOnAddition) goes to the Changes list and the journal after the
// entry and before the alarm; other kinds ignore it. The alarm is host.RaiseAlarm(), which itself
// does nothing in passive mode; the plain beep of kIntegerOrBinaryChanged is host.Beep(), which
// always sounds. Never throws: a destination that fails is passed over and the others are still
// served. Every entry also goes to host.SendEvent() once its destinations are served, as an event
// with the action its kind gives (see ActionOf) and no further facts; the virus mark of kValueAdded
// as an event of its own.
void Emit(EntryKind kind, const std::string& line, ScanHost& host,
          const std::string& virus_mark = std::string());
// The same with what the entry is about (root, key, value, type, data, virus name) for its event.
// For kValueAdded with a virus mark, `facts.virus_name` names the virus.
void Emit(EntryKind kind, const std::string& line, ScanHost& host, const EventFacts& facts,
          const std::string& virus_mark = std::string());
// What an entry about value `name` of key `key_path` is about, for its event; with the value's
// type and rendered data when `value` is given.
EventFacts ValueFacts(EventAction action, Root root, const std::string& key_path,
                      const std::string& name, const RegValue* value = nullptr,
                      const std::string& data_text = std::string());
// The same for subkey `name` of key `key_path`: the event's key is the subkey itself.
EventFacts SubkeyFacts(EventAction action, Root root, const std::string& key_path,
                       const std::string& name);
// The event action of an entry of `kind` whose facts do not say more: kSubkeyAdded is "blocked"
// when the line ends with " BLOCKED!", kDeleted is a value's deletion.
EventAction ActionOf(EntryKind kind, const std::string& line);

}  // namespace vantorel
