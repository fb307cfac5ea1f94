// win.ini and system.ini as the INI watch reads them. The input holds three files split at 0xFF
// bytes: win.ini at start-up, win.ini at the next tick, and system.ini. Beyond not crashing: after
// a tick (two for a file found with no lines) the snapshot holds exactly the lines the file now
// has (empty past its end), and a further tick over unchanged files reports nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inifiles/ini_watch.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"
#include "support/recording_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  static const std::string windows = [] {
    const std::string dir = fuzz::ScratchFolder() + "/windows";
    fuzz::Check(std::filesystem::create_directories(dir), "cannot make the Windows folder");
    return dir;
  }();
  const std::vector<std::string> parts =
      fuzz::SplitInput(std::string_view(reinterpret_cast<const char*>(data), size), 3);
  fuzz::WriteFile(windows + "/win.ini", parts[0]);
  fuzz::WriteFile(windows + "/system.ini", parts.size() > 2 ? parts[2] : "");

  IniWatch watch;
  watch.TakeStartupSnapshots(windows);
  if (parts.size() > 1) fuzz::WriteFile(windows + "/win.ini", parts[1]);
  RecordingHost host;
  watch.Tick(host);
  const std::string now = parts.size() > 1 ? parts[1] : parts[0];
  // The files are read as Windows writes them: Windows-1252, or Unicode after a byte order mark.
  const std::string_view utf16_mark("\xFF\xFE", 2);
  const std::string text = now.substr(0, 2) == utf16_mark
                               ? Utf16LeToUtf8(std::string_view(now).substr(2))
                               : DecodeDataFile(now);
  const std::vector<std::string> lines = SplitTextLines(text);
  // A file found with no lines (cut to nothing, or to a byte order mark alone) is taken by the
  // tick after.
  if (lines.empty()) watch.Tick(host);
  const IniSnapshot& snapshot = watch.Snapshot(IniFile::kWinIni);
  for (size_t i = 0; i < static_cast<size_t>(IniSnapshot::kLines); ++i) {
    fuzz::Check(snapshot.Lines[i] == LineAt(lines, i), "the snapshot differs from the file");
  }
  host.Clear();
  watch.Tick(host);
  fuzz::Check(host.calls.empty(), "unchanged files reported as changed");
  return 0;
}
