// Seeding a new machine, shared by the machine back ends: the registry seeds are SeedRegistry of
// machine.h; these are the rest.
#pragma once

#include <string>

#include "platform/registry_store.h"

namespace vantorel {

// The text a fresh Windows has in its two start-up files, with CR LF line ends.
extern const char kFreshWinIni[];
extern const char kFreshSystemIni[];

// How far a machine folder is seeded, kept in the file kSeedLevelFile: 1 the built-in autostart
// keys and the printer, 2 also the autostart places of the shipped control list, 3 also the places
// programs start from beyond the Run keys (Winlogon's, the debugger and DLL hooks, the services,
// the print monitors, ...), 4 also the Run and RunOnce keys of the machine's 32-bit view
// (Software\WOW6432Node), 5 also that view's debugger, AppInit and Active Setup places. A folder
// without the file was made by a build before the file existed, so it is at level 1.
inline constexpr int kSeedLevel = 5;
inline constexpr char kSeedLevelFile[] = "seed_level";

// Creates the autostart places that are missing, each with its fresh values; a place that exists
// already is left exactly as it is. Part of the caller's transaction.
StoreStatus SeedAutostartPlaces(RegistryStore& store);

// Adds the missing places to a machine made by an earlier build, each in a transaction of its own.
// A place that cannot be made (the user made its root read-only, say) is skipped, so the machine
// still opens; false then, and the next use tries again.
bool UpgradeAutostartPlaces(RegistryStore& store);

// The level in the file at `path`; 1 when it is missing or unreadable.
int ReadSeedLevel(const std::string& path);
// Replaces the level file; a failure only means the next use seeds the missing places again,
// which changes nothing that exists.
void WriteSeedLevel(const std::string& path, int level);

}  // namespace vantorel
