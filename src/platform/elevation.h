// Administrator rights, which the machine's keys need before the program may change them
// (blocking, the fix of an incorrect value, "Delete Last"). On Windows a user without them reads
// HKEY_LOCAL_MACHINE only; an administrator whose programs start with a limited token can start
// this one again with the full token (the shell's "runas" verb, which asks for consent). The
// stand-in machine has no such rights: there the answers are "elevated" and "cannot".
#pragma once

#include <string>

namespace vantorel {

enum class Elevation {
  kFull,          // the administrator's rights, or a system without that distinction
  kLimited,       // an administrator's limited token: starting again as administrator can help
  kStandardUser,  // no administrator rights to be had without another account
};

Elevation CurrentElevation();

// What the program says and offers at its start while the machine's keys cannot be changed: a
// notice that they are watched but not protected, and for an administrator with a limited token
// also the offer to start again as administrator. Nothing with full rights or writable keys.
enum class RightsOffer { kNone, kNotice, kNoticeAndRestart };
RightsOffer MachineKeysOffer(Elevation elevation, bool machine_keys_writable);

// Starts the running program again with administrator rights (the "runas" verb) and returns true
// once it started; false when the user declined (*why empty) or it could not be started (*why
// the system's reason).
bool StartAgainAsAdministrator(std::string* why);

}  // namespace vantorel
