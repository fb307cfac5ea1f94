// The watchdog's run, apart from any window: the monitored key table and what the scans share, the
// INI watch, the virus base and the blocked list, the health of the registry store (damaged,
// deleted, replaced, back again), which scan timers may sleep and what wakes them, and the journal.
// The main window forwards its timers' ticks, clicks and switches here and shows what the monitor
// reports (MonitorView); which timer runs is decided here and carried out through ScanTimers.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/addition_scan.h"
#include "engine/key_table.h"
#include "engine/state_writer.h"
#include "engine/virus_base.h"
#include "inifiles/ini_watch.h"
#include "platform/machine.h"
#include "platform/services.h"
#include "reporting/event_reporter.h"
#include "reporting/journal.h"
#include "reporting/scan_host.h"

namespace vantorel {

// The program's timers that run scans, by their design names: Timer1 the addition scan, Timer3
// value change control's reset (and the look for a store that is gone), Timer4 rename control,
// Timer5 value change control, FileMon the INI watch; and the slow round (Round), the one timer
// that runs while nothing changes.
enum class ScanTimer { kTimer1, kTimer3, kTimer4, kTimer5, kFileMon, kRound };

// The timers themselves, which the window keeps. A timer the quit command destroyed is not
// active, and starting, stopping or running it does nothing.
class ScanTimers {
 public:
  virtual ~ScanTimers() = default;
  // Starts the timer; a running one starts its interval over.
  virtual void Start(ScanTimer timer) = 0;
  virtual void Stop(ScanTimer timer) = 0;
  virtual bool Active(ScanTimer timer) const = 0;
  // Calls Monitor::PostedTick(timer) on the next turn of the event loop.
  virtual void Post(ScanTimer timer) = 0;
};

// What the monitor shows through the window: the destinations of entries other than the journal
// (which the monitor keeps itself), the switches the scans read, a notice the user must see (a
// message box) and the key list.
class MonitorView {
 public:
  virtual ~MonitorView() = default;
  virtual void SetCurrentMessage(const std::string& line) = 0;
  virtual void AppendChange(const std::string& line) = 0;
  virtual void RaiseAlarm() = 0;  // beep and window, unless passive
  virtual void Beep() = 0;        // the plain beep, even if passive
  virtual void RestoreWindow() = 0;
  virtual bool BlockAllAddings() const = 0;
  virtual bool BlockAllChanges() const = 0;
  virtual bool Passive() const = 0;
  // Shows `text` in a message box; returns once the user has seen it.
  virtual void Alert(const std::string& text) = 0;
  // Shows what `error` says in a message box, in the window's words where it has them.
  virtual void AlertError(const std::exception& error) { Alert(error.what()); }
  // The key table was built afresh; the key list is to show its rows.
  virtual void KeysRebuilt() = 0;
  // Another start of the program on this machine asked this one to come forward: the main window
  // is shown, in front.
  virtual void BringUp() = 0;
};

// Where a run of the program on `machine_folder` (empty: the running system's registry) holds the
// lock that keeps a second run from watching the same machine, and the file through which a
// second start asks the running one to come forward.
std::string InstanceLockPath(const std::string& machine_folder);
std::string BringUpRequestPath(const std::string& machine_folder);

class Monitor : public ScanHost {
 public:
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

  // How long the scan timers keep ticking after the latest activity before they may sleep: a
  // commit may be announced by the file watch a moment before a reader sees it.
  static constexpr std::chrono::milliseconds kWakeGrace{100};
  // The slow round's interval: how long a write whose notification was lost (or an INI file on a
  // file system that sends none) may go unseen while everything sleeps.
  static constexpr std::chrono::milliseconds kRoundInterval{1000};

  // `machine`, `clock`, `view` and `timers` outlive the monitor. `steady_now` tells the time that
  // the idle sleep measures (the steady clock when empty).
  Monitor(Machine& machine, Clock& clock, MonitorView& view, ScanTimers& timers,
          SteadyNow steady_now = {});
  ~Monitor() override;
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // --- Start-up steps, in the order the start-up initialisation runs them. Each may throw what
  // its file or the store raised; the caller shows it and goes on with the next.
  // Takes the INI files' snapshots from the machine's Windows folder.
  void TakeIniSnapshots();
  // The virus base from the program folder (the working folder while none is read yet).
  void LoadVirusBase();
  // The built-in kind texts, before the language file replaces some.
  void RestoreDefaultTexts();
  // The blocked program list from the program folder.
  void LoadBlockedList();
  // Builds the monitored key table from the program folder's control list; each entry it refused
  // is said in a line of the Changes list and the journal that names the file and the line.
  void BuildKeyTable();
  // Compares what the previous run saw (the state file, StatePath()) with the registry and the
  // INI files as they are now, once per run, after BuildKeyTable and before the first pass. Every
  // difference is reported as an ordinary entry that ends with kWhileClosedNote, in the Changes
  // list and the journal: value data changed (at once), INI lines (at once), and values and
  // subkeys added or deleted (by the first addition pass, which so records the additions for
  // "Delete Last" and blocks them under "Block all addings"). No state file (a first start), or
  // one of another machine folder: nothing is reported. A state file that cannot be read or is
  // damaged: one line says so, and a fresh state is kept from then on.
  void CompareSavedState();
  // Writes the state file anew, whole (ReplaceFileWholeInParts, a key at a time): what the scans
  // have seen of every watched key (the addition scan's names with their data as they are now,
  // subkeys) and the INI snapshots; at once, after a save under way on the state writer's thread
  // has ended. While things change the state is written at most once per kStateInterval, or per
  // twenty times what the latest write took when that is longer (after a pass that found
  // something the state holds changed: a report, a watched key written, the INI files), on the
  // writer's thread (StateWriter), so that no tick waits for it; and here at the quit. A pass that
  // read the store only because it moved elsewhere, or read every key again (a first pass, the
  // slow sweep), writes nothing. A state that cannot be read from the store is written at the next
  // chance; a file that cannot be written is said once, until it is written again.
  void SaveState();
  // Waits for a save under way on the writer's thread and takes its outcome.
  void FinishStateSave();
  std::string StatePath() const;
  // The file a second start writes to have this run come forward (BringUpRequestPath); looked for
  // whenever the store's folder changes and on every slow round. Found: it is removed, the view
  // comes forward, and a line says that a second start was refused.
  void set_bring_up_request(std::string path) { bring_up_request_ = std::move(path); }
  void CheckBringUpRequest();
  static constexpr std::chrono::milliseconds kStateInterval{1000};

  // The start of the watch: a fresh latest-addition key and Timer1 running; on a store this user
  // can only read, one notice that the program watches but cannot block or restore there.
  void StartWatching();

  // The program folder text (ends with the separator, or is empty), from the settings.
  void set_program_folder(std::string folder) { program_folder_ = std::move(folder); }
  // The file system path of a data file: the program folder text followed by the name.
  std::string DataFile(const std::string& name) const;
  // The journal file: program folder + kJournalFileName, or, when this user cannot write there
  // (an installed program's folder belongs to the system), the same name in the user's state
  // folder ($XDG_STATE_HOME/vantorel, else ~/.local/state/vantorel).
  std::string JournalPath() const;
  // The journal's size limit in bytes (0: none), from the settings.
  void set_journal_limit(uint64_t bytes) { journal_limit_ = bytes; }

  // The event outputs as the settings say (the system log kSystemLogSetting, "EventFile" beside
  // the journal, "SyslogSocket" for another socket than the system's, "LogLimit" in MB for the
  // file, 16 by default, 0 no limit). Read at start-up and whenever the options change them;
  // all are off while their settings are not "1". The events file follows the journal's place.
  void LoadEventSettings();
  EventReporter& events() { return *events_; }

  // --- Timer ticks. A registry scan's tick first looks at the store (StoreDamaged, StoreInPlace)
  // and does nothing while it cannot be trusted or is not there. A scan (or the INI watch) whose
  // pass had nothing to do stops its timer once nothing happened for kWakeGrace: it sleeps, and
  // once all three registry scans sleep, Timer3 sleeps with them (its resets, skipped while no
  // value changed, would change nothing). A notification of the files wakes the sleepers and runs
  // the scans at once; the slow round bounds a notification that was lost.
  void Timer1Tick();
  // Resets value change control's old values, or, while the store is gone, looks for it again.
  void Timer3Tick();
  void Timer4Tick();
  void Timer5Tick();
  void FileMonTick();
  // The slow round: one step of the sweep (SweepStep), then each sleeping scan runs one pass; one
  // that finds something wakes.
  void RoundTick();
  // The sweep: the change stamps the scans trust are rows of the store, which a writer past its
  // rules can put back, so every watched key is also read in full now and then. Each step marks
  // the next slot for every scan's next pass, and a slot of n names waits n / kSweepNamesPerStep
  // steps more before the next one: one round over the built-in keys takes about ten steps, and a
  // table of many values a longer round, so that the sweep costs at most about 0.1 % of a core.
  void SweepStep();
  static constexpr size_t kSweepNamesPerStep = 300;
  // A run that a notification asked for (ScanTimers::Post): the timer's tick, unless the timer
  // was stopped or went to sleep meanwhile.
  void PostedTick(ScanTimer timer);

  // The store's files were written (by any process) or created again: the sleeping registry scans
  // wake, and each running one runs at once (once however many notifications come before it
  // runs), so that a burst of writes takes as few passes as the event loop's turns.
  void StoreFilesChanged();
  // What a watch on the store's files watches: the store's files that exist and the folder they
  // are in (a file deleted and created again is seen there).
  std::vector<std::string> StoreWatchPaths();
  // The same for the INI files: the Windows folder was changed or one of the files written.
  void IniFilesChanged();
  // The Windows folder and the INI files in it that exist.
  std::vector<std::string> IniWatchPaths() const;

  // --- Switches.
  // "Off": says so and stops every scan timer, also one that would start once a store is back.
  void SwitchOff();
  // "On": says so and starts every scan timer. While the store is damaged or gone nothing
  // starts, and the notice that says why is shown again; false then.
  bool SwitchOn();
  // A scan switched on or off in the options. While no store is there, a registry scan switched
  // on waits for one; a timer switched takes no part in the idle sleep until it sleeps again.
  void SetScanTimerEnabled(ScanTimer timer, bool enabled);
  // "Delete Last": how many values it deleted (0: nothing was left to delete).
  int DeleteLast();
  // "OK" on the "Keys" page and the key browser's "Add for control": appends the entry to the
  // control list and watches its key at once, which a line of the Changes list and the journal
  // says ("Put under control, watched from now on: HKLM\Software\X"), and the key list shows.
  // A key that cannot be watched (missing, past the user's 90 keys) stays in the list for later
  // and the line says why. Raises what the control list's change raised (a file error, a name
  // holding a line break); nothing is changed then.
  void PutUnderControl(const std::string& root_text, const std::string& path_text);
  // The quit command, confirmed.
  void ProgramClosing();

  // Once the store has reported damage, the registry scans stop for good: their timers stop,
  // "On" cannot start them again, and the current-message line, the Changes list, the journal
  // and one message box say which file is damaged and that registry monitoring is not running.
  // True from then on. The INI watch, which does not read the store, goes on.
  bool StoreDamaged();
  // Whether the registry scans may read the store. Each scan tick looks at the store's file once
  // (one stat): a store deleted or replaced while the program runs would otherwise leave the
  // program reading a file nobody else sees. Replaced by another registry store: the program goes
  // on with that one. One notice in the current-message line, the Changes list and the journal
  // says so, every watched key is opened afresh in the new file, and how its names differ from
  // the last ones seen is reported as the addition scan reports it, but not blocked (deleting the
  // values a restored file brought would lose them); from then on the scans go on as ever.
  // Deleted, or replaced by a file that is no registry store: the registry scans stop and a
  // lasting notice (with a message box) says why; the program never makes a store there itself.
  // Once a registry store is at the path again (looked for on each tick of Timer3), the program
  // goes on with it as with a replaced one.
  bool StoreInPlace();

  // ScanHost: the scans report here. The journal is written here; a journal that cannot be
  // written is told once, as a line of the Changes list after the tick that reported has ended
  // (so that it never parts an entry from the lines that belong to it), until a line is written
  // again. Outside a tick the notice follows the line at once. Every other destination is the
  // view's.
  void SetCurrentMessage(const std::string& line) override { view_.SetCurrentMessage(line); }
  void AppendChange(const std::string& line) override { view_.AppendChange(line); }
  void AddToLog(const std::string& line) override;
  void RaiseAlarm() override { view_.RaiseAlarm(); }
  void Beep() override { view_.Beep(); }
  void RestoreWindow() override { view_.RestoreWindow(); }
  // "Block all addings", except in the pass that compares a new store with the old snapshots.
  // Neither blocks on a store this user can only read (StartWatching said so once).
  bool BlockAllAddings() const override {
    return view_.BlockAllAddings() && !swap_pass_ && !machine_.store().ReadOnly();
  }
  bool BlockAllChanges() const override {
    return view_.BlockAllChanges() && !machine_.store().ReadOnly();
  }
  bool Passive() const override { return view_.Passive(); }
  std::string ProgramFolder() const override { return program_folder_; }
  // Every report becomes an event for the outputs switched on; that an output cannot take it is
  // said once (after the tick, as the journal's notice is) and never stops the tick.
  void SendEvent(const EventFacts& facts, const std::string& line) override;

  KeyTable& table() { return *table_; }
  ScanContext& context() { return ctx_; }
  const IniWatch& ini_watch() const { return ini_watch_; }
  const VirusBase& virus_base() const { return virus_base_; }
  // The lasting notice of a damaged store, or of a store that is gone; empty while there is none.
  const std::string& store_damage() const { return store_damage_; }
  const std::string& store_lost() const { return store_lost_; }
  // Whether the timer was stopped by the idle sleep and waits to be woken.
  bool Asleep(ScanTimer timer) const;

 private:
  // A tick or another entry point under way: a journal notice waits for its end.
  class Tick {
   public:
    explicit Tick(Monitor& monitor) : monitor_(monitor) { ++monitor_.tick_depth_; }
    ~Tick();
    Tick(const Tick&) = delete;
    Tick& operator=(const Tick&) = delete;

   private:
    Monitor& monitor_;
  };

  // After a tick of `timer`: a pass that did something (not `quiet`) wakes the timer if it slept;
  // one that did nothing puts it to sleep once its group had no activity for kWakeGrace.
  void AfterPass(ScanTimer timer, bool quiet);
  void Wake(ScanTimer timer);
  void Unsleep(ScanTimer timer);
  // Puts the store's scans out of the idle sleep: they stopped for a reason of the store's.
  void UnsleepRegistryScans();
  // Runs the tick of a running timer on the next turn of the event loop, once.
  void RunSoon(ScanTimer timer);
  // Timer3 sleeps once none of the store's scans runs (and no store is looked for).
  void SleepTimer3IfAlone();
  // A run of the addition scan that a notification asked for, or a write to the store that the
  // addition scan has not looked at yet, goes before the other scans' reads: a timer that was due
  // already would otherwise make the report wait for its whole pass. Run at the start of a control
  // tick and again by its pass once its tracker has looked at the store
  // (ScanContext::before_control_reads), so that a write landing in between is no exception.
  void AdditionsFirst();
  // One tick of rename control or value change control: the additions first, the pass while the
  // store is sound and in place, then the timer's sleep decision on the pass's `quiet`.
  void ControlTick(ScanTimer timer, void (*pass)(KeyTable&, ScanContext&, ScanHost&),
                   const bool& quiet);
  void LookForStoreAgain();
  void GoOnWithNewStore(EntryKind kind, const std::string& notice);
  // What is at the store's path, as far as a new try to open it could find anything new: each of
  // the store's files with its size and time of change.
  std::string StoreFileSignature();

  Machine& machine_;
  Clock& clock_;
  MonitorView& view_;
  ScanTimers& timers_;
  SteadyNow steady_now_;

  std::unique_ptr<KeyTable> table_;
  IniWatch ini_watch_;
  ScanContext ctx_;
  VirusBase virus_base_;
  std::unique_ptr<TRegistry> fresh_latest_key_;
  std::string program_folder_;

  std::vector<ScanTimer> asleep_;
  std::vector<ScanTimer> run_soon_;  // posted runs not made yet
  // The latest activity of the store's scans and of the INI watch.
  std::chrono::steady_clock::time_point last_activity_;
  std::chrono::steady_clock::time_point last_ini_activity_;
  std::string store_damage_;  // the notice, once the store reported damage
  // While no usable store is at the store's path: the notice, the scan timers that ran when the
  // store was lost, and what was at the path at the latest try to open it again.
  std::string store_lost_;
  std::vector<ScanTimer> stopped_by_loss_;
  std::string store_seen_;
  bool swap_pass_ = false;  // the addition pass that compares a new store with the old snapshots
  bool journal_failed_ = false;
  int sweep_next_ = 0;     // the slot the next sweep step marks
  size_t sweep_wait_ = 0;  // steps still to wait after a slot of many names
  // The saved state: compared once per run, written again when dirty and due.
  std::string bring_up_request_;
  bool state_compared_ = false;
  bool state_dirty_ = false;
  // A pass found the store written since the latest save: due or not as WatchedKeyWritten() says.
  bool state_store_moved_ = false;
  // Where the store stood when the latest save began (its per-key counter, the table it walked):
  // a key written after it and watched makes the state dirty.
  bool state_counter_known_ = false;
  uint64_t state_counter_ = 0;
  uint64_t state_table_generation_ = 0;
  void NoteStateTaken();
  bool WatchedKeyWritten();
  bool state_save_failed_ = false;
  std::chrono::steady_clock::time_point last_state_save_;
  std::chrono::milliseconds last_state_save_cost_{0};  // what the latest write took
  void SaveStateIfDue();
  // The outcome of a save on the writer's thread: a failure is said (once) and the state stays
  // due.
  void TakeStateSave(StateWriter::Result result);
  void StateNotSaved(const std::string& why);
  SavedIni IniSeen(IniFile file) const;
  std::unique_ptr<StateWriter> state_writer_;
  uint64_t store_generation_ = 0;  // counts the store files the program went on with
  uint64_t journal_limit_ = kDefaultJournalLimit;
  int tick_depth_ = 0;
  std::string journal_notice_;  // waiting for the end of the tick
  std::unique_ptr<EventReporter> events_;
  std::string syslog_socket_;               // the setting the system log was made for
  std::vector<std::string> event_notices_;  // waiting for the end of the tick
};

}  // namespace vantorel
