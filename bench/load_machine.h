// The load benchmarks' machine: a temporary machine with value change and rename control switched
// on, a program folder as installed, and 8 watched keys of the machine that 8 writer processes
// fill, one writer per key, one transaction per value: four built-in autostart keys (Run, RunOnce,
// RunServices, RunServicesOnce) and four keys under control. The programs the values name exist,
// so that value change control's check of the built-in keys for missing programs keeps them.
// Header-only, so that every *_bench.cc stays one binary of its own.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e_program.h"
#include "platform/machine.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantorel::bench {

constexpr int kWriters = 8;

inline std::string WriterPrefix(int writer) { return "w" + std::to_string(writer) + "_"; }

// The names the writers give their values: "w<writer>_<n>".
inline bool IsLoadName(const std::string& name) {
  return name.size() > 1 && name[0] == 'w' && name[1] >= '0' && name[1] <= '9';
}

// What one journal line says: its kind and the value it names (the last part of the location).
struct JournalLine {
  enum Kind { kAdded, kDeleted, kOther } kind = kOther;
  std::string name;
};

inline JournalLine ParseJournalLine(const std::string& raw) {
  const std::string line = raw.substr(0, raw.find('\r'));
  JournalLine parsed;
  const std::pair<JournalLine::Kind, std::string> kinds[] = {
      {JournalLine::kAdded, "] Added HKLM\\"}, {JournalLine::kDeleted, "] Deleted HKLM\\"}};
  for (const auto& [kind, text] : kinds) {
    const size_t at = line.find(text);
    if (at == std::string::npos) continue;
    const std::string location = line.substr(at + text.size(), line.find('=') - at - text.size());
    parsed.kind = kind;
    parsed.name = location.substr(location.rfind('\\') + 1);
  }
  return parsed;
}

class LoadMachine {
 public:
  explicit LoadMachine(int values_each)
      : values_each_(values_each), machine_(dir_.path() + "/machine") {
    FillProgramFolder(program_folder());
    RegistryStore& s = machine_.store();
    KeyId settings = 0;
    s.CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Vantorel", &settings);
    s.SetValue(settings, "VCK", kRegSz, Text("1"));
    s.SetValue(settings, "RNC", kRegSz, Text("1"));
    const std::string cv = "Software\\Microsoft\\Windows\\CurrentVersion\\";
    for (const char* key : {"Run", "RunOnce", "RunServices", "RunServicesOnce"}) {
      paths_.push_back(cv + key);
    }
    // The keys under control take the places of the shipped list's.
    std::ofstream list(program_folder() + "/adk.vkl", std::ios::binary | std::ios::trunc);
    for (int k = 0; k < kWriters - 4; ++k) {
      paths_.push_back("Software\\Watched\\Load " + std::to_string(k));
      list << "HKLM\r\n\\" << paths_.back() << "\r\n";
    }
    list.close();
    for (const std::string& path : paths_) {
      KeyId id = 0;
      s.CreateKey(RootKeyId(Root::kLocalMachine), path, &id);
      keys_.push_back(id);
    }
    const std::string programs = machine_.WindowsDir() + "/../load";
    std::filesystem::create_directories(programs);
    for (int w = 0; w < kWriters; ++w) {
      for (int i = 0; i < values_each; ++i) {
        std::ofstream(programs + "/" + WriterPrefix(w) + std::to_string(i) + ".exe");
      }
    }
  }

  int values_each() const { return values_each_; }
  int additions() const { return kWriters * values_each_; }
  const std::string& folder() const { return dir_.path(); }
  std::string program_folder() const { return dir_.path() + "/program"; }
  std::string machine_folder() const { return dir_.path() + "/machine"; }
  Machine& machine() { return machine_; }
  RegistryStore& store() { return machine_.store(); }
  const std::vector<KeyId>& keys() const { return keys_; }

  std::vector<std::unique_ptr<ChildProcess>> StartWriters(int round) {
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.push_back(std::make_unique<ChildProcess>(
          std::vector<std::string>{kBin + "/store_writer", machine_.RegistryPath(), paths_[w],
                                   WriterPrefix(w), std::to_string(values_each_)},
          std::map<std::string, std::string>{}, "",
          dir_.File("writer" + std::to_string(round) + "_" + std::to_string(w) + ".log")));
    }
    return writers;
  }

  // Deletes the values the writers and the probes added ("w...", "Probe...", "Warm..."), one
  // transaction per key; returns how many went.
  int DeleteLoad() {
    int deleted = 0;
    for (KeyId key : keys_) {
      std::vector<std::string> names;
      store().ListValueNames(key, &names);
      store().Begin();
      for (const std::string& name : names) {
        if (!IsLoadName(name) && name.rfind("Probe", 0) != 0 && name.rfind("Warm", 0) != 0) {
          continue;
        }
        if (store().DeleteValue(key, name).ok()) ++deleted;
      }
      store().Commit();
    }
    return deleted;
  }

 private:
  int values_each_;
  TempDir dir_;
  Machine machine_;
  std::vector<std::string> paths_;
  std::vector<KeyId> keys_;
};

}  // namespace vantorel::bench
