// The Windows back ends beyond the store's shared promises: what the registry itself holds after
// a write (UTF-16), names and data another program wrote in any script, the answers for what the
// registry cannot do, the machine's Windows folder and paths, the printer's print verb, the shell's
// search folders and the user's program folder.
#include <gtest/gtest.h>
#include <windows.h>
// Needs the types of windows.h.
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lang/message_texts.h"
#include "platform/elevation.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "platform/text_lines.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_registry_store.h"
#include "platform/win32/win32_services.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A private registry of its own per test, removed afterwards.
class Win32StoreTest : public ::testing::Test {
 protected:
  Win32StoreTest() {
    tree_ = "Software\\Vantorel tests\\" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    StoreStatus st;
    store_ = Win32RegistryStore::OpenPrivate(tree_, &st);
    EXPECT_TRUE(st.ok()) << st.message;
    EXPECT_TRUE(store_->CreateKey(RootKeyId(Root::kLocalMachine), "Software\\Test", &key_).ok());
  }
  ~Win32StoreTest() override {
    store_.reset();
    EXPECT_TRUE(Win32RegistryStore::DeletePrivateTree(tree_).ok());
  }
  // The key as the registry's own functions reach it.
  std::wstring RawPath() const {
    return Utf8ToWide(tree_ + "\\HKEY_LOCAL_MACHINE\\Software\\Test");
  }

  std::string tree_;
  std::unique_ptr<Win32RegistryStore> store_;
  KeyId key_ = 0;
};

TEST_F(Win32StoreTest, TextsReachTheRegistryAsUtf16) {
  ASSERT_TRUE(store_
                  ->SetValue(key_, "Caf\xc3\xa9 \xd0\x94", kRegSz,
                             StringData("\xe2\x82\xac 5 \xd0\x94\xd0\xbe\xd0\xbc \xf0\x9f\x98\x80"))
                  .ok());
  wchar_t data[32] = {};
  DWORD size = sizeof data;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, RawPath().c_str(), L"Caf\u00e9 \u0414", RRF_RT_REG_SZ,
                         nullptr, data, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(data), L"\u20ac 5 \u0414\u043e\u043c \xd83d\xde00");
  EXPECT_EQ(size, 11 * sizeof(wchar_t));
}

// What another program wrote comes back unit for unit: names and data in any script, and even a
// name with a lone surrogate, which stays a name of its own that can be read and deleted.
TEST_F(Win32StoreTest, NamesAndDataOfOtherProgramsReadAsThemselves) {
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, RawPath().c_str(), 0, KEY_SET_VALUE, &raw),
            ERROR_SUCCESS);
  const wchar_t text[] = L"C:\\users\\\u0418\u0432\u0430\u043d\\app.exe";
  for (const wchar_t* name : {L"\u4e2d\u6587", L"a\xd800", L"a\xdc00"}) {
    ASSERT_EQ(
        RegSetValueExW(raw, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
        ERROR_SUCCESS);
  }
  RegCloseKey(raw);
  std::vector<RegValue> values;
  ASSERT_TRUE(store_->ListValues(key_, &values).ok());
  ASSERT_EQ(values.size(), 3u);
  std::vector<std::string> names;
  for (const RegValue& value : values) {
    names.push_back(value.name);
    EXPECT_EQ(DataText(value.data), "C:\\users\\\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\\app.exe");
    EXPECT_EQ(value.data.size(), sizeof text);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a\xed\xa0\x80", "a\xed\xb0\x80",
                                             "\xe4\xb8\xad\xe6\x96\x87"}));
  ASSERT_TRUE(store_->DeleteValue(key_, "a\xed\xa0\x80").ok());
  ASSERT_TRUE(store_->ListValues(key_, &values).ok());
  EXPECT_EQ(values.size(), 2u);
}

TEST_F(Win32StoreTest, WhatTheRegistryCannotDoIsAnsweredPlainly) {
  const StoreStatus read_only = store_->SetReadOnly(key_, true);
  EXPECT_EQ(read_only.code, StoreCode::kAccessDenied);
  EXPECT_NE(read_only.message.find("access right"), std::string::npos) << read_only.message;
  EXPECT_TRUE(store_->IsWritable(key_));
  // A batch is no transaction: what it wrote stays after a rollback.
  ASSERT_TRUE(store_->Begin().ok());
  ASSERT_TRUE(store_->SetValue(key_, "kept", kRegSz, std::string("1", 2)).ok());
  store_->Rollback();
  RegValue value;
  EXPECT_TRUE(store_->GetValue(key_, "kept", &value).ok());
  EXPECT_EQ(store_->Commit().code, StoreCode::kIo);  // no batch is open any more
}

// How many open key handles of this process carry the right to delete their key.
int KeyHandlesThatMayDelete() {
  int count = 0;
  for (uintptr_t value = 4; value < 0x4000; value += 4) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    PUBLIC_OBJECT_BASIC_INFORMATION basic{};
    ULONG length = 0;
    if (NtQueryObject(handle, ObjectBasicInformation, &basic, sizeof basic, &length) != 0 ||
        (basic.GrantedAccess & DELETE) == 0) {
      continue;
    }
    alignas(PUBLIC_OBJECT_TYPE_INFORMATION) unsigned char type[1024];
    if (NtQueryObject(handle, ObjectTypeInformation, type, sizeof type, &length) != 0) continue;
    const UNICODE_STRING& name = reinterpret_cast<PUBLIC_OBJECT_TYPE_INFORMATION*>(type)->TypeName;
    if (std::wstring_view(name.Buffer, name.Length / sizeof(wchar_t)) == L"Key") ++count;
  }
  return count;
}

// The keys are opened for reading and writing without the right to delete them, which a user may
// lack on a key that is his to change (an administrator can set rights so); a deletion asks for
// it on a handle of its own, closed again.
TEST_F(Win32StoreTest, KeysAreOpenedWithoutTheRightToDeleteThem) {
  // The system opens each predefined key once per process, with every right, when it is first
  // used: those handles are the system's, and counted before.
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                    HKEY_CURRENT_CONFIG}) {
    RegQueryInfoKeyW(root, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
  }
  const int before = KeyHandlesThatMayDelete();
  {
    HKEY probe = nullptr;  // the count sees such a handle
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, RawPath().c_str(), 0, KEY_READ | DELETE, &probe),
              ERROR_SUCCESS);
    EXPECT_EQ(KeyHandlesThatMayDelete(), before + 1);
    RegCloseKey(probe);
  }
  StoreStatus st;
  std::unique_ptr<Win32RegistryStore> other = Win32RegistryStore::OpenPrivate(tree_, &st);
  ASSERT_TRUE(st.ok()) << st.message;
  std::unique_ptr<Win32RegistryStore> system = Win32RegistryStore::OpenSystem();
  KeyId key = 0;
  KeyId doomed = 0;
  KeyId run = 0;
  ASSERT_TRUE(other->FindKey(RootKeyId(Root::kLocalMachine), "Software\\Test", &key).ok());
  ASSERT_TRUE(other->CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Doomed", &doomed).ok());
  ASSERT_TRUE(system->FindKey(RootKeyId(Root::kCurrentUser), "Software", &run).ok());
  EXPECT_TRUE(other->IsWritable(key));
  EXPECT_TRUE(other->SetValue(key, "fixed", kRegSz, StringData("1")).ok());
  EXPECT_EQ(KeyHandlesThatMayDelete(), before);
  EXPECT_TRUE(other->DeleteKey(doomed).ok());
  EXPECT_EQ(KeyHandlesThatMayDelete(), before);
}

TEST(Win32MachineTest, TheRunningSystemAnswersWithItsOwnFolderAndPaths) {
  Machine machine("");
  wchar_t folder[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(machine.WindowsDir(), WideToUtf8(std::wstring_view(folder, length)));
  EXPECT_TRUE(machine.WindowsPathExists(machine.WindowsDir()));
  EXPECT_FALSE(machine.WindowsPathExists(machine.WindowsDir() + "\\no such file.exe"));
  EXPECT_EQ(machine.MapWindowsPath("c:\\Program Files\\x.exe"), "c:\\Program Files\\x.exe");
  EXPECT_EQ(machine.MapWindowsPath("x.exe"), std::nullopt);
  KeyId run = 0;
  EXPECT_TRUE(machine.store()
                  .FindKey(RootKeyId(Root::kLocalMachine),
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Run", &run)
                  .ok());
}

TEST(Win32MachineTest, APrivateMachineIsSeededOnceAndKeepsWhatTheUserChanged) {
  TempDir dir;
  const std::string folder = dir.File("machine");
  {
    Machine machine(folder);
    EXPECT_EQ(machine.WindowsDir(), folder + "\\drive_c\\windows");
    EXPECT_EQ(machine.MapWindowsPath("c:/Windows\\..\\..\\x.exe"), folder + "\\drive_c\\x.exe");
    EXPECT_EQ(machine.MapWindowsPath("D:\\x.exe"), std::nullopt);
    EXPECT_TRUE(machine.WindowsPathExists("C:\\WINDOWS\\win.ini"));
    EXPECT_EQ(ReadFile(machine.WindowsDir() + "\\win.ini").substr(0, 26),
              "; for 16-bit app support\r\n");
    KeyId run = 0;
    ASSERT_TRUE(machine.store()
                    .FindKey(RootKeyId(Root::kLocalMachine),
                             "Software\\Microsoft\\Windows\\CurrentVersion\\Run", &run)
                    .ok());
    ASSERT_TRUE(machine.store().SetValue(run, "Mine", kRegSz, std::string("x", 2)).ok());
  }
  Machine again(folder);
  KeyId run = 0;
  ASSERT_TRUE(again.store()
                  .FindKey(RootKeyId(Root::kLocalMachine),
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Run", &run)
                  .ok());
  RegValue value;
  EXPECT_TRUE(again.store().GetValue(run, "Mine", &value).ok());
  // The system's own Run key never saw it.
  Machine system("");
  KeyId real_run = 0;
  ASSERT_TRUE(system.store()
                  .FindKey(RootKeyId(Root::kLocalMachine),
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Run", &real_run)
                  .ok());
  EXPECT_FALSE(system.store().GetValue(real_run, "Mine", &value).ok());
}

// File types of the test's own, each with a "print" command (or none), in the classes that the
// shell reads; gone again afterwards.
class Win32PrinterTest : public ::testing::Test {
 protected:
  void SetPrintCommand(const std::string& extension, const std::string& command) {
    const std::wstring type = L"Vantorel test print" + Utf8ToWide(extension);
    types_.push_back(Utf8ToWide(extension));
    types_.push_back(type);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, types_[types_.size() - 2].c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(type.c_str()),
                   static_cast<DWORD>((type.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    const std::wstring wide = Utf8ToWide(command);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (type + L"\\shell\\print\\command").c_str(), 0,
                              nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~Win32PrinterTest() override {
    for (const std::wstring& name : types_) RegDeleteTreeW(HKEY_CLASSES_ROOT, name.c_str());
  }

  std::vector<std::wstring> types_;
};

// The lines reach the program set to print their file type, as one file of UTF-8 with CR LF.
TEST_F(Win32PrinterTest, TheLinesGoToTheProgramThatPrintsTheirFileType) {
  TempDir dir;
  std::string folder = dir.path();
  std::replace(folder.begin(), folder.end(), '/', '\\');
  const std::string printed = folder + "\\printed.txt";
  SetPrintCommand(".vantorel-print", "cmd.exe /c copy \"%1\" \"" + printed + "\"");
  Win32Printer printer(folder, ".vantorel-print");
  ASSERT_TRUE(printer.Print({"one", "", "\xd0\x94\xd0\xbe\xd0\xbc caf\xc3\xa9"}).empty());
  const std::string expected = "\xef\xbb\xbfone\r\n\r\n\xd0\x94\xd0\xbe\xd0\xbc caf\xc3\xa9\r\n";
  // The print program runs on its own; it is given ten seconds.
  for (int waited = 0; waited < 100 && ReadFile(printed) != expected; ++waited) Sleep(100);
  EXPECT_EQ(ReadFile(printed), expected);
}

// A print that cannot happen is said as that, never as done, and no device gets the text.
TEST_F(Win32PrinterTest, WhyNothingWasPrintedIsSaid) {
  TempDir dir;
  std::string folder = dir.path();
  std::replace(folder.begin(), folder.end(), '/', '\\');
  SetPrintCommand(".vantorel-gone", "C:\\no such folder\\printer.exe \"%1\"");
  const struct {
    std::string folder;
    std::string extension;
    std::string said;
  } cases[] = {
      {folder, ".vantorel-none",
       "The journal was not printed: no program on this computer is set to print "
       ".vantorel-none files. Its text is in " +
           folder + "\\Vantorel journal.vantorel-none, which a text editor can open and print."},
      {folder, ".vantorel-gone",
       "The journal was not printed: the program set to print .vantorel-gone files cannot be "
       "found."},
      {folder + "\\missing", ".vantorel-none",
       "The journal was not printed: its copy for the printer cannot be written (File not found: "
       "cannot write '" +
           folder + "\\missing\\Vantorel journal.vantorel-none')."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowTexts::English().Say(Win32Printer(c.folder, c.extension).Print({"lost"})),
              c.said)
        << c.extension;
  }
  EXPECT_EQ(ReadFile(folder + "\\Vantorel journal.vantorel-none"), "\xef\xbb\xbflost\r\n");
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Opens `path` for reading without sharing deletion, as a scanner or an indexer opens a file:
// the file cannot be replaced while it is held.
HANDLE HoldWithoutSharingDeletion(const std::string& path) {
  return CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Win32FileSystemTest, AReplacementWaitsOutAProgramThatHoldsTheFileForAMoment) {
  TempDir dir;
  const std::string path = dir.File("held.txt");
  WriteFile(path, "old");
  HANDLE held = HoldWithoutSharingDeletion(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The hold is real: a single move over the file fails while it lasts.
  WriteFile(path + ".other", "other");
  ASSERT_FALSE(MoveFileExW(Utf8ToWide(path + ".other").c_str(), Utf8ToWide(path).c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  const DWORD refused = GetLastError();
  EXPECT_TRUE(refused == ERROR_SHARING_VIOLATION || refused == ERROR_ACCESS_DENIED) << refused;
  EXPECT_EQ(FileText(path), "old");
  std::atomic<bool> released{false};
  std::thread release([held, &released] {
    Sleep(300);
    released = true;
    CloseHandle(held);
  });
  EXPECT_NO_THROW(ReplaceFileWhole(path, "new"));
  // Done only after the holder let go: the first attempts met the hold and were tried again.
  EXPECT_TRUE(released);
  release.join();
  EXPECT_EQ(FileText(path), "new");
  EXPECT_FALSE(IsExistingFile(path + ".tmp"));
}

TEST(Win32FileSystemTest, AReplacementGivesUpOnAHoldThatLastsAndLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.File("held.txt");
  WriteFile(path, "old");
  HANDLE held = HoldWithoutSharingDeletion(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string said;
  try {
    ReplaceFileWhole(path, "new");
  } catch (const EInOutError& e) {
    said = e.what();
  }
  CloseHandle(held);
  EXPECT_NE(said.find(path), std::string::npos) << said;
  EXPECT_EQ(FileText(path), "old");
  EXPECT_FALSE(IsExistingFile(path + ".tmp"));
}

// Reads that fail are that failure, never the end of the file. Two files whose reads fail: a
// range another handle locked (Windows refuses a read there; Wine lets it through), and, where
// the Linux root is a drive (Wine's Z:), the kernel's file of this process's memory, whose first
// page is not mapped, so that every read at its start fails with a device error.
TEST(Win32FileSystemTest, AFailedReadIsItsErrorNotTheEndOfTheFile) {
  TempDir dir;
  const std::string path = dir.File("locked.txt");
  WriteFile(path, "0123456789");
  bool shown = false;
  {
    DataFile file(path, DataFile::Mode::kReadWrite, "reading the locked file");
    std::string at_end;
    try {
      file.ByteAt(10);
    } catch (const EInOutError& e) {
      at_end = e.what();
    }
    EXPECT_FALSE(at_end.empty());
    // Another handle locks the first bytes: a read there fails, and says so.
    HANDLE other = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED range{};
    ASSERT_TRUE(
        LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 4, 0, &range));
    std::string locked;
    try {
      file.ByteAt(1);
    } catch (const EInOutError& e) {
      locked = e.what();
    }
    UnlockFileEx(other, 0, 4, 0, &range);
    CloseHandle(other);
    if (!locked.empty()) {
      shown = true;
      EXPECT_NE(locked, at_end);
      EXPECT_EQ(file.ByteAt(1), '1');
    }
  }
  const std::string memory = "Z:\\proc\\self\\mem";
  if (IsExistingFile(memory)) {
    shown = true;
    std::string content = "left over";
    int64_t length = -1;
    EXPECT_EQ(ReadSettledFile(memory, 1000, &content, &length), EIO);
    EXPECT_EQ(content, "");
    DataFile file(memory, DataFile::Mode::kReadWrite, "reading the memory file");
    std::string said;
    try {
      file.ByteAt(0);
    } catch (const EInOutError& e) {
      said = e.what();
    }
    EXPECT_FALSE(said.empty());
    EXPECT_NE(said, FileErrorFromWin32(ERROR_HANDLE_EOF, "reading the memory file").what());
  }
  if (!shown) GTEST_SKIP() << "this system has no file whose reads fail (a locked range reads)";
}

// The shell's "runas" starts a program with the administrator's full token, and so gives the
// rights a limited token lacks (Wine starts programs with the full token anyway; a Windows with
// its user account control, with the limited one). Only under Wine, where nobody is asked: a
// Windows asks the user's consent, which no test can give.
TEST(Win32ElevationTest, RunasStartsAProgramWithFullRights) {
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
    GTEST_SKIP() << "a Windows asks the user before it starts a program as administrator";
  }
  TempDir dir;
  const std::string answer = dir.File("rights.txt");
  std::string probe = std::string(VANTOREL_BIN_DIR) + "\\elevation_probe.exe";
  std::replace(probe.begin(), probe.end(), '/', '\\');
  // Both said by the same probe: started as usual, then through "runas".
  const std::string plain = dir.File("plain.txt");
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  std::wstring command = Utf8ToWide("\"" + probe + "\" \"" + plain + "\"");
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &start, &process));
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_TRUE(StartAsAdministrator(probe, "\"" + answer + "\""));
  for (int waited = 0; waited < 100 && !IsExistingFile(answer); ++waited) Sleep(100);
  const std::string before = ReadFile(plain);
  EXPECT_TRUE(before == "limited" || before == "full") << before;
  EXPECT_EQ(ReadFile(answer), "full");
}

TEST(Win32ShellTest, BareNameInASearchFolderOpensThatFile) {
  TempDir dir;
  const std::string empty = dir.path() + "\\empty";
  const std::string tools = dir.path() + "\\tools";
  ASSERT_TRUE(MakeFolderPath(empty));
  ASSERT_TRUE(MakeFolderPath(tools + "\\sub"));
  WriteFile(tools + "\\tool.exe", "MZ");
  Win32Shell shell({empty, tools + "\\"});
  const struct {
    std::string target;
    std::string opened;
  } cases[] = {
      {"tool.exe", tools + "\\tool.exe"},
      {"missing.exe", "missing.exe"},  // left to the system's own search
      {"sub", "sub"},                  // a folder is no program
      {"C:\\tool.exe", "C:\\tool.exe"},
      {"https://example.org/tool.exe", "https://example.org/tool.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell.Resolve(c.target), c.opened) << c.target;
  }
  // The program's own tools come from those folders alone.
  EXPECT_EQ(shell.OpenOwnProgram("regedit.exe", "").what, SaidCase::kOwnProgramNotBeside);
  EXPECT_EQ(shell.OpenOwnProgram("C:\\tool.exe", "").what, SaidCase::kOwnProgramNotBeside);
}

TEST(Win32FoldersTest, UserProgramFolderGetsEachInstalledFileAndKeepsItsOwn) {
  TempDir dir;
  const std::string installed = dir.path() + "\\share";
  const std::string own = dir.path() + "\\home\\program";
  ASSERT_TRUE(MakeFolderPath(installed + "\\sub"));
  ASSERT_TRUE(MakeFolderPath(own));
  WriteFile(installed + "\\adk.vkl", "shipped");
  WriteFile(installed + "\\vbase.rdb", "base 1");
  WriteFile(installed + "\\English.lng", "texts");
  WriteFile(own + "\\English.lng", "mine");

  std::string error;
  ASSERT_TRUE(FillUserProgramFolder(installed, own, {"adk.vkl"}, &error)) << error;
  EXPECT_EQ(ReadFile(own + "\\adk.vkl"), "shipped");
  EXPECT_EQ(ReadFile(own + "\\vbase.rdb"), "base 1");
  EXPECT_EQ(ReadFile(own + "\\English.lng"), "mine");
  EXPECT_FALSE(IsFolder(own + "\\sub"));
  // The copy is the user's own: a newer install leaves it alone.
  WriteFile(installed + "\\adk.vkl", "newer");
  EXPECT_EQ(ReadFile(own + "\\adk.vkl"), "shipped");
  ASSERT_TRUE(FillUserProgramFolder(installed, own, {"adk.vkl"}, &error)) << error;
  EXPECT_EQ(ReadFile(own + "\\adk.vkl"), "shipped");

  EXPECT_FALSE(FillUserProgramFolder(installed + "\\missing", own, {}, &error));
  EXPECT_NE(error.find(installed + "\\missing"), std::string::npos) << error;
}

TEST(Win32FoldersTest, WorkingFolderChangesOnlyToAnExistingFolder) {
  TempDir dir;
  std::vector<wchar_t> before(MAX_PATH + 1);
  ASSERT_NE(GetCurrentDirectoryW(before.size(), before.data()), 0u);
  ASSERT_TRUE(SetWorkingFolder(dir.path()));
  EXPECT_TRUE(IsSameFile(".", dir.path()));
  EXPECT_FALSE(SetWorkingFolder(dir.path() + "\\missing"));
  EXPECT_TRUE(IsSameFile(".", dir.path()));
  ASSERT_TRUE(SetCurrentDirectoryW(before.data()));
}

// A user whose name is not Latin: the state folder below LOCALAPPDATA comes back as itself, can be
// made, and the journal is written there, with the path passed to the system as UTF-16.
TEST(Win32FoldersTest, TheStateFolderOfAUserWithACyrillicNameIsMadeAndWritten) {
  TempDir dir;
  const std::string local =
      dir.path() + "\\\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\\AppData\\Local";  // Иван
  wchar_t saved[MAX_PATH] = {};
  const DWORD had = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH);
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", Utf8ToWide(local).c_str()));
  EXPECT_EQ(UserStateFolder(), local);
  const std::string state = UserStateFolder() + "\\vantorel";
  EXPECT_TRUE(MakeFolderPath(state));
  EXPECT_TRUE(IsFolder(state));
  const std::string journal = state + "\\vantlog.log";
  FILE* file = OpenCFile(journal, "ab");
  ASSERT_NE(file, nullptr);
  std::fputs("\xd0\x94\xd0\xbe\xd0\xbc\r\n", file);
  std::fclose(file);
  EXPECT_TRUE(IsExistingFile(journal));
  std::string content;
  ASSERT_TRUE(ReadWholeFile(journal, &content));
  EXPECT_EQ(content, "\xd0\x94\xd0\xbe\xd0\xbc\r\n");
  SetEnvironmentVariableW(L"LOCALAPPDATA", had > 0 ? saved : nullptr);
}

TEST(Win32ClockTest, TellsTheLocalTimeOfToday) {
  SystemClock clock;
  std::time_t now = std::time(nullptr);
  std::tm expected{};
  localtime_s(&expected, &now);
  const std::tm got = clock.Now();
  EXPECT_EQ(got.tm_year, expected.tm_year);
  EXPECT_EQ(got.tm_yday, expected.tm_yday);
}

}  // namespace
}  // namespace vantorel
