// The writer of the Wine probe benchmark (bench/wine-probe): adds `count` string values named
// <prefix><n> (n from 1) to the Run keys of the machine (both views) and of the current user, in
// turn at random, at random gaps of `min gap` to `max gap` milliseconds, and prints one line per
// write: "<n> <before> <after>", the wall clock (microseconds since 1970, the clock a Linux
// process reads as CLOCK_REALTIME) just before RegSetValueExW and just after it returned. Every
// value names C:\windows\notepad.exe, a file that exists, so that no control takes it away.
// Usage: probe_writer <count> <min gap ms> <max gap ms> <prefix> <seed>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// 100 ns units between 1601 and 1970.
constexpr unsigned long long kUnixEpoch = 116444736000000000ull;

unsigned long long NowMicroseconds() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const unsigned long long ticks =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return (ticks - kUnixEpoch) / 10;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: probe_writer <count> <min gap ms> <max gap ms> <prefix> <seed>\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const int min_gap = std::atoi(argv[2]);
  const int max_gap = std::atoi(argv[3]);
  const std::string prefix = argv[4];
  std::mt19937 rng(static_cast<unsigned>(std::atoi(argv[5])));
  std::uniform_int_distribution<int> gap(min_gap, max_gap);

  constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  struct Target {
    HKEY root;
    REGSAM view;
  };
  const Target targets[] = {
      {HKEY_LOCAL_MACHINE, 0}, {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_CURRENT_USER, 0}};
  HKEY keys[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (RegCreateKeyExW(targets[i].root, kRun, 0, nullptr, 0, KEY_SET_VALUE | targets[i].view,
                        nullptr, &keys[i], nullptr) != ERROR_SUCCESS) {
      std::fprintf(stderr, "probe_writer: cannot open Run key %d\n", i);
      return 1;
    }
  }
  std::uniform_int_distribution<int> which(0, 2);
  const std::wstring data = L"C:\\windows\\notepad.exe";
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  int failed = 0;
  for (int n = 1; n <= count; ++n) {
    Sleep(static_cast<DWORD>(gap(rng)));
    const std::string name = prefix + std::to_string(n);
    const std::wstring wide(name.begin(), name.end());
    const HKEY key = keys[which(rng)];
    const unsigned long long before = NowMicroseconds();
    const LONG rc = RegSetValueExW(key, wide.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    const unsigned long long after = NowMicroseconds();
    if (rc != ERROR_SUCCESS) {
      ++failed;
      continue;
    }
    std::printf("%d %llu %llu\n", n, before, after);
    std::fflush(stdout);
  }
  for (HKEY key : keys) RegCloseKey(key);
  return failed == 0 ? 0 : 1;
}
