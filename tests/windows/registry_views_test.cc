// The running system's registry as the store sees it under Wine or on Windows: the machine's
// 32-bit view, where 32-bit programs' Run values land, under the path the registry editor shows
// (Software\WOW6432Node\...), and each name's case as created, whatever case the caller used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/unicode.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_registry_store.h"
#include "support/registry_helpers.h"

namespace vantorel {
namespace {

using ::testing::Contains;
using ::testing::Not;

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRun32 = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kProbe = "Vantorel view probe";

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

class RegistryViewsTest : public ::testing::Test {
 protected:
  RegistryViewsTest() { Clean(); }
  ~RegistryViewsTest() override { Clean(); }
  static void Clean() {
    for (const char* view : {"/reg:32", "/reg:64"}) {
      Reg("delete \"HKLM\\" + kRun + "\" /v \"" + kProbe + "\" /f " + view);
    }
  }
  std::unique_ptr<Win32RegistryStore> store_ = Win32RegistryStore::OpenSystem();
};

TEST_F(RegistryViewsTest, ThirtyTwoBitProgramsRunValueIsSeenUnderItsOwnPathOnly) {
  ASSERT_EQ(Reg("add \"HKLM\\" + kRun + "\" /v \"" + kProbe + "\" /d C:\\old32.exe /f /reg:32"),
            0u);
  const KeyId run32 = FindKeyId(*store_, Root::kLocalMachine, kRun32);
  const KeyId run64 = FindKeyId(*store_, Root::kLocalMachine, kRun);
  EXPECT_THAT(ValueNames(*store_, run32), Contains(kProbe));
  EXPECT_THAT(ValueNames(*store_, run64), Not(Contains(kProbe)));

  // Reached from a key below the root the path leads into the same view.
  const KeyId software = FindKeyId(*store_, Root::kLocalMachine, "Software");
  KeyId again = 0;
  ASSERT_TRUE(
      store_->FindKey(software, "WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", &again)
          .ok());
  EXPECT_THAT(ValueNames(*store_, again), Contains(kProbe));

  // A value written through the store is the 32-bit programs' value, and only theirs.
  SetString(*store_, run32, kProbe, "C:\\new32.exe");
  RegValue value;
  ASSERT_TRUE(store_->GetValue(run32, kProbe, &value).ok());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Utf8ToWide(kRun).c_str(), 0,
                          KEY_READ | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  wchar_t data[64] = {};
  DWORD size = sizeof data - sizeof(wchar_t);
  EXPECT_EQ(RegQueryValueExW(key, Utf8ToWide(kProbe).c_str(), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(WideToUtf8(data), "C:\\new32.exe");
  EXPECT_THAT(ValueNames(*store_, run64), Not(Contains(kProbe)));
}

TEST_F(RegistryViewsTest, KeyPathGivesEachNameAsCreated) {
  Root root = Root::kCurrentUser;
  std::string path;
  for (const std::string& spelled : {UpperName(kRun), std::string("software\\microsoft\\windows\\"
                                                                    "currentversion\\run")}) {
    const KeyId run = FindKeyId(*store_, Root::kLocalMachine, spelled);
    ASSERT_TRUE(store_->KeyPath(run, &root, &path).ok());
    EXPECT_EQ(root, Root::kLocalMachine);
    EXPECT_EQ(path, kRun) << spelled;
  }
  // Below HKCU, whose kernel name carries the user's security id.
  const KeyId user_run = FindKeyId(*store_, Root::kCurrentUser, UpperName(kRun));
  ASSERT_TRUE(store_->KeyPath(user_run, &root, &path).ok());
  EXPECT_EQ(root, Root::kCurrentUser);
  EXPECT_EQ(path, kRun);
}

}  // namespace
}  // namespace vantorel
