// vreg's command line: the arguments (split at NUL bytes) are parsed, and every command that only
// touches the registry runs against a machine of its own. Import and export are parsed only, so
// that the fuzzer never reads or writes a file a generated argument names. Beyond not crashing:
// a line that is refused says why on the error stream, and a command either succeeds or fails with
// an error line; nothing throws past vreg.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/machine.h"
#include "vreg/command_line.h"
#include "vreg/vreg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  static Machine* machine = new Machine(fuzz::ScratchFolder() + "/machine");
  static int runs = 0;

  std::vector<std::string> args;
  std::string arg;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg.push_back(static_cast<char>(data[i]));
    }
  }
  if (!arg.empty() || args.empty()) args.push_back(arg);
  if (args.size() > 32) return -1;

  std::ostringstream parse_err;
  const std::optional<vreg::Command> command = vreg::ParseCommandLine(args, parse_err);
  if (!command) {
    fuzz::Check(parse_err.str().find("ERROR: ") == 0, "a refused command line without an error");
    return 0;
  }
  if (command->verb == vreg::Verb::kImport || command->verb == vreg::Verb::kExport) return 0;

  // A prompt ("overwrite?", "delete?") gets a yes, so that the writes run too.
  std::istringstream in("Yes\nYes\nYes\n");
  std::ostringstream out;
  std::ostringstream err;
  const int code = vreg::RunVreg(args, in, out, err, *machine);
  fuzz::Check(code == 0 || code == 1, "an exit code other than 0 and 1");
  fuzz::Check(code == 0 || err.str().find("ERROR: ") != std::string::npos,
              "a failed command without an error line");
  // Now and then a fresh registry, so that the store does not grow without end.
  if (++runs % 5000 == 0) {
    delete machine;
    std::filesystem::remove_all(fuzz::ScratchFolder() + "/machine");
    machine = new Machine(fuzz::ScratchFolder() + "/machine");
  }
  return 0;
}
