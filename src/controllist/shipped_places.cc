/*
 * Holds the fixed table of autostart places that ship under control and answers whether a given
 * control list entry is one of them. The table is built once and handed out by reference, and a
 * lookup walks it from the top, comparing an entry's two text lines with each row. Nothing here
 * reads the registry or the control list file: a match is a match of text alone. The answer is a
 * position in the table, so row order is part of what callers see.
 */
#include "controllist/shipped_places.h"

#include <cstring>

namespace vantorel {

namespace {

// Compares byte by byte, folding only the letters a to z, so the result does not depend on the
// locale that main sets from the user's environment. Letters outside ASCII must agree exactly: a
// path that differs only in the case of an accented letter is a different path here.
bool SameAsciiFolded(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  // Equal lengths are what let the loop index both texts by the same i without running past either
  // end. This also makes trailing backslashes count: a path ending in "\Notify" does not equal the
  // row ending in "\Notify\", which watches one level of subkeys more.
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    // For 'r' (114) this gives 114 - 97 + 65 = 82, which is 'R'. Digits, backslashes, spaces and
    // bytes from 128 up come back unchanged.
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The reference stays valid until the program's static objects are destroyed, and the texts are
// string literals, so callers may keep pointers to rows without copying them.
const std::vector<ShippedPlace>& ShippedPlaces() {
  // Built on the first call and never changed afterwards; the language makes that first
  // construction happen once even when threads race for it. A row inserted anywhere but at the end
  // shifts the index of every row after it. In the literals each backslash is written twice, so
  // the Services row, ending in four, holds two and watches two levels of subkeys. Paths split
  // over two literals are joined as they stand, so the space in "Execution " belongs to the key
  // name.
  static const std::vector<ShippedPlace> places = {
      {"HKCU", "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
       "programs started when the user logs on"},
      {"HKLM", "\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
       "programs a policy starts when any user logs on"},
      {"HKCU", "\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
       "programs a policy starts when the user logs on"},
      {"HKLM", "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
       "Shell and Userinit: what the logon starts as the desktop and before it"},
      {"HKLM", "\\Software\\Microsoft\\Command Processor",
       "AutoRun: a command run whenever cmd.exe starts"},
      {"HKCU", "\\Software\\Microsoft\\Command Processor",
       "AutoRun: a command run whenever the user's cmd.exe starts"},
      {"HKLM", "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
       "where the common Startup folder is: moved, it starts what the new folder holds"},
      {"HKCU", "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
       "where the user's Startup folder is"},
      {"HKLM", "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
       "the common folders as last resolved"},
      {"HKCU", "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
       "the user's folders as last resolved"},
      {"HKCU", "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
       "Load and Run: programs started at logon, the old way"},
      {"HKCU", "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
       "Shell and Userinit for this user only"},
      {"HKCU", "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify\\",
       "DLLs (DllName) that the user's logon loads for its events"},
      {"HKLM", "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify\\",
       "DLLs (DllName) that every logon loads for its events"},
      {"HKLM", "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\",
       "per program: a Debugger started instead of it, a GlobalFlag that arms SilentProcessExit"},
      {"HKLM", "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit\\",
       "per program: a MonitorProcess started when it exits"},
      {"HKLM", "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
       "AppInit_DLLs: DLLs loaded into every program that uses user32, when LoadAppInit_DLLs is 1"},
      {"HKLM", "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Custom\\",
       "per program: the compatibility databases (shims) applied to it"},
      {"HKLM", "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\InstalledSDB\\",
       "the compatibility databases installed, with their DatabasePath"},
      {"HKLM", "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Accessibility\\ATs\\",
       "assistive tools: the StartExe started from the logon screen's accessibility menu"},
      {"HKCU", "\\Environment",
       "UserInitMprLogonScript, run at logon; COR_PROFILER and the like, loaded into programs"},
      {"HKLM", "\\SYSTEM\\CurrentControlSet\\Control\\Session Manager",
       "BootExecute: native programs run before Windows starts its services"},
      {"HKLM", "\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\AppCertDlls",
       "DLLs loaded into every program that creates a process"},
      {"HKLM", "\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
       "the system's environment: Path, COR_PROFILER and the like for every program"},
      {"HKLM", "\\Software\\Microsoft\\Active Setup\\Installed Components\\",
       "per component: a StubPath run once for every user at logon"},
      {"HKCU", "\\Software\\Microsoft\\Active Setup\\Installed Components\\",
       "per component: the version this user has run; removed, the StubPath runs again"},
      {"HKLM", "\\SYSTEM\\CurrentControlSet\\Control\\Lsa",
       "Authentication, Security and Notification Packages: DLLs loaded into the LSA process"},
      {"HKLM", "\\SYSTEM\\CurrentControlSet\\Control\\Lsa\\OSConfig",
       "Security Packages loaded into the LSA process"},
      {"HKLM", "\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\",
       "per print monitor: the Driver DLL the spooler loads at start"},
      {"HKLM",
       "\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Print Processors\\",
       "per print processor: the Driver DLL the spooler loads"},
      {"HKLM", "\\SYSTEM\\CurrentControlSet\\Control",
       "new subkeys such as BootVerificationProgram, a program run after each start"},
      {"HKLM", "\\SYSTEM\\CurrentControlSet\\Services\\\\",
       "per service or driver: the ImagePath started, its Start type, its Parameters' ServiceDll; "
       "a "
       "new subkey is a new service"},
      {"HKLM", "\\SYSTEM\\CurrentControlSet\\Services\\W32Time\\TimeProviders\\",
       "per time provider: the DllName the time service loads"},
      {"HKLM", "\\SYSTEM\\CurrentControlSet\\Services\\WinSock2\\Parameters",
       "the catalogues of the network providers every program that uses sockets loads"},
      {"HKCU", "\\Software\\Classes\\CLSID",
       "a new subkey: a COM class of the user's own, used instead of the machine's"},
      {"HKCU", "\\Control Panel\\Desktop", "SCRNSAVE.EXE: the screen saver started when idle"},
      {"HKLM", "\\Software\\Microsoft\\Windows\\Windows Error Reporting\\Hangs",
       "Debugger: started when a program hangs"},
      {"HKLM", "\\Software\\Microsoft\\Terminal Server Client",
       "ClxDllPath: a DLL the remote desktop client loads"},
      {"HKLM", "\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
       "programs started at logon, as 32-bit programs write them on 64-bit Windows"},
      {"HKLM", "\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
       "programs started once at the next logon, as 32-bit programs write them"},
      {"HKLM",
       "\\Software\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution "
       "Options\\",
       "per 32-bit program: a Debugger started instead of it"},
      {"HKLM", "\\Software\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
       "AppInit_DLLs: DLLs loaded into every 32-bit program that uses user32"},
      {"HKLM", "\\Software\\WOW6432Node\\Microsoft\\Active Setup\\Installed Components\\",
       "per component: a StubPath run once for every user at logon, as 32-bit setups write it"},
  };
  return places;
}

// An entry with the root "HKCU" and the path "\software\microsoft\command processor" gives 5: row
// 4 has the same path but the root "HKLM", so it is passed over.
int FindShippedPlace(const std::string& root_text, const std::string& path_text) {
  const std::vector<ShippedPlace>& places = ShippedPlaces();
  for (size_t i = 0; i < places.size(); ++i) {
    // The root is compared by content and with case, so "hklm" matches no row. It is tested first,
    // which spares the path comparison for rows of another root.
    if (root_text == places[i].root_text && SameAsciiFolded(path_text, places[i].path_text)) {
      return static_cast<int>(i);
    }
  }
  // Index 0 is a real place, so callers must test for a negative result, not for zero, before
  // using it as an index. Empty texts end here too, since no row has an empty root or path.
  return -1;
}

}  // namespace vantorel
