// vreg, the command line client of the stand-in machine's registry store. It speaks reg.exe's
// language (verbs, switches, messages, prompts, exit codes 0 and 1) so that scripts written for
// Windows work against the store. The binary's main only forwards its arguments here.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace vantorel::vreg {

// Runs one command line (the arguments after the program name) against `machine`. Answers to
// prompts come from `in`; results and prompts go to `out`, errors to `err`. Returns the exit code:
// 0 on success (and when the user declines a prompt), 1 on failure, in which case nothing in the
// store or on disk was changed.
int RunVreg(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err, Machine& machine);

// The same on the machine of Machine::DefaultFolder(), which is opened (and created and seeded on
// first use) only when the command needs the registry; usage requests never touch it.
int VregMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err);

}  // namespace vantorel::vreg
