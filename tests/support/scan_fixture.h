// What the scan tests share: a machine with its monitored key table, scan context and recording
// host, the table reading through a fault injector; one tick of each scan; and the shapes of the
// entries the scans report (time stamp, the entry's destinations in order).
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/addition_scan.h"
#include "engine/key_table.h"
#include "platform/machine.h"
#include "support/faulty_store.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace vantorel {

// The host calls a tick made, in order ("msg:<line>", "alarm", ...).
using Calls = std::vector<std::string>;

// The time stamp every entry starts with: the fake clock's moment, in the C locale's format.
inline const std::string kStamp = "[03/14/26 09:26:53] ";
// The Run key's path below HKLM (and HKCU).
inline const std::string kRunPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The fake clock's moment, as the addition scan takes it.
std::tm Moment();
// An addition-scan entry: message line, Changes list, journal, alarm.
Calls Reported(const std::string& line);
Calls Concat(std::initializer_list<Calls> parts);

// One machine and what the scans need of it. Tests that hold two machines (or none of gtest's
// fixtures) use it directly; the others derive their fixture from ScanTest.
class ScanRig {
 public:
  // The machine is a stand-in in a fresh temporary folder; with `running_system` it is the
  // running system's own registry (Windows only).
  explicit ScanRig(bool running_system = false);
  virtual ~ScanRig() = default;

  // The machine's own connection: what a test writes through, bypassing the fault injector.
  RegistryStore& store() { return machine_.store(); }
  // The control list at dir_/adk.vkl, written byte for byte.
  void WriteControlList(const std::string& content);
  std::string ControlListPath() const { return dir_.File("adk.vkl"); }
  // Builds the table from the control list (missing: built-in keys only).
  void BuildTable() { table_.Build(ControlListPath()); }

  // One pass of each scan; each returns the host calls it made.
  Calls AdditionTick();
  Calls ValueChangeTick();
  Calls RenameTick();

  TempDir dir_;
  Machine machine_;
  FaultyStore faulty_;  // what the table reads through; forwards everything unless told
  KeyTable table_;
  ScanContext ctx_;
  RecordingHost host_;
};

class ScanTest : public ::testing::Test, public ScanRig {
 protected:
  explicit ScanTest(bool running_system = false) : ScanRig(running_system) {}
};

}  // namespace vantorel
