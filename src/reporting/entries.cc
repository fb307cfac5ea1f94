// Entry texts and their routing. Each fixed text of an entry is spelled once, here.
#include "reporting/entries.h"

#include <array>
#include <exception>

#include "registry/registry.h"

namespace vantorel {

// In the C locale, 2 March 2024 at 14:05:09 gives "[03/02/24 14:05:09] ". The trailing space
// belongs to the stamp, so text put after it needs no space of its own.
std::string FormatStamp(const std::tm& when) {
  std::array<char, 128> date{};
  std::array<char, 128> time{};
  // A locale whose formats overflow the buffer gives an empty part rather than garbage.
  if (std::strftime(date.data(), date.size(), "%x", &when) == 0) date[0] = '\0';
  // A return of 0 leaves the array's contents unspecified, so the part is cut to nothing by hand.
  // Date and time have a buffer each, so one that does not fit leaves the other intact.
  if (std::strftime(time.data(), time.size(), "%X", &when) == 0) time[0] = '\0';
  std::string stamp;
  stamp.reserve(32);
  stamp += '[';
  stamp += date.data();
  stamp += ' ';
  stamp += time.data();
  stamp += "] ";
  return stamp;
}

// The abbreviation is made a std::string first so that + appends the backslash; on a plain char
// pointer it would be pointer arithmetic.
std::string RootPrefix(Root root) { return std::string(RootAbbreviation(root)) + '\\'; }

// Only one separator is added, between key path and name. The prefix brings its own backslash, so
// the key path must not start with one: "HKCU\", "Software\Run" and "x" give
// "HKCU\Software\Run\x".
std::string Location(const std::string& root_prefix, const std::string& key_path,
                     const std::string& name) {
  std::string text;
  text.reserve(root_prefix.size() + key_path.size() + name.size() + 1);
  text += root_prefix;
  text += key_path;
  text += '\\';
  text += name;
  return text;
}

// The suffix has to stay the very end of the line: ActionOf() looks for it there to tell a blocked
// subkey from one that was only added.
std::string SubkeyAddedEntry(const std::string& stamp, const KindTexts& kinds,
                             const std::string& location, bool blocked) {
  std::string text = stamp + kinds.added + location;
  if (blocked) text += kBlockedSuffix;
  return text;
}

// Unlike a subkey's, a blocked value's entry has a kind of its own. ActionOf() does not look at
// the text for values, so a caller that passes `blocked` must emit the line as kValueAddedBlocked.
std::string ValueAddedEntry(const std::string& stamp, const KindTexts& kinds,
                            const std::string& location, const std::string& value_text,
                            bool blocked) {
  std::string text = stamp + kinds.added + location + "=" + value_text;
  if (blocked) text += kBlockedSuffix;
  return text;
}

// Nothing is put between the kind text and the location, so the kind text has to end with whatever
// separates the two. The same holds for the added and rename texts, but not for value_changed and
// incorrect_value, whose builders add the space.
std::string DeletedEntry(const std::string& stamp, const KindTexts& kinds,
                         const std::string& location) {
  return stamp + kinds.deleted + location;
}

// The stamp's own space and the one added here put two spaces before the kind text. The arrow has
// a space only after it: old "a" and new "b" end the line with " : a=> b".
std::string ValueChangedEntry(const std::string& stamp, const KindTexts& kinds,
                              const std::string& location, const std::string& old_value,
                              const std::string& new_value) {
  return stamp + " " + kinds.value_changed + " " + location + " : " + old_value + "=>" + " " +
         new_value;
}

// An empty reason leaves out the parentheses as well, so the line then ends with the location.
std::string BlockFailedEntry(const std::string& stamp, const std::string& location,
                             const std::string& reason) {
  std::string text = stamp + "NOT BLOCKED, will try again: " + location;
  if (!reason.empty()) text += " (" + reason + ")";
  return text;
}

std::string BlockDeniedEntry(const std::string& stamp, const std::string& location,
                             const std::string& reason) {
  std::string text = stamp + "NOT BLOCKED, tried again when the key changes: " + location;
  if (!reason.empty()) text += " (" + reason + ")";
  return text;
}

std::string DamagedNameEntry(const std::string& stamp, const std::string& key_location,
                             const std::string& what) {
  return stamp + "Damaged registry store: " + key_location + " holds " + what +
         ", which the registry cannot hold; it is left alone";
}

std::string BlockRetriedEntry(const std::string& stamp, const std::string& location) {
  return stamp + "Blocked on a later try: " + location;
}

namespace {
// Takes the text by value, so a caller's freshly built line is moved in and extended in place. "X"
// with reason "busy" gives "X (busy)"; with no reason it comes back unchanged.
std::string WithReason(std::string text, const std::string& reason) {
  if (!reason.empty()) text += " (" + reason + ")";
  return text;
}
}  // namespace

std::string WriteBackFailedEntry(const std::string& stamp, const std::string& location,
                                 const std::string& reason) {
  return WithReason(stamp + "NOT RESTORED: " + location, reason);
}

std::string FixFailedEntry(const std::string& stamp, const std::string& location,
                           const std::string& reason) {
  return WithReason(stamp + "NOT REMOVED, will try again: " + location, reason);
}

std::string IncorrectValueEntry(const std::string& stamp, const KindTexts& kinds,
                                const std::string& location, const std::string& data) {
  return stamp + kinds.incorrect_value + " " + location + "=" + data;
}

std::string AddressBlockEntry(const std::string& location, const std::string& data) {
  return std::string(kAddressBlock) + " " + location + "=" + data;
}

std::string AddressBlockFailedEntry(const std::string& stamp, const std::string& location,
                                    const std::string& reason) {
  return WithReason(stamp + "NOT REMOVED (blocked program list): " + location, reason);
}

// Only the old name gets the full location; the new one stands bare because it lies in the same
// key: "HKCU\Software\Run\old=>new=data" after the stamp and kind text.
std::string RenameEntry(const std::string& stamp, const KindTexts& kinds,
                        const std::string& root_prefix, const std::string& key_path,
                        const std::string& old_name, const std::string& new_name,
                        const std::string& value_text) {
  return stamp + kinds.rename + Location(root_prefix, key_path, old_name) + "=>" + new_name + "=" +
         value_text;
}

std::string VirusMarkOnAddition(const std::string& virus_name) {
  return "May be a virus! " + virus_name;
}

std::string VirusMarkOnChange(const std::string& virus_name) {
  return "May be a virus: " + virus_name + " !";
}

std::string IniSizeChangedEntry(IniFile file) {
  return file == IniFile::kWinIni ? "Win.ini changed" : "System.ini changed";
}

std::string IniLineChangedEntry(IniFile file, const std::string& old_line,
                                const std::string& new_line) {
  // The parentheses are needed: + binds tighter than ?:, so without them a win.ini entry would be
  // the bare "WIN.INI: " with neither line.
  return (file == IniFile::kWinIni ? "WIN.INI: " : "SYSTEM.INI: ") + old_line + "-->" + new_line;
}

std::string MonitoringSwitchedEntry(const KindTexts& kinds, bool enabled) {
  return enabled ? kinds.monitoring_enabled : kinds.monitoring_disabled;
}

void RestoreDefaultTexts(KindTexts& kinds) {
  // Has to be taken out before the assignment below, which overwrites every member of `kinds`.
  std::string rename = std::move(kinds.rename);
  kinds = KindTexts{};
  kinds.rename = std::move(rename);
}

std::string StoreDamagedEntry(const std::string& damage) {
  return damage + "; registry monitoring is not running";
}

std::string StoreReplacedEntry(const std::string& what_happened) {
  return what_happened +
         " while Vantorel ran; monitoring goes on with the new file, from what it holds now";
}

// With `unusable` empty the line reads "<what happened> while Vantorel ran; registry monitoring is
// not running until ..."; otherwise the cause stands before the semicolon.
std::string StoreLostEntry(const std::string& what_happened, const std::string& unusable) {
  std::string text = what_happened + " while Vantorel ran";
  if (!unusable.empty()) text += ", and it cannot be used: " + unusable;
  return text + "; registry monitoring is not running until a registry store is there again";
}

std::string StoreBackEntry(const std::string& path) {
  return "A registry store is at '" + path +
         "' again; monitoring goes on with it, from what it holds now";
}

std::string JournalNotWrittenEntry(const std::string& reason) {
  return "Journal not written: " + reason;
}

namespace {

// The order of these names means nothing; the order of serving is the order within each array of
// RouteOf().
enum Step { kBeep, kMessage, kChanges, kJournal, kMark, kAlarm, kEnd };

// The destinations of each kind, in order; kEnd closes a route.
constexpr std::array<Step, 6> RouteOf(EntryKind kind) {
  switch (kind) {
    case EntryKind::kSubkeyAdded:
    case EntryKind::kValueAddedBlocked:
    case EntryKind::kDeleted:
    case EntryKind::kStringChanged:
    case EntryKind::kRenamed:
      return {kMessage, kChanges, kJournal, kAlarm, kEnd, kEnd};
    case EntryKind::kValueAdded:
      // The longest route: five steps and the closing kEnd fill the array. A sixth destination
      // needs a larger array here and in the return type.
      return {kMessage, kChanges, kJournal, kMark, kAlarm, kEnd};
    case EntryKind::kIntegerOrBinaryChanged:
      return {kBeep, kMessage, kChanges, kJournal, kEnd, kEnd};
    case EntryKind::kStoreDamaged:
    case EntryKind::kStoreReplaced:
    case EntryKind::kStoreLost:
    case EntryKind::kStoreBack:
    case EntryKind::kStoreReadOnly:
      return {kMessage, kChanges, kJournal, kEnd, kEnd, kEnd};
    case EntryKind::kMonitoringSwitched:
      return {kChanges, kJournal, kMessage, kEnd, kEnd, kEnd};
    case EntryKind::kProgramClosing:
      return {kMessage, kEnd, kEnd, kEnd, kEnd, kEnd};
    case EntryKind::kJournalNotWritten:
      // The journal refused a line: a line about that can only go to the Changes list.
      return {kChanges, kEnd, kEnd, kEnd, kEnd, kEnd};
    // These kinds share the return after the switch. They are named instead of left to a default
    // so that a compiler can warn when a new kind has no route.
    case EntryKind::kWinIniLineChanged:
    case EntryKind::kBlockFailed:
    case EntryKind::kWriteBackFailed:
    case EntryKind::kEventsNotSent:
    case EntryKind::kVirusMark:
    case EntryKind::kAddressBlock:
    case EntryKind::kIncorrectValue:
    case EntryKind::kIniSizeChanged:
    case EntryKind::kSystemIniLineChanged:
    case EntryKind::kNotice:
      break;
  }
  return {kChanges, kJournal, kEnd, kEnd, kEnd, kEnd};
}

// One destination of an entry. A destination that fails is passed over: the others still get the
// line and the scan that reports it goes on with its tick.
void Serve(Step step, const std::string& line, ScanHost& host, const std::string& virus_mark) {
  try {
    switch (step) {
      case kBeep:
        host.Beep();
        break;
      case kMessage:
        host.SetCurrentMessage(line);
        break;
      case kChanges:
        host.AppendChange(line);
        break;
      case kJournal:
        host.AddToLog(line);
        break;
      case kMark:
        // Each nested call has its own try, so a Changes list that fails still leaves the mark to
        // the journal. The nested steps do not use the mark, so an empty one is passed and the
        // recursion goes one level deep.
        if (!virus_mark.empty()) {
          Serve(kChanges, virus_mark, host, std::string());
          Serve(kJournal, virus_mark, host, std::string());
        }
        break;
      case kAlarm:
        host.RaiseAlarm();
        break;
      case kEnd:
        break;
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

// Without `value` the type and data stay at the defaults of EventFacts, and `data_text` is not
// used even when it is given.
EventFacts ValueFacts(EventAction action, Root root, const std::string& key_path,
                      const std::string& name, const RegValue* value,
                      const std::string& data_text) {
  EventFacts facts;
  facts.action = action;
  facts.root = root;
  facts.key_path = key_path;
  facts.value_name = name;
  if (value != nullptr) {
    facts.type = value->type;
    facts.new_data = data_text;
  }
  return facts;
}

// The name becomes part of the key path and value_name is left unset: key "Software\Run" and
// subkey "X" give "Software\Run\X".
EventFacts SubkeyFacts(EventAction action, Root root, const std::string& key_path,
                       const std::string& name) {
  EventFacts facts;
  facts.action = action;
  facts.root = root;
  facts.key_path = key_path + '\\' + name;
  return facts;
}

EventAction ActionOf(EntryKind kind, const std::string& line) {
  switch (kind) {
    case EntryKind::kSubkeyAdded: {
      const std::string suffix = kBlockedSuffix;
      // The length test must come first: the sizes are unsigned, so for a shorter line the
      // subtraction would wrap and compare() would throw std::out_of_range. The suffix has 9
      // characters, so a line of 30 is compared from position 21.
      const bool blocked = line.size() >= suffix.size() &&
                           line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
      return blocked ? EventAction::kBlocked : EventAction::kSubkeyAdded;
    }
    case EntryKind::kValueAdded:
      return EventAction::kValueAdded;
    case EntryKind::kValueAddedBlocked:
      return EventAction::kBlocked;
    case EntryKind::kDeleted:
      return EventAction::kValueDeleted;
    case EntryKind::kVirusMark:
      return EventAction::kVirusMark;
    case EntryKind::kStringChanged:
    case EntryKind::kIntegerOrBinaryChanged:
      return EventAction::kValueChanged;
    case EntryKind::kAddressBlock:
      return EventAction::kBlockedProgram;
    case EntryKind::kBlockFailed:
    case EntryKind::kWriteBackFailed:
      return EventAction::kNotBlocked;
    case EntryKind::kIncorrectValue:
      return EventAction::kIncorrectValueRemoved;
    case EntryKind::kRenamed:
      return EventAction::kValueRenamed;
    case EntryKind::kIniSizeChanged:
    case EntryKind::kWinIniLineChanged:
    case EntryKind::kSystemIniLineChanged:
      return EventAction::kIniLineChanged;
    case EntryKind::kMonitoringSwitched:
      return EventAction::kMonitoringOn;
    case EntryKind::kProgramClosing:
      return EventAction::kMonitoringOff;
    case EntryKind::kStoreDamaged:
    case EntryKind::kStoreReplaced:
    case EntryKind::kStoreLost:
    case EntryKind::kStoreBack:
    case EntryKind::kStoreReadOnly:
    case EntryKind::kJournalNotWritten:
    case EntryKind::kEventsNotSent:
    case EntryKind::kNotice:
      return EventAction::kStoreNotice;
  }
  // Every kind returns inside the switch; this is reached only by a number that is no enumerator.
  return EventAction::kStoreNotice;
}

// Works in two stages: first the route, where Serve() shields each step by itself, then the event
// under a try of its own. An event that cannot be sent therefore takes nothing away from the
// user's lists and alarm, which were served before it.
void Emit(EntryKind kind, const std::string& line, ScanHost& host, const EventFacts& facts,
          const std::string& virus_mark) {
  for (Step step : RouteOf(kind)) {
    // Routes are padded with kEnd, so the first one ends the walk.
    if (step == kEnd) break;
    Serve(step, line, host, virus_mark);
  }
  // A notice about the events themselves would only queue behind the events it is about.
  if (kind == EntryKind::kEventsNotSent) return;
  try {
    // What the start-up comparison found goes out as its own action: collectors tell it from what
    // was seen as it happened. The entry's text still says what it was.
    const std::string_view note = kWhileClosedNote;
    // As in ActionOf(), the length is tested before the subtraction, which would wrap for a line
    // shorter than the note. The note must be the last thing in the line to count.
    if (line.size() >= note.size() &&
        line.compare(line.size() - note.size(), note.size(), note) == 0) {
      // The caller's facts are const, so a copy carries the new action; root, key, value and data
      // go out as given.
      EventFacts closed = facts;
      closed.action = EventAction::kWhileNotRunning;
      host.SendEvent(closed, line);
    } else {
      host.SendEvent(facts, line);
    }
    // Matches the route: only kValueAdded has the kMark step, so a mark passed with another kind
    // reaches neither the lists nor the events.
    if (kind == EntryKind::kValueAdded && !virus_mark.empty()) {
      // Copied from `facts`, not from the changed copy above, and the action is set anew: the mark
      // goes out as kVirusMark even when its entry went out as kWhileNotRunning.
      EventFacts mark = facts;
      mark.action = EventAction::kVirusMark;
      host.SendEvent(mark, virus_mark);
    }
  } catch (const std::exception&) {
  }
}

// For callers with nothing to add: the action comes from the kind, and for a subkey also from the
// line. Passing the facts on selects the other overload, which does all the sending.
void Emit(EntryKind kind, const std::string& line, ScanHost& host, const std::string& virus_mark) {
  EventFacts facts;
  facts.action = ActionOf(kind, line);
  // Only the two line-changed kinds tell the file by themselves. kIniSizeChanged covers both
  // files, so its event leaves `file` unset and just the text names it.
  if (kind == EntryKind::kWinIniLineChanged) facts.file = "win.ini";
  if (kind == EntryKind::kSystemIniLineChanged) facts.file = "system.ini";
  Emit(kind, line, host, facts, virus_mark);
}

}  // namespace vantorel
