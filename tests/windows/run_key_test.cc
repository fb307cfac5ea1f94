// The engine on the running system's registry: the monitored key table is built on the real
// registry (under Wine, the prefix's), and reg.exe, another process, adds, changes and deletes
// values of the machine's Run key between the passes. The entries must read as they do on the
// stand-in machine, and blocking and "Delete Last" must never remove a value that was there
// before, whatever order the registry lists names in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <clocale>
#include <fstream>
#include <string>
#include <vector>

#include "engine/addition_scan.h"
#include "engine/key_table.h"
#include "engine/value_change.h"
#include "platform/machine.h"
#include "platform/win32/wide.h"
#include "support/fake_services.h"
#include "support/recording_host.h"
#include "support/registry_helpers.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

using Calls = std::vector<std::string>;

const std::string kStamp = "[03/14/26 09:26:53] ";
const std::string kRunPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRun = "HKLM\\" + kRunPath + "\\";
// Names that no fresh system has in its Run key.
const std::string kProbe = "Vantorel probe";
const std::string kKeep = "Vantorel keep";
const std::string kLate = "Vantorel late";
const std::string kAlso = "Vantorel also";

Calls Reported(const std::string& line) {
  return {"msg:" + line, "list:" + line, "log:" + line, "alarm"};
}
Calls Concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Runs reg.exe with `arguments` as a process of its own and waits for it; its exit code.
DWORD Reg(const std::string& arguments) {
  std::wstring command = AnsiToWide("reg.exe " + arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "reg.exe could not be started: error " << GetLastError();
    return ~0u;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = ~0u;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

void RegAdd(const std::string& name, const std::string& data) {
  ASSERT_EQ(
      Reg("add \"HKLM\\" + kRunPath + "\" /v \"" + name + "\" /t REG_SZ /d \"" + data + "\" /f"),
      0u)
      << "reg.exe add " << name;
}

void RegDelete(const std::string& name) {
  Reg("delete \"HKLM\\" + kRunPath + "\" /v \"" + name + "\" /f");
}

class RunKeyTest : public ::testing::Test {
 protected:
  RunKeyTest() : machine_(""), table_(machine_.store()) {
    std::setlocale(LC_TIME, "C");
    for (const std::string& name : {kProbe, kKeep, kLate, kAlso}) RegDelete(name);
    std::ofstream(dir_.File("adk.vkl"), std::ios::binary) << "";
    table_.Build(dir_.File("adk.vkl"));
    run_ = FindKeyId(machine_.store(), Root::kLocalMachine, kRunPath);
  }
  ~RunKeyTest() override {
    for (const std::string& name : {kProbe, kKeep, kLate, kAlso}) RegDelete(name);
  }

  Calls AdditionTick() {
    host_.Clear();
    AdditionPass(table_, ctx_, host_, FakeClock().Now());
    return host_.calls;
  }
  Calls ValueChangeTick() {
    host_.Clear();
    ValueChangePass(table_, ctx_, host_);
    return host_.calls;
  }

  TempDir dir_;
  Machine machine_;
  KeyTable table_;
  ScanContext ctx_;
  RecordingHost host_;
  KeyId run_ = 0;
};

TEST_F(RunKeyTest, AnotherProcessAddsChangesAndDeletesARunValue) {
  ASSERT_EQ(AdditionTick(), Calls{});
  ASSERT_EQ(ValueChangeTick(), Calls{});  // takes the old state

  RegAdd(kProbe, "C:\\probe.exe");
  EXPECT_EQ(AdditionTick(),
            Concat({Reported(kStamp + "Added " + kRun + kProbe + "=C:\\probe.exe"), {"restore"}}));
  EXPECT_EQ(ValueChangeTick(), Calls{});  // the new value joins the old state
  EXPECT_EQ(AdditionTick(), Calls{});

  RegAdd(kProbe, "C:\\other.exe");
  const std::string changed =
      kStamp + " Value Changed " + kRun + kProbe + " : C:\\probe.exe=> C:\\other.exe";
  EXPECT_EQ(ValueChangeTick(), (Calls{"msg:" + changed, "list:" + changed, "alarm"}));
  EXPECT_EQ(AdditionTick(), Calls{});

  RegDelete(kProbe);
  EXPECT_EQ(AdditionTick(), Reported(kStamp + "Deleted " + kRun + kProbe));
  EXPECT_EQ(AdditionTick(), Calls{});
}

TEST_F(RunKeyTest, BlockingAndDeleteLastKeepWhatWasThereBefore) {
  RegAdd(kKeep, "C:\\keep.exe");
  ASSERT_EQ(AdditionTick(),
            Concat({Reported(kStamp + "Added " + kRun + kKeep + "=C:\\keep.exe"), {"restore"}}));

  // Listed by name, the new value comes before the old one, so the positional entry names the
  // old value; the value that is new is named as well, and only it is deleted.
  host_.block_all_addings = true;
  RegAdd(kAlso, "C:\\also.exe");
  AdditionTick();
  EXPECT_THAT(host_.With("list:"),
              ::testing::Contains(kStamp + "Added " + kRun + kAlso + "=C:\\also.exe BLOCKED!"));
  RegValue value;
  EXPECT_TRUE(machine_.store().GetValue(run_, kKeep, &value).ok());
  EXPECT_FALSE(machine_.store().GetValue(run_, kAlso, &value).ok());
  EXPECT_EQ(AdditionTick(), Calls{});

  // "Delete Last" after an addition named by position: the old value stays.
  host_.block_all_addings = false;
  RegAdd(kAlso, "C:\\also.exe");
  EXPECT_EQ(AdditionTick().size(), 5u);
  DeleteLast(table_, ctx_);
  EXPECT_TRUE(machine_.store().GetValue(run_, kKeep, &value).ok());
}

}  // namespace
}  // namespace vantorel
