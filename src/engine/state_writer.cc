// The watch state written on a thread of its own; see state_writer.h.
#include "engine/state_writer.h"

#include <exception>
#include <unordered_map>
#include <utility>

#include "engine/addition_scan.h"
#include "platform/file_system.h"
#include "platform/unicode.h"

namespace vantorel {

namespace {

// Thrown out of the file's writing when a watched key cannot be read now: the file keeps what it
// held.
struct KeyNotRead {};

}  // namespace

SavedKey SaveSeenKey(Root root, std::string path, const std::vector<std::string>& names,
                     std::vector<std::string> subkeys, const std::vector<RegValue>& now) {
  SavedKey key;
  key.root = root;
  key.path = std::move(path);
  std::unordered_map<std::string, const RegValue*> by_name;
  for (const RegValue& value : now) by_name.emplace(UpperName(value.name), &value);
  key.values.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const auto found = by_name.find(UpperName(name));
    if (found != by_name.end()) {
      key.values.push_back(SaveValue(*found->second));
      key.values.back().name = name;
    } else {
      SavedValue gone;
      gone.name = name;
      gone.known = false;
      key.values.push_back(std::move(gone));
    }
  }
  key.subkeys = std::move(subkeys);
  return key;
}

StateWriter::~StateWriter() {
  if (thread_.joinable()) thread_.join();
}

void StateWriter::Start(SeenState state, uint64_t store_generation, RegistryStore::Opener open) {
  if (store_generation != generation_) connection_.reset();
  generation_ = store_generation;
  open_ = std::move(open);
  state_ = std::move(state);
  result_ = Result();
  done_ = false;
  thread_ = std::thread([this] {
    Run();
    done_ = true;
  });
}

void WriteStateFile(const std::string& path, const std::string& machine,
                    const std::function<bool(SavedKey*)>& next_key, const SavedIni& win_ini,
                    const SavedIni& system_ini) {
  bool head_done = false;
  bool tail_done = false;
  SavedKey key;
  ReplaceFileWholeInParts(path, [&](std::string* part) {
    part->clear();
    if (!head_done) {
      *part = SerializeWatchStateHead(machine);
      head_done = true;
      return true;
    }
    if (next_key(&key)) {
      AppendSavedKey(key, part);
      return true;
    }
    if (tail_done) return false;
    *part = SerializeWatchStateTail(win_ini, system_ini);
    tail_done = true;
    return true;
  });
}

StateWriter::Result StateWriter::Take() {
  if (!thread_.joinable() || !done_) return Result();
  thread_.join();
  state_ = SeenState();
  return std::move(result_);
}

StateWriter::Result StateWriter::Finish() {
  if (thread_.joinable()) thread_.join();
  state_ = SeenState();
  return std::exchange(result_, Result());
}

void StateWriter::Run() {
  const auto started = std::chrono::steady_clock::now();
  Save();
  result_.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
}

void StateWriter::Save() {
  if (connection_ == nullptr) {
    if (open_) connection_ = open_();
    if (connection_ == nullptr) {
      result_.outcome = Outcome::kNotRead;
      return;
    }
    // A save never waits out another process's long transaction; it is made again later.
    connection_->SetBusyTimeout(kScanBusyTimeoutMs);
  }
  size_t next_key = 0;
  auto next_seen = [&](SavedKey* key) {
    if (next_key == state_.keys.size()) return false;
    SeenKey& seen = state_.keys[next_key++];
    std::vector<RegValue> now;
    KeyId id = 0;
    const StoreStatus found = connection_->FindKey(RootKeyId(seen.root), seen.path, &id);
    if (found.ok()) {
      const StoreStatus listed = connection_->ListValues(id, &now);
      if (!listed.ok() && listed.code != StoreCode::kNotFound) throw KeyNotRead{};
    } else if (found.code != StoreCode::kNotFound) {
      throw KeyNotRead{};
    }
    // A key that went is kept with its names alone, as gone: the next start reports them.
    // The names stay shared until the monitor's thread lets go of them (SeenKey).
    *key = SaveSeenKey(seen.root, std::move(seen.path), seen.names.get(), std::move(seen.subkeys),
                       now);
    return true;
  };
  try {
    WriteStateFile(state_.file, state_.machine, next_seen, state_.win_ini, state_.system_ini);
    result_.outcome = Outcome::kWritten;
  } catch (const KeyNotRead&) {
    // The store did not answer (or the writer's connection reads a file that is no longer the
    // store): the next save opens it afresh.
    connection_.reset();
    result_.outcome = Outcome::kNotRead;
  } catch (const std::exception& e) {
    result_.outcome = Outcome::kFailed;
    result_.error = e.what();
  }
}

}  // namespace vantorel
