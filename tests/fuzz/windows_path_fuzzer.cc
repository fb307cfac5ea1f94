// The mapping of Windows paths found in registry data ("C:\Program Files\x.exe") onto the machine's
// drive folders. Beyond not crashing: a mapped path never leaves its drive's folder, neither by
// its text (no "..", "." or empty component after the drive) nor on disk (the part of it that
// exists resolves to a place inside drive_c).
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/machine.h"

namespace {

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// The longest leading part of `path` that exists, resolved.
std::string ResolvedExistingPart(std::string path) {
  for (;;) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return RealPath(path);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::string();
    path.resize(slash);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  static const Machine* machine = [] {
    auto* made = new Machine(fuzz::ScratchFolder() + "/machine");
    std::filesystem::create_directories(made->folder() + "/drive_c/Program Files/Tool");
    std::ofstream(made->folder() + "/drive_c/Program Files/Tool/tool.exe") << "x";
    // Outside every drive: a mapping must never reach it.
    std::filesystem::create_directories(made->folder() + "/secret");
    return made;
  }();
  static const std::string drive_c = RealPath(machine->folder() + "/drive_c");
  static const std::string prefix = machine->folder() + "/dosdevices/";

  const std::string windows_path(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> mapped = machine->MapWindowsPath(windows_path);
  machine->WindowsPathExists(windows_path);
  if (!mapped) return 0;

  fuzz::Check(mapped->compare(0, prefix.size(), prefix) == 0 &&
                  mapped->size() >= prefix.size() + 2 && (*mapped)[prefix.size() + 1] == ':',
              "a mapped path outside dosdevices: " + *mapped);
  fuzz::Check(mapped->find('\0') == std::string::npos, "a mapped path holds a NUL");
  const std::string rest = mapped->substr(prefix.size() + 2);
  size_t start = 0;
  while (start < rest.size()) {
    fuzz::Check(rest[start] == '/', "a component without its separator: " + *mapped);
    size_t end = rest.find('/', start + 1);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start + 1, end - start - 1);
    fuzz::Check(!part.empty() && part != "." && part != "..",
                "a mapped path with an empty, '.' or '..' component: " + *mapped);
    start = end;
  }
  const std::string resolved = ResolvedExistingPart(*mapped);
  fuzz::Check(resolved.compare(0, drive_c.size(), drive_c) == 0,
              "a mapped path resolves outside drive_c: " + *mapped + " -> " + resolved);
  return 0;
}
