/*
 * Drives each scan pass against one machine's table and returns the host calls it made.
 */
#include "support/scan_fixture.h"

#include <clocale>
#include <fstream>

#include "engine/addition_scan.h"
#include "engine/rename_control.h"
#include "engine/value_change.h"
#include "support/fake_services.h"

namespace vantorel {

std::tm Moment() { return FakeClock().Now(); }

Calls Reported(const std::string& line) {
  return {"msg:" + line, "list:" + line, "log:" + line, "alarm"};
}

Calls Concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Members are built in the header's order, each using the one before: folder, machine, injector,
// table.
ScanRig::ScanRig(bool running_system)
    : machine_(running_system ? std::string() : dir_.path() + "/machine"),
      faulty_(store()),
      table_(faulty_) {
  // The entries' time stamps are written in the C locale's format.
  std::setlocale(LC_TIME, "C");
}

void ScanRig::WriteControlList(const std::string& content) {
  // The temporary stream is closed at the end of this statement, so a following BuildTable reads
  // the whole content.
  std::ofstream(ControlListPath(), std::ios::binary) << content;
}

Calls ScanRig::AdditionTick() {
  // Drops what earlier ticks recorded, so the result holds this pass alone.
  host_.Clear();
  AdditionPass(table_, ctx_, host_, Moment());
  return host_.calls;
}

Calls ScanRig::ValueChangeTick() {
  host_.Clear();
  ValueChangePass(table_, ctx_, host_);
  return host_.calls;
}

Calls ScanRig::RenameTick() {
  host_.Clear();
  RenamePass(table_, ctx_, host_);
  return host_.calls;
}

}  // namespace vantorel
