// The watchdog's run; see monitor.h.
#include "engine/monitor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "controllist/control_list.h"
#include "engine/rename_control.h"
#include "engine/value_change.h"
#include "engine/watch_state.h"
#include "options/blocked_list.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"
#include "registry/settings.h"
#include "reporting/entries.h"
#include "reporting/journal.h"

namespace vantorel {

namespace {

constexpr ScanTimer kAllScanTimers[] = {ScanTimer::kTimer1, ScanTimer::kTimer3,  ScanTimer::kTimer4,
                                        ScanTimer::kTimer5, ScanTimer::kFileMon, ScanTimer::kRound};
// The timers of the scans that read the store and stop while it is gone.
constexpr ScanTimer kStoreScanTimers[] = {ScanTimer::kTimer1, ScanTimer::kTimer4,
                                          ScanTimer::kTimer5};

void Remove(std::vector<ScanTimer>& timers, ScanTimer timer) {
  timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
}

bool Holds(const std::vector<ScanTimer>& timers, ScanTimer timer) {
  return std::find(timers.begin(), timers.end(), timer) != timers.end();
}

}  // namespace

Monitor::Monitor(Machine& machine, Clock& clock, MonitorView& view, ScanTimers& timers,
                 SteadyNow steady_now)
    : machine_(machine),
      clock_(clock),
      view_(view),
      timers_(timers),
      steady_now_(steady_now ? std::move(steady_now)
                             : [] { return std::chrono::steady_clock::now(); }) {
  // The program's connection never waits out another process's long transaction.
  machine_.store().SetBusyTimeout(kScanBusyTimeoutMs);
  table_ = std::make_unique<KeyTable>(machine_.store());
  ctx_.path_exists = [this](const std::string& path) { return machine_.WindowsPathExists(path); };
  ctx_.virus_lookup = [this](const std::string& text) { return virus_base_.Lookup(text); };
  ctx_.before_control_reads = [this] { AdditionsFirst(); };
  EventReporter::Hooks hooks;
  hooks.notice = [this](const std::string& text) {
    if (tick_depth_ > 0) {
      event_notices_.push_back(text);
    } else {
      Emit(EntryKind::kEventsNotSent, text, *this);
    }
  };
  const std::string source = machine_.folder().empty() ? "Windows registry" : machine_.folder();
  events_ = std::make_unique<EventReporter>(MakeSystemLog(std::string()), ComputerName(), source,
                                            std::move(hooks));
  state_writer_ = std::make_unique<StateWriter>();
}

Monitor::~Monitor() = default;

Monitor::Tick::~Tick() {
  if (--monitor_.tick_depth_ > 0) return;
  std::vector<std::string> event_notices;
  event_notices.swap(monitor_.event_notices_);
  for (const std::string& notice : event_notices) {
    Emit(EntryKind::kEventsNotSent, notice, monitor_);
  }
  if (monitor_.journal_notice_.empty()) return;
  const std::string notice = std::move(monitor_.journal_notice_);
  monitor_.journal_notice_.clear();
  Emit(EntryKind::kJournalNotWritten, notice, monitor_);
}

// ---------------------------------------------------------------------------------------------
// Start-up.

void Monitor::TakeIniSnapshots() { ini_watch_.TakeStartupSnapshots(machine_.WindowsDir()); }

void Monitor::LoadVirusBase() { virus_base_.Load(DataFile(kVirusBaseFileName)); }

void Monitor::RestoreDefaultTexts() { vantorel::RestoreDefaultTexts(ctx_.kinds); }

void Monitor::LoadBlockedList() {
  LoadBlockedTable(DataFile(kBlockedFileName), ctx_.blocked_programs);
}

void Monitor::BuildKeyTable() {
  table_->Build(DataFile(kControlListFileName));
  for (const std::string& problem : table_->control_list_problems()) {
    Emit(EntryKind::kNotice, problem, *this);
  }
}

void Monitor::PutUnderControl(const std::string& root_text, const std::string& path_text) {
  const std::string list = DataFile(kControlListFileName);
  AppendControlEntry(list, root_text, path_text);
  std::vector<ControlEntry> entries;
  ReadControlList(list, &entries);
  const int entry = entries.empty() ? 0 : static_cast<int>(entries.size()) - 1;
  std::string why;
  Tick tick(*this);
  const int slot = table_->WatchEntry(root_text, path_text, entry, &why);
  const std::string key = root_text + path_text;
  if (slot < 0) {
    Emit(EntryKind::kNotice,
         "Put under control, but not watched: " + key + " (" + why +
             "); it is watched from the next start-up on where it can be.",
         *this);
    return;
  }
  Emit(EntryKind::kNotice, "Put under control, watched from now on: " + key, *this);
  // The scans that skip unwritten keys look at the new slot at their next pass, and sleeping ones
  // wake: value change control takes the key's old state before the key changes.
  ctx_.addition_changes.Forget();
  ctx_.rename_changes.Forget();
  ctx_.value_changes.Forget();
  view_.KeysRebuilt();
  StoreFilesChanged();
}

std::string InstanceLockPath(const std::string& machine_folder) {
  return (machine_folder.empty() ? UserDataFolder() + "/vantorel" : machine_folder) +
         "/vantorel.lock";
}

std::string BringUpRequestPath(const std::string& machine_folder) {
  return (machine_folder.empty() ? UserDataFolder() + "/vantorel" : machine_folder) +
         "/vantorel.bringup";
}

void Monitor::CheckBringUpRequest() {
  if (bring_up_request_.empty() || !IsExistingFile(bring_up_request_)) return;
  std::error_code ignored;
  std::filesystem::remove(FsPath(bring_up_request_), ignored);
  const Tick tick(*this);
  view_.BringUp();
  Emit(EntryKind::kNotice,
       "Vantorel was started again on this machine; this one already watches it and goes on.",
       *this);
}

std::string Monitor::StatePath() const {
  const std::string journal = JournalPath();
  const size_t slash = journal.find_last_of("/\\");
  return (slash == std::string::npos ? std::string() : journal.substr(0, slash + 1)) +
         kStateFileName;
}

namespace {

std::string KeyIdentity(Root root, const std::string& path) {
  return std::string(RootAbbreviation(root)) + "\\" + UpperName(path);
}

bool IsCompareString(uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// The snapshot's lines without the empty ones after the last line that holds something.
std::vector<std::string> HeldLines(const std::vector<std::string>& lines) {
  size_t end = lines.size();
  while (end > 0 && lines[end - 1].empty()) --end;
  return std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

void Monitor::CompareSavedState() {
  if (state_compared_) return;
  state_compared_ = true;
  state_dirty_ = true;  // this run's state is written soon, whatever was found
  const Tick tick(*this);
  const std::string path = StatePath();
  const std::string stamp = FormatStamp(clock_.Now());
  // The slots by the key they watch (one key may be watched by more than one slot).
  std::unordered_multimap<std::string, int> slots_of;
  for (int i = 0; i < table_->slot_count(); ++i) {
    TRegistry& reg = *table_->slot(i).reg;
    if (!reg.HasCurrentKey() || !table_->slot(i).snapshot_taken) continue;
    slots_of.emplace(KeyIdentity(reg.RootKey(), reg.CurrentPath()), i);
  }
  // What the file tells of each slot, held until the whole file has read: a damaged file, or
  // one of another machine folder, changes nothing and reports nothing. The file is read a key at
  // a time (with thousands of values watched it is the largest thing the program ever reads).
  struct Report {
    EntryKind kind;
    std::string line;
    EventFacts facts;
  };
  struct Found {
    bool compared = false;
    NameList names;
    std::vector<std::string> subkeys;
    std::vector<Report> reports;
  };
  std::vector<Found> found;
  std::unique_ptr<WatchStateReader> reader;
  std::vector<RegValue> now;  // one key's values at a time, its room used again for the next
  auto compare_key = [&](SavedKey&& key) {
    const auto [first, last] = slots_of.equal_range(KeyIdentity(key.root, key.path));
    for (auto at = first; at != last; ++at) {
      Found& of_slot = found[static_cast<size_t>(at->second)];
      if (of_slot.compared) continue;  // the first of the file's entries for a key counts
      of_slot.compared = true;
      TRegistry& reg = *table_->slot(at->second).reg;
      // The store lists a key's values in the order the state saved them: while each value is
      // the saved one at the same place, no lookup is needed (the names before it are other
      // names, so it is also the first saved entry of its name). From the first that is not,
      // the saved values are looked up by name.
      std::unordered_map<std::string, const SavedValue*> by_name;
      bool in_step = true;
      const bool listed = reg.GetValues(now);
      const std::string root_prefix = RootPrefix(reg.RootKey());
      for (size_t i = 0; listed && i < now.size(); ++i) {
        const RegValue& value = now[i];
        const SavedValue* was = nullptr;
        if (in_step && i < key.values.size() && key.values[i].name == value.name) {
          was = &key.values[i];
        } else {
          if (in_step) {
            in_step = false;
            by_name.reserve(key.values.size());
            for (const SavedValue& saved : key.values) by_name.emplace(UpperName(saved.name), &saved);
          }
          const auto found_saved = by_name.find(UpperName(value.name));
          if (found_saved != by_name.end()) was = found_saved->second;
        }
        if (was == nullptr || !was->known || SameData(*was, value)) continue;
        const SavedValue& old = *was;
        RegValue old_value;
        old_value.type = old.type;
        old_value.data = old.data;
        const std::string old_text =
            old.digest ? "(" + std::to_string(old.length) + " bytes)" : RenderValueText(old_value);
        Report report{IsCompareString(value.type) ? EntryKind::kStringChanged
                                                  : EntryKind::kIntegerOrBinaryChanged,
                      ValueChangedEntry(stamp, ctx_.kinds,
                                        Location(root_prefix, reg.CurrentPath(), value.name),
                                        old_text, RenderValueText(value)) +
                          kWhileClosedNote,
                      ValueFacts(EventAction::kValueChanged, reg.RootKey(), reg.CurrentPath(),
                                 value.name, &value, RenderValueText(value))};
        report.facts.old_data = old_text;
        of_slot.reports.push_back(std::move(report));
      }
      // The names as the previous run saw them become the snapshot: the first addition pass
      // reports what came and went since, as additions are reported, blocked and recorded.
      std::vector<std::string> names;
      names.reserve(key.values.size());
      // Taken from the saved values unless another slot watches the same key.
      const bool last_slot = std::next(at) == last;
      for (SavedValue& value : key.values) {
        names.push_back(last_slot ? std::move(value.name) : value.name);
      }
      of_slot.names = NameList(std::move(names));
      // Mostly the names of the snapshot just taken: then held once.
      of_slot.names.ShareWith(table_->slot(at->second).previous_names);
      of_slot.subkeys = last_slot ? std::move(key.subkeys) : key.subkeys;
    }
  };
  const int err = ReadSettledFileInParts(
      path,
      [&] {
        found.assign(static_cast<size_t>(table_->slot_count()), Found());
        reader = std::make_unique<WatchStateReader>(compare_key);
      },
      [&](std::string_view part) { reader->Take(part); });
  if (err == ENOENT) return;  // the first start: nothing to compare with
  if (err != 0) {
    Emit(EntryKind::kNotice,
         "The saved watch state '" + path + "' cannot be read (" + std::strerror(err) +
             "): what changed while Vantorel was not running cannot be told this time; a fresh "
             "state is kept from now on.",
         *this);
    return;
  }
  if (!reader->Finish()) {
    Emit(EntryKind::kNotice,
         "The saved watch state '" + path + "' is damaged (" + reader->error() +
             "): what changed while Vantorel was not running cannot be told this time; a fresh "
             "state is kept from now on.",
         *this);
    return;
  }
  // Another machine folder's state says nothing about this one.
  if (reader->machine() != machine_.RegistryPath()) return;

  ctx_.stamp = stamp;
  bool compared = false;
  for (int i = 0; i < table_->slot_count(); ++i) {
    Found& of_slot = found[static_cast<size_t>(i)];
    if (!of_slot.compared) continue;  // not watched in the previous run
    Slot& slot = table_->slot(i);
    slot.previous_names = std::move(of_slot.names);
    slot.current_names = slot.previous_names;
    slot.previous_subkeys = std::move(of_slot.subkeys);
    compared = true;
    ctx_.root_prefix = RootPrefix(slot.reg->RootKey());
    for (Report& report : of_slot.reports) Emit(report.kind, report.line, *this, report.facts);
    of_slot = Found();
  }
  for (IniFile file : {IniFile::kWinIni, IniFile::kSystemIni}) {
    const SavedIni& ini = file == IniFile::kWinIni ? reader->win_ini() : reader->system_ini();
    const EntryKind kind =
        file == IniFile::kWinIni ? EntryKind::kWinIniLineChanged : EntryKind::kSystemIniLineChanged;
    for (const IniLineChange& change : DiffIniLines(ini.lines, ini_watch_.Snapshot(file).Lines)) {
      Emit(kind, IniLineChangedEntry(file, change.old_line, change.new_line) + kWhileClosedNote,
           *this);
    }
  }
  if (compared) {
    ctx_.report_every_difference = true;
    ctx_.entry_note = kWhileClosedNote;
  }
}

namespace {

// Thrown out of the state file's writing when a watched key cannot be read now: the file keeps
// what it held, and the state is written at the next chance.
struct StateNotRead {};

// The slot's key as the state keeps it (SaveSeenKey); false when the store did not answer.
bool SaveSlot(Slot& slot, SavedKey* key) {
  TRegistry& reg = *slot.reg;
  std::vector<RegValue> values;
  if (!reg.GetValues(values)) return false;
  *key = SaveSeenKey(reg.RootKey(), reg.CurrentPath(), slot.previous_names, slot.previous_subkeys,
                     values);
  return true;
}

}  // namespace

void Monitor::SaveState() {
  // A save under way on the writer's thread ends first: it must not put an older state in place
  // of this one.
  TakeStateSave(state_writer_->Finish());
  const auto started = std::chrono::steady_clock::now();
  NoteStateTaken();
  int next_slot = 0;
  auto next_key = [&](SavedKey* key) {
    while (next_slot < table_->slot_count()) {
      Slot& slot = table_->slot(next_slot++);
      if (!slot.reg->HasCurrentKey() || !slot.snapshot_taken) continue;
      if (!SaveSlot(slot, key)) throw StateNotRead{};
      return true;
    }
    return false;
  };
  try {
    WriteStateFile(StatePath(), machine_.RegistryPath(), next_key, IniSeen(IniFile::kWinIni),
                   IniSeen(IniFile::kSystemIni));
    state_dirty_ = false;
    state_save_failed_ = false;
    last_state_save_ = steady_now_();
    last_state_save_cost_ = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
  } catch (const StateNotRead&) {
    state_dirty_ = true;  // the store did not answer: written at the next chance
  } catch (const std::exception& e) {
    state_dirty_ = true;
    StateNotSaved(e.what());
  }
}

SavedIni Monitor::IniSeen(IniFile file) const {
  return {ini_watch_.Snapshot(file).SizeBlocks, HeldLines(ini_watch_.Snapshot(file).Lines)};
}

void Monitor::StateNotSaved(const std::string& why) {
  if (state_save_failed_) return;
  state_save_failed_ = true;
  Emit(EntryKind::kNotice,
       "The watch state could not be saved (" + why +
           "): changes made while Vantorel is not running cannot be told at its next start.",
       *this);
}

void Monitor::TakeStateSave(StateWriter::Result result) {
  switch (result.outcome) {
    case StateWriter::Outcome::kNone:
      return;
    case StateWriter::Outcome::kWritten:
      state_save_failed_ = false;
      last_state_save_cost_ = result.took;
      return;
    case StateWriter::Outcome::kNotRead:
      state_dirty_ = true;  // written at the next chance
      return;
    case StateWriter::Outcome::kFailed:
      state_dirty_ = true;
      StateNotSaved(result.error);
      return;
  }
}

void Monitor::FinishStateSave() { TakeStateSave(state_writer_->Finish()); }

void Monitor::NoteStateTaken() {
  // Before anything is read for the save: a write after this is seen by the next look.
  uint64_t counter = 0;
  state_counter_known_ = machine_.store().KeysChangedSince(0, &counter, nullptr).ok();
  state_counter_ = counter;
  state_table_generation_ = table_->build_generation();
  state_store_moved_ = false;
}

bool Monitor::WatchedKeyWritten() {
  if (!state_counter_known_ || state_table_generation_ != table_->build_generation()) return true;
  uint64_t counter = 0;
  std::vector<KeyId> written;
  if (!machine_.store().KeysChangedSince(state_counter_, &counter, &written).ok()) return true;
  std::unordered_set<KeyId> watched;
  for (int i = 0; i < table_->slot_count(); ++i) {
    const KeyId key = table_->slot(i).reg->CurrentKeyId();
    if (key != 0) watched.insert(key);
  }
  for (KeyId key : written) {
    if (watched.count(key) != 0) return true;
  }
  // Only other keys were written: the state as saved still holds for every watched one.
  state_counter_ = counter;
  return false;
}

void Monitor::SaveStateIfDue() {
  TakeStateSave(state_writer_->Take());
  if (!state_compared_ || state_writer_->Busy()) return;
  if (!state_dirty_ && !state_store_moved_) return;
  const auto now = steady_now_();
  // A large state takes a while to write (a fifth of a second at 90 keys of 1,200 values): while
  // reports keep coming it is written at most once per twenty times what the last write took, so
  // that its reading and writing take a twentieth of the time at most.
  const auto gap = std::max<std::chrono::milliseconds>(kStateInterval, 20 * last_state_save_cost_);
  if (now - last_state_save_ < gap) return;
  if (!state_dirty_) {
    // The store moved, but a pass that reads keys is not a change of what the state holds: the
    // passes after a start read every key once, the sweep reads one now and then, and writes to
    // keys nobody watches move the store too. Each would have the whole state written again.
    state_store_moved_ = false;
    if (!WatchedKeyWritten()) return;
  }
  RegistryStore::Opener open = machine_.store().ConnectionOpener();
  if (!open) {
    SaveState();  // a store that gives no other connection is read here
    return;
  }
  // On the writer's thread, so that no tick waits for every watched value to be read and the file
  // to be written: the names and subkeys as the addition scan has seen them now, the data as the
  // writer reads it.
  SeenState seen;
  seen.file = StatePath();
  seen.machine = machine_.RegistryPath();
  for (int i = 0; i < table_->slot_count(); ++i) {
    const Slot& slot = table_->slot(i);
    if (!slot.reg->HasCurrentKey() || !slot.snapshot_taken) continue;
    seen.keys.push_back(SeenKey{slot.reg->RootKey(), slot.reg->CurrentPath(), slot.previous_names,
                                slot.previous_subkeys});
  }
  seen.win_ini = IniSeen(IniFile::kWinIni);
  seen.system_ini = IniSeen(IniFile::kSystemIni);
  NoteStateTaken();
  state_dirty_ = false;  // a change from now on makes it dirty again
  last_state_save_ = now;
  state_writer_->Start(std::move(seen), store_generation_, std::move(open));
}

void Monitor::StartWatching() {
  fresh_latest_key_ = std::make_unique<TRegistry>(machine_.store());
  ctx_.latest_addition_key = fresh_latest_key_.get();
  if (machine_.store().ReadOnly()) {
    const Tick tick(*this);
    Emit(EntryKind::kStoreReadOnly,
         "The registry store '" + machine_.RegistryPath() +
             "' is read-only for this user: Vantorel watches it and reports what changes, but "
             "cannot block or restore anything on it, nor keep its settings there",
         *this);
  }
  Unsleep(ScanTimer::kTimer1);
  timers_.Start(ScanTimer::kTimer1);
}

std::string Monitor::DataFile(const std::string& name) const { return program_folder_ + name; }

std::string Monitor::JournalPath() const {
  return JournalLocation(DataFile(kJournalFileName),
                         UserStateFolder() + "/vantorel/" + kJournalFileName);
}

// ---------------------------------------------------------------------------------------------
// Store health.

bool Monitor::StoreDamaged() {
  if (!store_damage_.empty()) return true;
  const StoreStatus damage = machine_.store().Damage();
  if (damage.ok()) return false;
  const Tick tick(*this);
  store_damage_ = StoreDamagedEntry(damage.message);
  UnsleepRegistryScans();
  for (ScanTimer t :
       {ScanTimer::kTimer1, ScanTimer::kTimer3, ScanTimer::kTimer4, ScanTimer::kTimer5}) {
    timers_.Stop(t);
  }
  Emit(EntryKind::kStoreDamaged, store_damage_, *this);
  view_.Alert(store_damage_);
  return true;
}

std::string Monitor::StoreFileSignature() {
  std::string seen;
  for (const std::string& path : machine_.store().Files()) {
    std::error_code error;
    const auto size = std::filesystem::file_size(FsPath(path), error);
    const auto changed = std::filesystem::last_write_time(FsPath(path), error);
    seen += error ? std::string("-;")
                  : std::to_string(size) + ":" +
                        std::to_string(changed.time_since_epoch().count()) + ";";
  }
  return seen;
}

bool Monitor::StoreInPlace() {
  if (!store_lost_.empty()) return false;
  const StoreStatus file = machine_.store().CheckFile();
  if (file.ok()) return true;
  const Tick tick(*this);
  const StoreStatus reopened = machine_.store().Reopen();
  if (reopened.ok()) {
    GoOnWithNewStore(EntryKind::kStoreReplaced, StoreReplacedEntry(file.message));
    return true;
  }
  std::string unusable;
  if (file.code != StoreCode::kNotFound) {
    // "The registry store '...' cannot be opened: <why>": the path is said once already.
    const std::string prefix = "cannot be opened: ";
    const size_t why = reopened.message.find(prefix);
    unusable =
        why == std::string::npos ? reopened.message : reopened.message.substr(why + prefix.size());
  }
  store_lost_ = StoreLostEntry(file.message, unusable);
  store_seen_ = StoreFileSignature();
  stopped_by_loss_.clear();
  for (ScanTimer t : kStoreScanTimers) {
    // A scan asleep runs as far as the user can tell, and goes on once a store is there again.
    if (timers_.Active(t) || Asleep(t)) {
      timers_.Stop(t);
      stopped_by_loss_.push_back(t);
    }
  }
  UnsleepRegistryScans();
  timers_.Start(ScanTimer::kTimer3);  // which looks for a store
  Emit(EntryKind::kStoreLost, store_lost_, *this);
  view_.Alert(store_lost_);
  return false;
}

void Monitor::LookForStoreAgain() {
  const std::string seen = StoreFileSignature();
  if (seen == store_seen_) return;  // nothing new there: no second look into the same file
  store_seen_ = seen;
  const std::string path = machine_.RegistryPath();
  std::error_code error;
  if (!std::filesystem::exists(FsPath(path), error) || !machine_.store().Reopen().ok()) return;
  store_lost_.clear();
  last_activity_ = steady_now_();
  GoOnWithNewStore(EntryKind::kStoreBack, StoreBackEntry(path));
  std::vector<ScanTimer> stopped;
  stopped.swap(stopped_by_loss_);
  for (ScanTimer t : stopped) timers_.Start(t);
}

void Monitor::GoOnWithNewStore(EntryKind kind, const std::string& notice) {
  ++store_generation_;  // the state writer's connection reads the old file
  // Key ids and change counts of the old file mean nothing in the new one: every watched key is
  // opened afresh, as at start-up. Each watched key keeps the names it had, so that what the new
  // file holds beyond them (or lacks) is reported as the addition scan reports it; but not blocked:
  // those are the new file's own values, not additions made under the program's eyes, and
  // deleting them would lose what a restored file brought.
  struct Snapshot {
    std::vector<std::string> names, subkeys;
    bool taken = false;
  };
  std::map<std::string, Snapshot> kept;
  auto key_of = [](TRegistry& reg) {
    return std::to_string(static_cast<int>(reg.RootKey())) + "\\" + UpperName(reg.CurrentPath());
  };
  for (int i = 0; i < table_->slot_count(); ++i) {
    Slot& slot = table_->slot(i);
    if (slot.reg == nullptr || !slot.reg->HasCurrentKey()) continue;
    kept.emplace(key_of(*slot.reg),
                 Snapshot{slot.previous_names, slot.previous_subkeys, slot.snapshot_taken});
  }
  ctx_.addition_changes.Forget();
  ctx_.rename_changes.Forget();
  ctx_.value_changes.Forget();
  try {
    BuildKeyTable();
  } catch (const std::exception& e) {
    view_.AlertError(e);
  }
  for (int i = 0; i < table_->slot_count(); ++i) {
    Slot& slot = table_->slot(i);
    if (slot.reg == nullptr || !slot.reg->HasCurrentKey()) continue;
    const auto it = kept.find(key_of(*slot.reg));
    if (it == kept.end()) continue;
    slot.previous_names = it->second.names;
    slot.current_names = it->second.names;
    slot.previous_subkeys = it->second.subkeys;
    slot.snapshot_taken = it->second.taken;
  }
  fresh_latest_key_ = std::make_unique<TRegistry>(machine_.store());
  ctx_.latest_addition_key = fresh_latest_key_.get();
  view_.KeysRebuilt();
  Emit(kind, notice, *this);
  swap_pass_ = true;
  AdditionPass(*table_, ctx_, *this, clock_.Now());
  swap_pass_ = false;
}

// ---------------------------------------------------------------------------------------------
// Ticks.

void Monitor::Timer1Tick() {
  const Tick tick(*this);
  Remove(run_soon_, ScanTimer::kTimer1);
  if (!StoreDamaged() && StoreInPlace()) {
    AdditionPass(*table_, ctx_, *this, clock_.Now());
    // The pass that compared with the saved state is over.
    ctx_.report_every_difference = false;
    ctx_.entry_note.clear();
    StoreDamaged();
  }
  AfterPass(ScanTimer::kTimer1, ctx_.addition_quiet);
}

void Monitor::Timer3Tick() {
  const Tick tick(*this);
  if (!store_lost_.empty()) {
    LookForStoreAgain();
  } else if (!store_damage_.empty() || StoreInPlace()) {
    ResetOldValues(*table_);
  }
  // Events an output could not take are tried again here too, so they go out also while nothing
  // else is reported.
  events_->Retry();
  SleepTimer3IfAlone();
}

void Monitor::AdditionsFirst() {
  if (Holds(run_soon_, ScanTimer::kTimer1)) {
    PostedTick(ScanTimer::kTimer1);
    return;
  }
  // A commit that no notification has announced yet (the event loop was busy, or the control
  // scans' short interval came first) is the addition scan's first, too.
  if (!store_damage_.empty() || !store_lost_.empty()) return;
  if (!timers_.Active(ScanTimer::kTimer1) && !Asleep(ScanTimer::kTimer1)) return;
  if (ctx_.addition_changes.StoreMoved(machine_.store())) Timer1Tick();
}

void Monitor::ControlTick(ScanTimer timer, void (*pass)(KeyTable&, ScanContext&, ScanHost&),
                          const bool& quiet) {
  const Tick tick(*this);
  Remove(run_soon_, timer);
  // The additions first: before the pass, so that the addition pass does not wait for the control
  // tracker's look at the store either, and once more from within the pass after that look
  // (before_control_reads), for a write landing in between.
  AdditionsFirst();
  if (!StoreDamaged() && StoreInPlace()) {
    pass(*table_, ctx_, *this);
    StoreDamaged();
  }
  AfterPass(timer, quiet);
}

void Monitor::Timer4Tick() { ControlTick(ScanTimer::kTimer4, RenamePass, ctx_.rename_quiet); }

void Monitor::Timer5Tick() { ControlTick(ScanTimer::kTimer5, ValueChangePass, ctx_.value_quiet); }

void Monitor::FileMonTick() {
  const Tick tick(*this);
  Remove(run_soon_, ScanTimer::kFileMon);
  AfterPass(ScanTimer::kFileMon, ini_watch_.Tick(*this));
}

void Monitor::SweepStep() {
  if (sweep_wait_ > 0) {
    --sweep_wait_;
    return;
  }
  const int count = std::clamp(table_->slot_count(), 0, KeyTable::kSlotCount);
  for (int tried = 0; tried < count; ++tried) {
    Slot& slot = table_->slot(sweep_next_ % count);
    sweep_next_ = (sweep_next_ + 1) % count;
    const KeyId key = slot.reg->CurrentKeyId();
    if (key == 0) continue;
    ctx_.addition_changes.Sweep(key);
    ctx_.value_changes.Sweep(key);
    ctx_.rename_changes.Sweep(key);
    sweep_wait_ = (slot.previous_names.size() + slot.previous_subkeys.size()) / kSweepNamesPerStep;
    return;
  }
}

void Monitor::RoundTick() {
  const Tick tick(*this);
  CheckBringUpRequest();
  SweepStep();
  SaveStateIfDue();
  const std::vector<ScanTimer> sleeping = asleep_;
  for (ScanTimer t : sleeping) {
    if (!Asleep(t)) continue;  // woken by a pass before it
    switch (t) {
      case ScanTimer::kTimer1:
        Timer1Tick();
        break;
      case ScanTimer::kTimer4:
        Timer4Tick();
        break;
      case ScanTimer::kTimer5:
        Timer5Tick();
        break;
      case ScanTimer::kFileMon:
        FileMonTick();
        break;
      case ScanTimer::kTimer3:  // its resets change nothing while no value changed
      case ScanTimer::kRound:
        break;
    }
  }
}

void Monitor::PostedTick(ScanTimer timer) {
  Remove(run_soon_, timer);
  if (!timers_.Active(timer)) return;
  switch (timer) {
    case ScanTimer::kTimer1:
      Timer1Tick();
      break;
    case ScanTimer::kTimer4:
      Timer4Tick();
      break;
    case ScanTimer::kTimer5:
      Timer5Tick();
      break;
    case ScanTimer::kFileMon:
      FileMonTick();
      break;
    case ScanTimer::kTimer3:
    case ScanTimer::kRound:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Idle sleep.

void Monitor::AfterPass(ScanTimer timer, bool quiet) {
  const auto now = steady_now_();
  auto& activity = timer == ScanTimer::kFileMon ? last_ini_activity_ : last_activity_;
  if (!quiet) {
    // The INI files changed, or the store moved (which may or may not be a watched key's change).
    if (timer == ScanTimer::kFileMon) {
      state_dirty_ = true;
    } else {
      state_store_moved_ = true;
    }
    SaveStateIfDue();
    activity = now;
    if (Asleep(timer)) Wake(timer);
    if (timer != ScanTimer::kFileMon && Asleep(ScanTimer::kTimer3)) Wake(ScanTimer::kTimer3);
    return;
  }
  if (!timers_.Active(timer) || now - activity < kWakeGrace) return;
  timers_.Stop(timer);
  asleep_.push_back(timer);
  if (timer != ScanTimer::kFileMon) SleepTimer3IfAlone();
}

void Monitor::SleepTimer3IfAlone() {
  if (!store_lost_.empty() || !timers_.Active(ScanTimer::kTimer3)) return;
  // Events waiting for an output that failed are tried again on this timer's ticks.
  if (events_->WaitingForLog() > 0 || events_->WaitingForFile() > 0) return;
  for (ScanTimer t : kStoreScanTimers) {
    if (timers_.Active(t)) return;
  }
  timers_.Stop(ScanTimer::kTimer3);
  asleep_.push_back(ScanTimer::kTimer3);
}

void Monitor::Wake(ScanTimer timer) {
  Unsleep(timer);
  timers_.Start(timer);
}

void Monitor::Unsleep(ScanTimer timer) { Remove(asleep_, timer); }

void Monitor::UnsleepRegistryScans() {
  for (ScanTimer t :
       {ScanTimer::kTimer1, ScanTimer::kTimer3, ScanTimer::kTimer4, ScanTimer::kTimer5}) {
    Unsleep(t);
  }
}

bool Monitor::Asleep(ScanTimer timer) const { return Holds(asleep_, timer); }

void Monitor::RunSoon(ScanTimer timer) {
  if (!timers_.Active(timer) || Holds(run_soon_, timer)) return;
  run_soon_.push_back(timer);
  timers_.Post(timer);
}

void Monitor::StoreFilesChanged() {
  CheckBringUpRequest();
  last_activity_ = steady_now_();
  for (ScanTimer t :
       {ScanTimer::kTimer1, ScanTimer::kTimer3, ScanTimer::kTimer4, ScanTimer::kTimer5}) {
    if (Asleep(t)) Wake(t);
  }
  for (ScanTimer t : kStoreScanTimers) RunSoon(t);
}

std::vector<std::string> Monitor::StoreWatchPaths() {
  std::vector<std::string> files = machine_.store().Files();
  if (files.empty()) return {};
  files.push_back(FsText(FsPath(files.front()).parent_path()));
  std::vector<std::string> paths;
  for (const std::string& path : files) {
    std::error_code error;
    if (std::filesystem::exists(FsPath(path), error)) paths.push_back(path);
  }
  return paths;
}

void Monitor::IniFilesChanged() {
  last_ini_activity_ = steady_now_();
  if (Asleep(ScanTimer::kFileMon)) Wake(ScanTimer::kFileMon);
  RunSoon(ScanTimer::kFileMon);
}

std::vector<std::string> Monitor::IniWatchPaths() const {
  std::vector<std::string> paths;
  if (ini_watch_.WindowsDir().empty()) return paths;
  for (const std::string& path : {ini_watch_.WindowsDir(), ini_watch_.PathOf(IniFile::kWinIni),
                                  ini_watch_.PathOf(IniFile::kSystemIni)}) {
    std::error_code error;
    if (std::filesystem::exists(FsPath(path), error)) paths.push_back(path);
  }
  return paths;
}

// ---------------------------------------------------------------------------------------------
// Switches.

void Monitor::SwitchOff() {
  EventFacts off;
  off.action = EventAction::kMonitoringOff;
  Emit(EntryKind::kMonitoringSwitched, MonitoringSwitchedEntry(ctx_.kinds, false), *this, off);
  asleep_.clear();
  run_soon_.clear();
  stopped_by_loss_.clear();  // "Off" holds also once a store is there again
  for (ScanTimer t : kAllScanTimers) timers_.Stop(t);
}

bool Monitor::SwitchOn() {
  if (!store_damage_.empty() || !store_lost_.empty()) {
    view_.Alert(!store_damage_.empty() ? store_damage_ : store_lost_);
    return false;
  }
  Emit(EntryKind::kMonitoringSwitched, MonitoringSwitchedEntry(ctx_.kinds, true), *this);
  asleep_.clear();
  for (ScanTimer t : kAllScanTimers) timers_.Start(t);
  return true;
}

void Monitor::SetScanTimerEnabled(ScanTimer timer, bool enabled) {
  Unsleep(timer);
  Remove(stopped_by_loss_, timer);
  const bool reads_store = std::find(std::begin(kStoreScanTimers), std::end(kStoreScanTimers),
                                     timer) != std::end(kStoreScanTimers);
  if (enabled && !store_lost_.empty() && reads_store) {
    stopped_by_loss_.push_back(timer);
    return;
  }
  if (enabled) {
    if (!timers_.Active(timer)) timers_.Start(timer);
  } else {
    timers_.Stop(timer);
  }
}

int Monitor::DeleteLast() { return vantorel::DeleteLast(*table_, ctx_); }

void Monitor::ProgramClosing() {
  Emit(EntryKind::kProgramClosing, kProgramClosing, *this);
  // Events a daemon a moment behind has not taken yet get a second more; what is left is said.
  events_->Close(1000);
  if (state_compared_) SaveState();
}

// ---------------------------------------------------------------------------------------------
// The events.

void Monitor::LoadEventSettings() {
  Settings settings(machine_.store());
  settings.Open(false);
  EventReporter::Config config;
  config.system_log = settings.ReadSwitch(kSystemLogSetting);
  config.file = settings.ReadSwitch(kSetEventFile);
  const std::string journal = JournalPath();
  const size_t slash = journal.find_last_of("/\\");
  config.file_path =
      (slash == std::string::npos ? std::string() : journal.substr(0, slash + 1)) + kEventFileName;
  config.file_limit = JournalLimitFromSetting(settings.Read(kSetLogLimit));
  const std::string socket = settings.Read(kSetSyslogSocket);
  settings.Close();
  if (socket != syslog_socket_) {
    syslog_socket_ = socket;
    events_->set_system_log(MakeSystemLog(socket));
  }
  events_->Configure(config);
}

void Monitor::SendEvent(const EventFacts& facts, const std::string& line) {
  events_->Report(facts, line);
}

// ---------------------------------------------------------------------------------------------
// The journal.

namespace {
// One line into one journal file; false with the reason when it could not be written.
bool AppendTo(const std::string& path, uint64_t limit, const std::string& line,
              std::string* error) {
  try {
    return Journal(path, limit).Append(line, error);
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}
}  // namespace

void Monitor::AddToLog(const std::string& line) {
  // Every report is a line of the journal: what it tells is this run's state to keep (a writer
  // that put a key's stamp back is found by the sweep, not by the stamps).
  state_dirty_ = true;
  const std::string path = JournalPath();
  std::string error;
  if (AppendTo(path, journal_limit_, line, &error)) {
    journal_failed_ = false;
    return;
  }
  // The record is not lost for a journal that cannot be written (a folder in its place, a link
  // that dangles, a full disk): the line goes to the user's own journal in the state folder, and
  // the notice says where.
  const std::string fallback = UserStateFolder() + "/vantorel/" + kJournalFileName;
  std::string fallback_error;
  const bool kept = fallback != path && MakeFolderPath(UserStateFolder() + "/vantorel") &&
                    AppendTo(fallback, journal_limit_, line, &fallback_error);
  if (journal_failed_) return;
  journal_failed_ = true;
  std::string reason = error.empty() ? path : error;
  if (kept) reason += "; its lines go to " + fallback + " until it can be written again";
  const std::string notice = JournalNotWrittenEntry(reason);
  if (tick_depth_ > 0) {
    journal_notice_ = notice;
  } else {
    Emit(EntryKind::kJournalNotWritten, notice, *this);
  }
}

}  // namespace vantorel
