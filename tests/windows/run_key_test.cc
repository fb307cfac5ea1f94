// The engine on the running system's registry: the monitored key table is built on the real
// registry (under Wine, the prefix's), and reg.exe, another process, adds, changes and deletes
// values of the machine's Run key between the passes. The entries must read as they do on the
// stand-in machine, and blocking and "Delete Last" must never remove a value that was there
// before, whatever order the registry lists names in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "engine/addition_scan.h"
#include "platform/win32/wide.h"
#include "support/registry_helpers.h"
#include "support/scan_fixture.h"

namespace vantorel {
namespace {

const std::string kRun = "HKLM\\" + kRunPath + "\\";
// Names that no fresh system has in its Run key.
const std::string kProbe = "Vantorel probe";
const std::string kKeep = "Vantorel keep";
const std::string kLate = "Vantorel late";
const std::string kAlso = "Vantorel also";

// Runs reg.exe with `arguments` as a process of its own and waits for it; its exit code.
DWORD Reg(const std::string& arguments) {
  std::wstring command = Utf8ToWide("reg.exe " + arguments);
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

// The table is built on the running system's registry, with an empty control list.
class RunKeyTest : public ScanTest {
 protected:
  RunKeyTest() : ScanTest(/*running_system=*/true) {
    for (const std::string& name : {kProbe, kKeep, kLate, kAlso}) RegDelete(name);
    WriteControlList("");
    BuildTable();
    run_ = FindKeyId(store(), Root::kLocalMachine, kRunPath);
  }
  ~RunKeyTest() override {
    for (const std::string& name : {kProbe, kKeep, kLate, kAlso}) RegDelete(name);
  }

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
  EXPECT_EQ(ValueChangeTick(), Reported(changed));  // the journal takes it as well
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
