// Value change control and its reset.
#include "engine/value_change.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "engine/autostart_list.h"
#include "platform/unicode.h"
#include "registry/value_text.h"
#include "reporting/entries.h"

namespace vantorel {
namespace {

constexpr size_t kPositions = KeyTable::kValuePositions;

bool Gone(const StoreStatus& status) { return status.ok() || status.code == StoreCode::kNotFound; }

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Value names compare without regard to case, as the registry compares them.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && UpperName(a) == UpperName(b);
}

// The old text kept under `name`, looked for at `position` first; -1 when none is kept.
int OldValueIndex(const Slot& slot, const std::string& name, size_t position) {
  const std::vector<std::string>& names = slot.old_value_names;
  if (position < names.size() && SameName(names[position], name)) {
    return static_cast<int>(position);
  }
  auto it = std::find_if(names.begin(), names.end(),
                         [&name](const std::string& kept) { return SameName(kept, name); });
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// The types compared, restored and looked up as texts: strings, expandable strings (many
// autostart values are) and multi-strings.
bool IsComparedString(uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// The data of an empty string, which stands for the values that are not compared as texts.
const std::string& EmptyStringData() {
  static const std::string data = StringData("");
  return data;
}

// The text of a compared string as entries show it.
std::string StringText(const RegValue& value) { return FormatValueData(value.type, value.data); }

// The names the addition scan's snapshot holds, upper-cased: value change control acts only on
// values whose addition has been reported, so that it never removes or rewrites a value before the
// journal has said that it appeared.
class RecordedNames {
 public:
  explicit RecordedNames(const std::vector<std::string>& names) {
    set_.reserve(names.size());
    for (const std::string& name : names) set_.insert(UpperName(name));
  }
  bool Holds(const std::string& name) const { return set_.count(UpperName(name)) != 0; }

 private:
  std::unordered_set<std::string> set_;
};

bool HasDriveForm(const std::string& value) {
  return value.size() >= 3 && value[1] == ':' && value[2] == '\\';
}

// What the path checks remember: a value's text whose program exists (the text may be a command
// line, "C:\App\app.exe /quiet"). Known texts are looked up again the same way, so that such a
// text stays known while its program stays (looked up again as a file of that whole name, it was
// forgotten and asked about afresh at every pass).
PathChecks::Lookup ProgramLookup(const ScanContext& ctx) {
  if (!ctx.path_exists) return {};
  return [&ctx](const std::string& text) { return CommandLineProgramExists(text, ctx.path_exists); };
}

// The incorrect-value test as the passes make it: a file known to exist is taken from the path
// checks, anything else is looked up now.
bool IncorrectPath(const std::string& value, ScanContext& ctx) {
  if (!HasDriveForm(value) || !ctx.path_exists) return false;
  return !ctx.path_checks.Exists(value, ProgramLookup(ctx));
}

int32_t IntegerOf(const RegValue& value) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(value.data[i]);
  return static_cast<int32_t>(u);
}

// The first byte of binary data. Data longer than the wrapper's 255-byte buffer is read whole by
// the raw read, so its first byte is taken all the same; empty data counts as a zero byte.
unsigned char FirstByte(const RegValue& value) {
  return value.data.empty() ? 0 : static_cast<unsigned char>(value.data[0]);
}

// Reads the key's values, and their names into `names`; false when the store could not be read.
bool ReadValues(TRegistry& reg, std::vector<RegValue>& values, std::vector<std::string>& names) {
  names.clear();
  if (!reg.GetValues(values)) return false;
  names.reserve(values.size());
  for (const RegValue& value : values) names.push_back(value.name);
  return true;
}

// The string values the addition scan reported since the latest pass become the old state they
// are compared with, their data as the added entry named it: a value added and changed before this
// control first read it is reported as changed from that data, and "Block all changes" brings
// that data back. The old text of an earlier value of the same name gives way, since the value was
// reported as added anew. A reset's lists take them while the old list is being taken afresh.
// The integers and binary data wait for the second pass, which sets their tables.
void TakeAddedStrings(Slot& slot) {
  const bool standing = !slot.old_values.empty();
  OldValueList& texts = standing ? slot.old_values : slot.reset_values;
  NameList& names = standing ? slot.old_value_names : slot.reset_value_names;
  std::unordered_map<std::string, size_t> at;
  at.reserve(names.size() + slot.added_data.size());
  for (size_t j = 0; j < names.size(); ++j) at.emplace(UpperName(names[j]), j);
  std::vector<RegValue> numbers;
  for (RegValue& value : slot.added_data) {
    if (!IsComparedString(value.type)) {
      numbers.push_back(std::move(value));
      continue;
    }
    const auto [found, fresh] = at.try_emplace(UpperName(value.name), names.size());
    const std::string text = StringText(value);
    if (fresh) {
      names.push_back(value.name);
      texts.push_back(text, value.type, value.data);
    } else {
      texts.Set(found->second, text, value.type, value.data);
    }
  }
  slot.added_data.swap(numbers);
}

class FirstPass {
 public:
  FirstPass(KeyTable& table, int index, ScanContext& ctx, ScanHost& host)
      : table_(table),
        index_(index),
        slot_(table.slot(index)),
        reg_(*slot_.reg),
        ctx_(ctx),
        host_(host) {}

  void Run() {
    std::vector<std::string> names;
    // The names and every value in one read: as if each value had been read right after the
    // names. The pass's own writes touch only the value just compared, so no later read of the
    // slot would see them.
    std::vector<RegValue> values;
    if (!ReadValues(reg_, values, names)) return;
    // Old texts are found by their value's name, so the list need not line up with the names
    // by position; no addition or deletion may be pending. While the old texts are being taken
    // afresh (after a reset) strings wait, but integers and binary data are still compared: the
    // second pass overwrites their old state, and a change made just before would go unseen.
    if (names.size() != slot_.previous_names.size()) return;
    // Equal counts do not make equal names: a value deleted and another added since the addition
    // scan's last pass leave the count as it was, and the new one is the addition scan's first.
    const RecordedNames recorded(slot_.previous_names);
    ctx_.root_prefix = RootPrefix(reg_.RootKey());
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string name = names[i];
      const RegValue& value = values[i];
      if (!recorded.Holds(name)) continue;
      if (IsComparedString(value.type)) {
        String(i, name, value);
      } else if (value.type == kRegDword && value.data.size() >= 4) {
        Integer(i, name, IntegerOf(value));
      } else if (value.type == kRegBinary) {
        Binary(i, name, FirstByte(value));
      }
    }
  }

 private:
  std::string LocationOf(const std::string& name) const {
    return Location(ctx_.root_prefix, reg_.CurrentPath(), name);
  }
  // The event facts of a change of `name` from `old_text` to `text`.
  EventFacts ChangeFacts(EventAction action, const std::string& name, uint32_t type,
                         const std::string& old_text, const std::string& text) const {
    EventFacts facts = ValueFacts(action, reg_.RootKey(), reg_.CurrentPath(), name);
    facts.type = type;
    facts.old_data = old_text;
    facts.new_data = text;
    return facts;
  }

  void String(size_t i, const std::string& name, const RegValue& value) {
    const std::string text = StringText(value);
    if (slot_.fix && value.type == kRegSz && IncorrectPath(text, ctx_)) {
      // The other incorrect values of the slot go in the same tick (each is found by its name,
      // so nothing shifts); its string changes wait for the next one.
      Fix(name, text);
      strings_done_ = true;
      return;
    }
    if (slot_.old_values.empty() || strings_done_) return;
    const int j = OldValueIndex(slot_, name, i);
    if (j < 0 || slot_.old_values[j] == text) return;
    const std::string old_text(slot_.old_values[j]);
    const OldData old_data{slot_.old_values.type(j), slot_.old_values.data(j)};
    const std::string location = LocationOf(name);
    const bool block = host_.BlockAllChanges();
    std::vector<std::pair<std::string, std::string>>& refused = slot_.refused_restores;
    auto was_refused = std::find_if(refused.begin(), refused.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    const bool retry = was_refused != refused.end() && was_refused->second == text;
    if (was_refused != refused.end()) refused.erase(was_refused);
    // The state the next tick compares with is kept here rather than read again by the second
    // pass: another process may write the value in between, and that write must be compared too.
    std::string next_old = text;
    OldData next_data{value.type, value.data};
    bool restored_old = false;
    if (block) {
      // The old data comes back with its type, also over a change to blanks: an emptied
      // autostart value is a change like any other.
      next_old = old_text;
      next_data = old_data;
      try {
        reg_.WriteRaw(name, old_data.type, old_data.data);
        restored_old = true;
      } catch (const std::exception& e) {
        // Said once for this change; the old text stays the state to restore on the next ticks.
        refused.emplace_back(name, text);
        if (!retry) {
          Emit(EntryKind::kWriteBackFailed, WriteBackFailedEntry(ctx_.stamp, location, e.what()),
               host_, ChangeFacts(EventAction::kNotBlocked, name, value.type, old_text, text));
        }
      }
    }
    slot_.old_values.Set(j, next_old, next_data.type, next_data.data);
    strings_done_ = true;
    if (retry) return;  // this change was reported when its write-back first failed
    Emit(EntryKind::kStringChanged,
         ValueChangedEntry(ctx_.stamp, ctx_.kinds, location, old_text, text), host_,
         ChangeFacts(restored_old ? EventAction::kRestored : EventAction::kValueChanged, name,
                     value.type, old_text, text));
    if (ctx_.virus_lookup) {
      const std::string virus = ctx_.virus_lookup(text);
      if (!virus.empty()) {
        EventFacts facts = ChangeFacts(EventAction::kVirusMark, name, value.type, old_text, text);
        facts.virus_name = virus;
        Emit(EntryKind::kVirusMark, VirusMarkOnChange(virus), host_, facts);
      }
    }
    for (const std::string& program : ctx_.blocked_programs) {
      if (program.empty() || text.find(program) == std::string::npos) continue;
      // A second deletion of the same value simply fails.
      if (reg_.TryDeleteValue(name).ok()) NoteRemoved(name);
      Emit(EntryKind::kAddressBlock, AddressBlockEntry(location, text), host_,
           ChangeFacts(EventAction::kBlockedProgram, name, value.type, old_text, text));
    }
  }

  // Removes a value that names a missing drive path. A removal the store refuses is said once and
  // tried again on the next ticks without a new entry.
  void Fix(const std::string& name, const std::string& text) {
    const bool refused_before = Listed(slot_.refused_fixes, name);
    // The test looks once more than the caller's fresh look (IncorrectPath): a file made in
    // between leaves the value where it is, rather than removing it without its line.
    EventFacts facts =
        ValueFacts(EventAction::kIncorrectValueRemoved, reg_.RootKey(), reg_.CurrentPath(), name);
    facts.type = kRegSz;
    facts.new_data = text;
    if (!refused_before && !IsIncorrectValue(text, LocationOf(name), ctx_, host_, &facts)) return;
    const StoreStatus status = reg_.TryDeleteValue(name);
    std::vector<std::string>& refused = slot_.refused_fixes;
    if (Gone(status)) {
      if (status.ok()) NoteRemoved(name);
      refused.erase(std::remove(refused.begin(), refused.end(), name), refused.end());
    } else if (!refused_before) {
      refused.push_back(name);
      facts.action = EventAction::kNotBlocked;
      Emit(EntryKind::kWriteBackFailed,
           FixFailedEntry(ctx_.stamp, LocationOf(name), status.message), host_, facts);
    }
  }

  // The program's own removal: the addition scan reports it and rename control does not take it
  // for half of a rename.
  void NoteRemoved(const std::string& name) {
    slot_.removed_by_program.push_back(name);
    const std::vector<std::string>& renames = slot_.rename_previous;
    auto it = std::find_if(renames.begin(), renames.end(),
                           [&name](const std::string& kept) { return SameName(kept, name); });
    if (it != renames.end()) {
      std::vector<std::string>& own = slot_.rename_previous.Mutable();
      own.erase(own.begin() + (it - renames.begin()));
    }
  }

  void Integer(size_t i, const std::string& name, int32_t number) {
    if (!slot_.old_values.empty()) {
      const int j = OldValueIndex(slot_, name, i);
      if (j >= 0) slot_.old_values.Set(j, "", kRegSz, EmptyStringData());
    }
    if (i >= kPositions) return;
    table_.cur_integer(index_, i) = number;
    const int32_t old_number = table_.old_integer(index_, i);
    if (!SameTableName(i, name) || number == old_number) return;
    Emit(EntryKind::kIntegerOrBinaryChanged,
         ValueChangedEntry(ctx_.stamp, ctx_.kinds, LocationOf(name), std::to_string(old_number),
                           std::to_string(number)),
         host_,
         ChangeFacts(EventAction::kValueChanged, name, kRegDword, std::to_string(old_number),
                     std::to_string(number)));
  }

  void Binary(size_t i, const std::string& name, unsigned char byte) {
    if (i >= kPositions) return;
    table_.cur_first_byte(index_, i) = byte;
    const unsigned char old_byte = table_.old_first_byte(index_, i);
    if (!SameTableName(i, name) || byte == old_byte) return;
    Emit(EntryKind::kIntegerOrBinaryChanged,
         ValueChangedEntry(ctx_.stamp, ctx_.kinds, LocationOf(name), RenderFirstByte(old_byte),
                           RenderFirstByte(byte)),
         host_,
         ChangeFacts(EventAction::kValueChanged, name, kRegBinary, RenderFirstByte(old_byte),
                     RenderFirstByte(byte)));
  }

  // The old state at a position belongs to the value that stood there at the second pass; a value
  // that moved there since is not compared with another value's data.
  bool SameTableName(size_t i, const std::string& name) const {
    return i < kPositions && i < slot_.table_names.size() && slot_.table_names[i] == name;
  }

  KeyTable& table_;
  int index_;
  Slot& slot_;
  TRegistry& reg_;
  ScanContext& ctx_;
  ScanHost& host_;
  // After a string change of the slot no further string value is compared in this pass.
  bool strings_done_ = false;
};

// Returns true when the slot's old state now equals what was read: every old text the text of
// now. A key the store cannot read leaves the old state as it is.
bool SecondPass(KeyTable& table, int index) {
  Slot& slot = table.slot(index);
  TRegistry& reg = *slot.reg;
  std::vector<std::string> read_names;
  std::vector<RegValue> values;
  if (!ReadValues(reg, values, read_names) || read_names.size() != slot.previous_names.size()) {
    return false;
  }
  // The names of the values read, in their order: the old texts' names and the tables' names
  // alike, held once with the addition scan's or rename control's list when that holds the same.
  NameList names(std::move(read_names));
  ShareNames(slot, names);
  std::vector<std::string> texts;
  texts.reserve(names.size());
  size_t text_bytes = 0;
  bool numbers_moved = false;
  std::unordered_map<std::string, const RegValue*> added_numbers;
  for (const RegValue& value : slot.added_data) added_numbers[UpperName(value.name)] = &value;
  for (size_t i = 0; i < names.size(); ++i) {
    const RegValue& value = values[i];
    texts.push_back(IsComparedString(value.type) ? StringText(value) : std::string());
    text_bytes += texts.back().size();
    if (i >= kPositions) continue;
    // A value the addition scan reported since is compared next with the data its entry named;
    // the old state is then not the key's content, and the slot cannot rest.
    const RegValue* old = &value;
    if (!added_numbers.empty()) {
      const auto added = added_numbers.find(UpperName(names[i]));
      if (added != added_numbers.end() && added->second->type == value.type) old = added->second;
      numbers_moved = numbers_moved || old->data != value.data;
    }
    if (value.type == kRegBinary) {
      table.old_first_byte(index, i) = FirstByte(*old);
    } else if (value.type == kRegDword && old->data.size() >= 4) {
      table.old_integer(index, i) = IntegerOf(*old);
    }
  }
  slot.added_data.clear();
  slot.table_names = names;
  // The text, type and data of each compared string; other types as an empty string.
  auto take = [&](OldValueList& list, size_t i) {
    const RegValue& value = values[i];
    if (IsComparedString(value.type)) {
      list.push_back(texts[i], value.type, value.data);
    } else {
      list.push_back(texts[i], kRegSz, EmptyStringData());
    }
  };
  if (slot.old_values.empty()) {
    // Taken afresh: at start, after a string change, after a reset.
    OldValueList taken;
    taken.reserve(names.size(), text_bytes);
    for (size_t i = 0; i < names.size(); ++i) take(taken, i);
    slot.old_values.swap(taken);
    slot.old_value_names = names;
    return !numbers_moved;
  }
  // The list stands: each value keeps its own old text, a value new to the key (recorded by the
  // addition scan, or a new name) takes its text of now, and names that went are dropped. Each
  // kept entry is named by the name read at its position: the list of names is `names`.
  OldValueList kept;
  kept.reserve(names.size(), text_bytes);
  bool steady = true;
  for (size_t i = 0; i < names.size(); ++i) {
    const int j = OldValueIndex(slot, names[i], i);
    if (j >= 0) {
      kept.push_back_from(slot.old_values, j);
      steady = steady && slot.old_values[j] == texts[i];
    } else {
      take(kept, i);
    }
  }
  steady = steady && !numbers_moved;
  slot.old_values.swap(kept);
  slot.old_value_names = names;
  return steady;
}

// True when a tick of the slot would change nothing: value change control left it steady, the key
// was not written since, the addition scan's snapshot still holds as many names, and (for a slot
// with the fix flag that would compare this tick) no old text, which is the text of now, names a
// missing drive path, as files may go while the registry stands still.
bool Quiet(Slot& slot, const KeyChangeTracker& changes, ScanContext& ctx) {
  if (!slot.change_steady || changes.Changed(slot.reg->CurrentKeyId()) ||
      slot.previous_names.size() != slot.change_steady_count) {
    return false;
  }
  // The texts stand still while the slot is quiet; once all were found to exist, they are asked
  // about again only after the path checks forgot one. Right after a reset they wait in the
  // reset lists, from where this pass takes them back.
  if (slot.fix && slot.paths_checked != ctx.path_checks.generation()) {
    const OldValueList& old = slot.old_values.empty() ? slot.reset_values : slot.old_values;
    for (size_t i = 0; i < old.size(); ++i) {
      // Only plain strings are tested for a missing program.
      if (old.type(i) == kRegSz && IncorrectPath(std::string(old[i]), ctx)) return false;
    }
    slot.paths_checked = ctx.path_checks.generation();
  }
  return true;
}

}  // namespace

std::string RenderFirstByte(unsigned char byte) {
  if ((byte >= 0x20 && byte < 0x7f) || byte >= 0xa0) return std::string(1, static_cast<char>(byte));
  char text[16];
  std::snprintf(text, sizeof text, "(0x%02x)", byte);
  return text;
}

bool IsIncorrectValue(const std::string& value, const std::string& location, const ScanContext& ctx,
                      ScanHost& host, const EventFacts* facts) {
  if (!HasDriveForm(value) || !ctx.path_exists ||
      CommandLineProgramExists(value, ctx.path_exists)) {
    return false;
  }
  EventFacts removed;
  if (facts != nullptr) removed = *facts;
  removed.action = EventAction::kIncorrectValueRemoved;
  Emit(EntryKind::kIncorrectValue, IncorrectValueEntry(ctx.stamp, ctx.kinds, location, value), host,
       removed);
  return true;
}

void ValueChangePass(KeyTable& table, ScanContext& ctx, ScanHost& host) {
  const int count = table.slot_count();
  // Begun before any slot is read, so that a write made during the tick is read at the next one.
  KeyChangeTracker& changes = ctx.value_changes;
  changes.Begin(table.store(), table.build_generation());
  if (ctx.before_control_reads) ctx.before_control_reads();
  size_t live = 0;
  for (int i = 0; i < count; ++i) {
    if (table.slot(i).fix) live += table.slot(i).previous_names.size();
  }
  ctx.path_checks.BeginPass(ProgramLookup(ctx), live);
  for (int i = 0; i < count; ++i) {
    if (!table.slot(i).added_data.empty()) TakeAddedStrings(table.slot(i));
  }
  std::vector<char> quiet(count, 0);
  for (int i = 0; i < count; ++i) quiet[i] = Quiet(table.slot(i), changes, ctx);
  for (int i = 0; i < count; ++i) {
    if (!quiet[i]) FirstPass(table, i, ctx, host).Run();
  }
  for (int i = 0; i < count; ++i) {
    Slot& slot = table.slot(i);
    if (quiet[i]) {
      // After a reset the second pass would take the old texts afresh from the unwritten key.
      if (slot.old_values.empty()) {
        slot.old_values.swap(slot.reset_values);
        slot.old_value_names.swap(slot.reset_value_names);
      }
      continue;
    }
    if (slot.old_values.empty()) {
      // After a reset the key's texts are taken afresh only for values the old state lacks.
      slot.old_values.swap(slot.reset_values);
      slot.old_value_names.swap(slot.reset_value_names);
    }
    slot.reset_values.clear();
    slot.reset_value_names.clear();
    slot.change_steady = SecondPass(table, i);
    slot.change_steady_count = slot.previous_names.size();
    // A slot read only for the sweep that found it as it was keeps the timer's rest.
    if (slot.change_steady && changes.SweptOnly(slot.reg->CurrentKeyId())) quiet[i] = 1;
  }
  changes.End();
  // Files are not watched: a program file may go at any moment. Each pass looks a share of the
  // program paths up again (PathChecks), so the timer may rest all the same: it is woken by the
  // next write or by Timer3's tick, and its next pass looks at the next share.
  bool settled = changes.quiet();
  for (int i = 0; i < count && settled; ++i) settled = quiet[i];
  ctx.value_quiet = settled;
}

void ResetOldValues(KeyTable& table) {
  const int count = table.slot_count();
  for (int i = 0; i < count; ++i) {
    Slot& slot = table.slot(i);
    if (!slot.old_values.empty()) {
      slot.reset_values.swap(slot.old_values);
      slot.reset_value_names.swap(slot.old_value_names);
    }
    slot.old_values.clear();
    slot.old_value_names.clear();
  }
}

}  // namespace vantorel
