// Writes the rights it was started with into the file its one argument names: "full", "limited"
// or "standard" (CurrentElevation). For the test of the shell's "runas" under Wine.
#include <windows.h>

// Needs the types of windows.h.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/elevation.h"

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) return 2;
  const vantorel::Elevation elevation = vantorel::CurrentElevation();
  const char* said = elevation == vantorel::Elevation::kFull      ? "full"
                     : elevation == vantorel::Elevation::kLimited ? "limited"
                                                                  : "standard";
  // Written whole under another name first: the test reads the file once it is there.
  const std::wstring path = arguments[1];
  FILE* out = _wfopen((path + L".part").c_str(), L"wb");
  if (out == nullptr) return 1;
  std::fputs(said, out);
  std::fclose(out);
  return MoveFileExW((path + L".part").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
