// The watch state written away from the scans' ticks. What the addition scan has seen of each
// watched key (its names and subkeys) and the INI snapshots are handed over; a thread of the
// writer's own reads the values' data of now through a connection of its own and replaces the file
// a key at a time. Reading every watched value and writing the file took a tick 150 to 200 ms at 90
// keys of 1,200 values, during which no write to the registry was reported.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/name_list.h"
#include "engine/watch_state.h"
#include "platform/registry_store.h"

namespace vantorel {

// One watched key as the addition scan has seen it. The names are the addition scan's own list,
// shared and not copied: while the writer's thread reads it, a scan that changes its list gets a
// copy of its own first (NameList), and the writer lets go of it only on the monitor's thread
// (Take, Finish), so that the list's use count changes on that thread alone.
struct SeenKey {
  Root root = Root::kLocalMachine;
  std::string path;  // as the slot's registry object reports it
  NameList names;
  std::vector<std::string> subkeys;
};

// What a save writes, but for the values' data, which is read when it is written.
struct SeenState {
  std::string file;     // the state file
  std::string machine;  // WatchState::machine
  std::vector<SeenKey> keys;
  SavedIni win_ini;
  SavedIni system_ini;
};

// The key as the state keeps it: each name seen with its data in `now` (the key's values as the
// store holds them now), or kept by its name alone when it went since.
SavedKey SaveSeenKey(Root root, std::string path, const std::vector<std::string>& names,
                     std::vector<std::string> subkeys, const std::vector<RegValue>& now);

// Writes the state file `path` anew, a key at a time (ReplaceFileWholeInParts): the head naming
// `machine`, each key that `next_key` gives until it gives none, then the INI files' tail. With
// thousands of values watched, the whole state held at once (and its text beside it) would be the
// program's largest holding by far, for a moment, at every save. Whatever `next_key` throws leaves
// the file as it was.
void WriteStateFile(const std::string& path, const std::string& machine,
                    const std::function<bool(SavedKey*)>& next_key, const SavedIni& win_ini,
                    const SavedIni& system_ini);

class StateWriter {
 public:
  StateWriter() = default;
  // Waits for a save under way.
  ~StateWriter();
  StateWriter(const StateWriter&) = delete;
  StateWriter& operator=(const StateWriter&) = delete;

  enum class Outcome {
    kNone,     // no save ended since the last Take()
    kWritten,  // the file holds the state
    kNotRead,  // the store did not answer for a key: the file is left as it was
    kFailed,   // the file could not be written (`error` says why); it is left as it was
  };
  struct Result {
    Outcome outcome = Outcome::kNone;
    std::string error;
    std::chrono::milliseconds took{0};  // from the start of the save to its end
  };

  // A save was started and its result is not taken yet.
  bool Busy() const { return thread_.joinable(); }
  // Starts a save (none may be under way). `store_generation` names the store file the monitor
  // reads: another one than the previous save's has the writer's connection opened afresh, by
  // `open` (RegistryStore::ConnectionOpener), on the writer's thread.
  void Start(SeenState state, uint64_t store_generation, RegistryStore::Opener open);
  // The result of the save started, once it has ended; kNone while it runs or none was started.
  Result Take();
  // Waits for the save under way, then Take().
  Result Finish();

 private:
  void Run();  // Save(), timed
  void Save();

  RegistryStore::Opener open_;
  std::unique_ptr<RegistryStore> connection_;  // touched by the running save alone
  uint64_t generation_ = 0;
  SeenState state_;
  Result result_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace vantorel
