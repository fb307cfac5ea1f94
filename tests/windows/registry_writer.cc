// A writer for the windows' tests under Wine: rewrites one value of a key that nothing watches
// (HKLM\Software\Vantorel tests\Busy) every `interval` milliseconds for `seconds` seconds, as a
// busy program elsewhere in the registry would. Usage: registry_writer <interval ms> <seconds>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: registry_writer <interval ms> <seconds>\n");
    return 2;
  }
  const DWORD interval = static_cast<DWORD>(std::atoi(argv[1]));
  const ULONGLONG end = GetTickCount64() + 1000ull * static_cast<ULONGLONG>(std::atoi(argv[2]));
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Vantorel tests\\Busy", 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "registry_writer: cannot open the key\n");
    return 1;
  }
  for (DWORD count = 0; GetTickCount64() < end; ++count) {
    RegSetValueExW(key, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                   sizeof count);
    Sleep(interval);
  }
  RegCloseKey(key);
  return 0;
}
