// What a fresh Windows holds that the program watches: the autostart keys, the autostart places
// of the shipped control list, the printer key and the text of the two start-up files. Every
// machine back end seeds a new machine from these; see machine_seed.h.
#include "platform/machine_seed.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "platform/machine.h"

namespace vantorel {

// The text a fresh Windows puts into its two start-up files.
const char kFreshWinIni[] =
    "; for 16-bit app support\r\n"
    "[fonts]\r\n"
    "[extensions]\r\n"
    "[mci extensions]\r\n"
    "[files]\r\n"
    "[Mail]\r\n"
    "MAPI=1\r\n";

// The lines end in \r\n, as Windows text files do, so the text has to be written in binary mode to
// arrive unchanged. A const array at namespace scope is private to its source file unless an
// extern declaration comes before it, so other files can use this one only through such a
// declaration.
const char kFreshSystemIni[] =
    "; for 16-bit app support\r\n"
    "[386Enh]\r\n"
    "woafont=dosapp.fon\r\n"
    "EGA80WOA.FON=EGA80WOA.FON\r\n"
    "EGA40WOA.FON=EGA40WOA.FON\r\n"
    "CGA80WOA.FON=CGA80WOA.FON\r\n"
    "CGA40WOA.FON=CGA40WOA.FON\r\n"
    "\r\n"
    "[drivers]\r\n"
    "wave=mmdrv.dll\r\n"
    "timer=timer.drv\r\n"
    "\r\n"
    "[mci]\r\n";

namespace {

// A key that is seeded empty: the root it hangs under and its path below that root, without the
// root's name. Keys that come with values are SeedPlace entries instead.
struct SeedKey {
  Root root;
  const char* path;
};

// Only SeedRegistry walks this table. UpgradeAutostartPlaces does not, so a key added here reaches
// new machines but not those already seeded; one that has to reach both belongs in
// AutostartPlaces. The Devices entry must stay, spelled as in kDevicesPath, because SeedRegistry
// looks that key up afterwards and gives up the whole seeding when it is not found.
constexpr SeedKey kSeedKeys[] = {
    {Root::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {Root::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {Root::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {Root::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
    {Root::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
    {Root::kUsers, ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {Root::kUsers, ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {Root::kUsers, ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {Root::kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {Root::kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {Root::kCurrentUser, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices"},
};

// The autostart places beyond the built-in keys that the shipped control list watches, with the
// values a fresh Windows holds in them, so that their entries bind on a new machine. A machine
// made before these were seeded gets them once (see kSeedLevel).
struct SeedValue {
  const char* name;
  // Decides how SeedData reads `text`. REG_DWORD and REG_MULTI_SZ have branches of their own there
  // and every other type is stored as a plain string, so a further type, such as binary data,
  // needs a new branch first.
  uint32_t type;
  // REG_SZ / REG_EXPAND_SZ text; for REG_DWORD the number in decimal; for REG_MULTI_SZ the
  // strings separated by line feeds.
  const char* text;
};

// One key with its fresh values, seeded as a unit: either the key is missing and gets all of them,
// or it exists and gets none. A value added to an entry later therefore does not reach a machine
// that has the key already.
struct SeedPlace {
  Root root;
  const char* path;
  // May be empty; then only the key itself is made.
  std::vector<SeedValue> values;
};

// The table behind both SeedAutostartPlaces and UpgradeAutostartPlaces, walked from top to bottom.
// The order matters: if Services\Schedule\Parameters stood before Services\Schedule, making the
// first would make the second as its parent, SeedOnePlace would then find it present, and its
// ImagePath and Start would never be set.
const std::vector<SeedPlace>& AutostartPlaces() {
  // Built on the first call and kept until the program ends, so the reference handed out stays
  // valid. The entries hold vectors, which is why this is no constexpr array like kSeedKeys.
  static const std::vector<SeedPlace> places = {
      // What 32-bit programs write as the machine's Run keys on 64-bit Windows.
      {Root::kLocalMachine, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", {}},
      {Root::kLocalMachine,
       "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
       {}},
      {Root::kLocalMachine,
       "Software\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution "
       "Options",
       {}},
      {Root::kLocalMachine,
       "Software\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
       {{"AppInit_DLLs", kRegSz, ""},
        {"LoadAppInit_DLLs", kRegDword, "0"},
        {"RequireSignedAppInit_DLLs", kRegDword, "1"}}},
      {Root::kLocalMachine,
       "Software\\WOW6432Node\\Microsoft\\Active Setup\\Installed Components",
       {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
       {}},
      {Root::kCurrentUser,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
       {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
       {{"Userinit", kRegSz, "C:\\Windows\\system32\\userinit.exe,"},
        {"Shell", kRegSz, "explorer.exe"}}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Command Processor",
       {{"CompletionChar", kRegDword, "64"},
        {"DefaultColor", kRegDword, "0"},
        {"EnableExtensions", kRegDword, "1"},
        {"PathCompletionChar", kRegDword, "64"}}},
      {Root::kCurrentUser,
       "Software\\Microsoft\\Command Processor",
       {{"CompletionChar", kRegDword, "64"},
        {"DefaultColor", kRegDword, "0"},
        {"EnableExtensions", kRegDword, "1"},
        {"PathCompletionChar", kRegDword, "64"}}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
       {{"Common AppData", kRegExpandSz, "%ProgramData%"},
        {"Common Desktop", kRegExpandSz, "%PUBLIC%\\Desktop"},
        {"Common Documents", kRegExpandSz, "%PUBLIC%\\Documents"},
        {"Common Programs", kRegExpandSz,
         "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"Common Start Menu", kRegExpandSz, "%ProgramData%\\Microsoft\\Windows\\Start Menu"},
        {"Common Startup", kRegExpandSz,
         "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {"Common Templates", kRegExpandSz, "%ProgramData%\\Microsoft\\Windows\\Templates"}}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
       {{"Common AppData", kRegSz, "C:\\ProgramData"},
        {"Common Desktop", kRegSz, "C:\\Users\\Public\\Desktop"},
        {"Common Documents", kRegSz, "C:\\Users\\Public\\Documents"},
        {"Common Programs", kRegSz, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"Common Start Menu", kRegSz, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
        {"Common Startup", kRegSz,
         "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {"Common Templates", kRegSz, "C:\\ProgramData\\Microsoft\\Windows\\Templates"}}},
      {Root::kCurrentUser,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
       {{"AppData", kRegExpandSz, "%USERPROFILE%\\AppData\\Roaming"},
        {"Desktop", kRegExpandSz, "%USERPROFILE%\\Desktop"},
        {"Favorites", kRegExpandSz, "%USERPROFILE%\\Favorites"},
        {"Local AppData", kRegExpandSz, "%USERPROFILE%\\AppData\\Local"},
        {"My Music", kRegExpandSz, "%USERPROFILE%\\Music"},
        {"My Pictures", kRegExpandSz, "%USERPROFILE%\\Pictures"},
        {"My Video", kRegExpandSz, "%USERPROFILE%\\Videos"},
        {"Personal", kRegExpandSz, "%USERPROFILE%\\Documents"},
        {"Programs", kRegExpandSz,
         "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"Start Menu", kRegExpandSz,
         "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
        {"Startup", kRegExpandSz,
         "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {"Templates", kRegExpandSz,
         "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Templates"}}},
      {Root::kCurrentUser,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
       {{"AppData", kRegSz, "C:\\Users\\User\\AppData\\Roaming"},
        {"Desktop", kRegSz, "C:\\Users\\User\\Desktop"},
        {"Favorites", kRegSz, "C:\\Users\\User\\Favorites"},
        {"Local AppData", kRegSz, "C:\\Users\\User\\AppData\\Local"},
        {"My Music", kRegSz, "C:\\Users\\User\\Music"},
        {"My Pictures", kRegSz, "C:\\Users\\User\\Pictures"},
        {"My Video", kRegSz, "C:\\Users\\User\\Videos"},
        {"Personal", kRegSz, "C:\\Users\\User\\Documents"},
        {"Programs", kRegSz,
         "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"Start Menu", kRegSz, "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
        {"Startup", kRegSz,
         "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {"Templates", kRegSz, "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Templates"}}},
      {Root::kCurrentUser,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
       {{"Device", kRegSz, "Generic / Text Only,winspool,LPT1:"},
        {"DeviceNotSelectedTimeout", kRegSz, "15"},
        {"TransmissionRetryTimeout", kRegSz, "90"}}},
      // The places programs start from beyond the Run keys. Each key comes before its subkeys:
      // a key that exists (made as the parent of one seeded before it) keeps what it holds.
      {Root::kCurrentUser, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", {}},
      {Root::kCurrentUser, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify", {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify",
       {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options",
       {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\"
       "DllNXOptions",
       {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\"
       "notepad.exe",
       {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit",
       {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
       {{"AppInit_DLLs", kRegSz, ""},
        {"LoadAppInit_DLLs", kRegDword, "0"},
        {"RequireSignedAppInit_DLLs", kRegDword, "1"},
        {"DeviceNotSelectedTimeout", kRegSz, "15"},
        {"Spooler", kRegSz, "yes"},
        {"TransmissionRetryTimeout", kRegSz, "90"}}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Custom",
       {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\InstalledSDB",
       {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Accessibility\\ATs",
       {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Accessibility\\ATs\\osk",
       {{"StartExe", kRegSz, "%SystemRoot%\\System32\\osk.exe"}}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Accessibility\\ATs\\magnifierpane",
       {{"StartExe", kRegSz, "%SystemRoot%\\System32\\Magnify.exe"}}},
      {Root::kCurrentUser,
       "Environment",
       {{"Path", kRegExpandSz, "%USERPROFILE%\\AppData\\Local\\Microsoft\\WindowsApps;"},
        {"TEMP", kRegExpandSz, "%USERPROFILE%\\AppData\\Local\\Temp"},
        {"TMP", kRegExpandSz, "%USERPROFILE%\\AppData\\Local\\Temp"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Control",
       {{"CurrentUser", kRegSz, "USERNAME"}, {"WaitToKillServiceTimeout", kRegSz, "5000"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
       {{"BootExecute", kRegMultiSz, "autocheck autochk *"},
        {"CriticalSectionTimeout", kRegDword, "2592000"},
        {"GlobalFlag", kRegDword, "0"}}},
      {Root::kLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\AppCertDlls", {}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
       {{"ComSpec", kRegExpandSz, "%SystemRoot%\\system32\\cmd.exe"},
        {"OS", kRegSz, "Windows_NT"},
        {"Path", kRegExpandSz,
         "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem;"
         "%SYSTEMROOT%\\System32\\WindowsPowerShell\\v1.0\\;%SYSTEMROOT%\\System32\\OpenSSH\\"},
        {"PATHEXT", kRegSz, ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC"},
        {"PROCESSOR_ARCHITECTURE", kRegSz, "AMD64"},
        {"TEMP", kRegExpandSz, "%SystemRoot%\\TEMP"},
        {"TMP", kRegExpandSz, "%SystemRoot%\\TEMP"},
        {"windir", kRegExpandSz, "%SystemRoot%"}}},
      {Root::kLocalMachine, "Software\\Microsoft\\Active Setup\\Installed Components", {}},
      {Root::kLocalMachine,
       "Software\\Microsoft\\Active Setup\\Installed Components\\"
       "{2C7339CF-2B09-4501-B3F3-F3508C9228ED}",
       {{"", kRegSz, "Themes Setup"},
        {"IsInstalled", kRegDword, "1"},
        {"StubPath", kRegExpandSz,
         "%SystemRoot%\\system32\\regsvr32.exe /s /n /i:/UserInstall "
         "%SystemRoot%\\system32\\themeui.dll"},
        {"Version", kRegSz, "1,0,0,0"}}},
      {Root::kCurrentUser, "Software\\Microsoft\\Active Setup\\Installed Components", {}},
      {Root::kCurrentUser,
       "Software\\Microsoft\\Active Setup\\Installed Components\\"
       "{2C7339CF-2B09-4501-B3F3-F3508C9228ED}",
       {{"Version", kRegSz, "1,0,0,0"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Control\\Lsa",
       {{"Authentication Packages", kRegMultiSz, "msv1_0"},
        {"LimitBlankPasswordUse", kRegDword, "1"},
        {"NoLmHash", kRegDword, "1"},
        {"Notification Packages", kRegMultiSz, "scecli"},
        {"Security Packages", kRegMultiSz, "\"\""}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Control\\Lsa\\OSConfig",
       {{"Security Packages", kRegMultiSz,
         "kerberos\nmsv1_0\nschannel\nwdigest\ntspkg\npku2u\ncloudap"}}},
      {Root::kLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors", {}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Local Port",
       {{"Driver", kRegSz, "localspl.dll"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port",
       {{"Driver", kRegSz, "tcpmon.dll"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\USB Monitor",
       {{"Driver", kRegSz, "usbmon.dll"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\WSD Port",
       {{"Driver", kRegSz, "WSDMon.dll"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Print Processors",
       {}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Print Processors\\"
       "winprint",
       {{"Driver", kRegSz, "winprint.dll"}}},
      {Root::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services", {}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Services\\EventLog",
       {{"ImagePath", kRegExpandSz,
         "%SystemRoot%\\System32\\svchost.exe -k LocalServiceNetworkRestricted -p"},
        {"ObjectName", kRegSz, "NT AUTHORITY\\LocalService"},
        {"Start", kRegDword, "2"},
        {"Type", kRegDword, "32"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Parameters",
       {{"ServiceDll", kRegExpandSz, "%SystemRoot%\\System32\\wevtsvc.dll"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Services\\Schedule",
       {{"ImagePath", kRegExpandSz, "%systemroot%\\system32\\svchost.exe -k netsvcs -p"},
        {"ObjectName", kRegSz, "LocalSystem"},
        {"Start", kRegDword, "2"},
        {"Type", kRegDword, "32"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Services\\Schedule\\Parameters",
       {{"ServiceDll", kRegExpandSz, "%systemroot%\\system32\\schedsvc.dll"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Services\\Spooler",
       {{"ImagePath", kRegExpandSz, "%SystemRoot%\\System32\\spoolsv.exe"},
        {"ObjectName", kRegSz, "LocalSystem"},
        {"Start", kRegDword, "2"},
        {"Type", kRegDword, "272"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Services\\W32Time",
       {{"ImagePath", kRegExpandSz, "%SystemRoot%\\system32\\svchost.exe -k LocalService"},
        {"ObjectName", kRegSz, "NT AUTHORITY\\LocalService"},
        {"Start", kRegDword, "3"},
        {"Type", kRegDword, "32"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Services\\W32Time\\Parameters",
       {{"ServiceDll", kRegExpandSz, "%systemroot%\\system32\\w32time.dll"}}},
      {Root::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\W32Time\\TimeProviders", {}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Services\\W32Time\\TimeProviders\\NtpClient",
       {{"DllName", kRegExpandSz, "%systemroot%\\system32\\w32time.dll"},
        {"Enabled", kRegDword, "1"},
        {"InputProvider", kRegDword, "1"}}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Services\\W32Time\\TimeProviders\\NtpServer",
       {{"DllName", kRegExpandSz, "%systemroot%\\system32\\w32time.dll"},
        {"Enabled", kRegDword, "0"},
        {"InputProvider", kRegDword, "0"}}},
      {Root::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\WinSock2", {}},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Services\\WinSock2\\Parameters",
       {{"Current_NameSpace_Catalog", kRegSz, "NameSpace_Catalog5"},
        {"Current_Protocol_Catalog", kRegSz, "Protocol_Catalog9"}}},
      {Root::kCurrentUser, "Software\\Classes\\CLSID", {}},
      {Root::kCurrentUser, "Control Panel\\Desktop", {{"ScreenSaveActive", kRegSz, "1"}}},
      {Root::kLocalMachine, "Software\\Microsoft\\Windows\\Windows Error Reporting\\Hangs", {}},
      {Root::kLocalMachine, "Software\\Microsoft\\Terminal Server Client", {}},
  };
  return places;
}

// Turns the table's text into the bytes that SetValue stores for the value's type.
std::string SeedData(const SeedValue& value) {
  if (value.type == kRegDword) {
    // Read in base 10, and reading stops at the first character that is no digit: "272" gives 272,
    // but "0x110" would give 0. Text that does not start with a number makes stoul throw. The
    // number must fit 32 bits.
    const uint32_t n = static_cast<uint32_t>(std::stoul(value.text));
    std::string data(4, '\0');
    // Lowest byte first, as the registry keeps a REG_DWORD, whatever the byte order of the
    // processor. 272 becomes 10 01 00 00 in hex, and 2592000 (hex 278D00) becomes 00 8D 27 00.
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return data;
  }
  if (value.type == kRegMultiSz) {
    const std::string text(value.text);  // items one per line
    std::vector<std::string> items;
    // Splits at the line feeds. The test is <= so that the piece after the last line feed is taken
    // as well; a text that ends in a line feed would thus add one empty item. For
    // "kerberos\nmsv1_0" the first round takes 0 to 8 and goes on at 9, the second takes 9 to 15
    // and sets start to 16, past the size of 15, which ends the loop.
    for (size_t start = 0; start <= text.size();) {
      // Without a further line feed, find answers npos, the largest size_t, and min turns that
      // into the end of the text.
      const size_t end = std::min(text.find('\n', start), text.size());
      items.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return MultiStringData(items);
  }
  // REG_SZ and REG_EXPAND_SZ both come here. Names such as %SystemRoot% are passed on as written;
  // expanding them is left to whoever reads the value.
  return StringData(value.text);
}

// Creates the place when it is missing, with its fresh values; a place that exists already is left
// exactly as it is. Part of the caller's transaction.
StoreStatus SeedOnePlace(RegistryStore& store, const SeedPlace& place) {
  KeyId id = 0;
  // Any successful lookup ends the work, even when the key lacks some of the values listed here. A
  // lookup that fails for whatever reason leads on to CreateKey, whose own status then tells
  // whether the place can be made.
  if (store.FindKey(RootKeyId(place.root), place.path, &id).ok()) return StoreStatus{};
  StoreStatus status = store.CreateKey(RootKeyId(place.root), place.path, &id);
  // Stops at the first value that cannot be stored. The key then stands half filled inside the
  // open transaction, so the caller must roll back: otherwise the next run would find the key and
  // never add the rest. With no values the loop does not run and the status of CreateKey is
  // returned.
  for (size_t i = 0; status.ok() && i < place.values.size(); ++i) {
    const SeedValue& value = place.values[i];
    status = store.SetValue(id, value.name, value.type, SeedData(value));
  }
  return status;
}

// Names the same key as the Devices entry of kSeedKeys; change both together.
constexpr char kDevicesPath[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices";
// Together with kPrinterPort this also forms the Device value that AutostartPlaces seeds for the
// current user, "Generic / Text Only,winspool,LPT1:". A change here has to be made there too, or
// the default printer would name one that is not listed under Devices.
constexpr char kPrinterName[] = "Generic / Text Only";
constexpr char kPrinterPort[] = "winspool,LPT1:";

}  // namespace

// Opens no transaction, so the caller must have one open and must roll it back on failure: the
// places made before the failing one are still pending in it. Unlike UpgradeAutostartPlaces it
// gives up at the first failure, since a new machine is to be seeded whole or not at all.
StoreStatus SeedAutostartPlaces(RegistryStore& store) {
  for (const SeedPlace& place : AutostartPlaces()) {
    StoreStatus status = SeedOnePlace(store, place);
    if (!status.ok()) return status;
  }
  return StoreStatus{};
}

// Adds the missing places to a machine made by an earlier build, each in a transaction of its own.
// A place that cannot be made (the user made its root read-only, say) is skipped, so the machine
// still opens; false then, and the next use tries again.
bool UpgradeAutostartPlaces(RegistryStore& store) {
  bool complete = true;
  for (const SeedPlace& place : AutostartPlaces()) {
    // Begun anew for each place, so that one which fails does not undo those committed before it.
    // A place that exists already only costs a lookup and an empty commit.
    StoreStatus status = store.Begin();
    // Each step runs only when the one before it went well, so the status that reaches the check
    // below is that of the first failure.
    if (status.ok()) status = SeedOnePlace(store, place);
    if (status.ok()) status = store.Commit();
    if (!status.ok()) {
      // Drops a key that was made but not completely filled. If it stayed, the next use would take
      // it for an existing place and leave its missing values out for good.
      store.Rollback();
      complete = false;
    }
  }
  // The caller should store the new level only on true; a level stored after a failure would keep
  // the skipped places from being tried again.
  return complete;
}

// Answers 1, the lowest level, whenever the file is missing or does not start with a number.
// Guessing too low is harmless, because the upgrade leaves existing places alone; guessing too
// high would skip places that are missing.
int ReadSeedLevel(const std::string& path) {
  FILE* file = OpenCFile(path, "rb");
  if (file == nullptr) return 1;
  int level = 1;
  // fscanf answers the number of items it read: 1 for "2\n", 0 for a text such as "abc", and EOF
  // for an empty file. The last two both fall back to level 1.
  if (std::fscanf(file, "%d", &level) != 1) level = 1;
  std::fclose(file);
  return level;
}

// Replaces the level file; a failure only means the next use seeds the missing places again,
// which changes nothing that exists.
void WriteSeedLevel(const std::string& path, int level) {
  // Written beside the real file and then moved over it, so a write that breaks off halfway leaves
  // the old level in place instead of a cut one.
  const std::string fresh = path + ".tmp";
  FILE* file = OpenCFile(fresh, "wb");
  if (file == nullptr) return;
  // Output is buffered, so a full disk may show only when the file is closed. That is why the
  // result of fclose counts below as well as this one.
  const bool written = std::fprintf(file, "%d\n", level) > 0;
  // fclose stands first so that the file is closed even when the write failed. It must also be
  // closed before the rename, as Windows normally refuses to move a file that is still open.
  if (std::fclose(file) == 0 && written) {
    try {
      RenameOver(fresh, path, "cannot store the seed level");
      // Leaves before the clean-up below, since the temporary file has become the level file.
      return;
    } catch (const std::exception&) {
    }
  }
  // Reached when the write, the close or the rename failed. This form of remove reports an error
  // through the code instead of throwing, so a leftover temporary file does not stop the machine
  // from opening.
  std::error_code ignored;
  std::filesystem::remove(FsPath(fresh), ignored);
}

// Does all its work in one transaction: first the plain keys, then the places with values, last
// the printer, which needs the Devices key from the first step. Each failure after Begin rolls
// everything back, so a store that was empty stays empty and can be seeded from the start on the
// next use.
StoreStatus SeedRegistry(RegistryStore& store) {
  StoreStatus status = store.Begin();
  if (!status.ok()) return status;
  for (const SeedKey& seed : kSeedKeys) {
    KeyId id = 0;
    // Skipping what exists lets the function run again on a seeded store, and keeps a key that was
    // already made as the parent of another from counting as an error.
    if (store.FindKey(RootKeyId(seed.root), seed.path, &id).ok()) continue;
    status = store.CreateKey(RootKeyId(seed.root), seed.path, &id);
    if (!status.ok()) {
      store.Rollback();
      return status;
    }
  }
  // Joins the transaction opened above. UpgradeAutostartPlaces would not do here, as it begins and
  // commits one for each place.
  status = SeedAutostartPlaces(store);
  if (!status.ok()) {
    store.Rollback();
    return status;
  }
  KeyId devices = 0;
  status = store.FindKey(RootKeyId(Root::kCurrentUser), kDevicesPath, &devices);
  RegValue existing;
  // The printer is added only when no value of that name can be read, so a port the user has
  // changed is kept. The status is tested first because `devices` holds a usable id only after a
  // successful lookup. The result of GetValue is not stored in `status`: a missing value is the
  // normal case here, not a failure.
  if (status.ok() && !store.GetValue(devices, kPrinterName, &existing).ok()) {
    status = store.SetValue(devices, kPrinterName, kRegSz, StringData(kPrinterPort));
  }
  // Catches both a Devices key that was not found and a printer value that could not be stored.
  if (!status.ok()) {
    store.Rollback();
    return status;
  }
  return store.Commit();
}

}  // namespace vantorel
