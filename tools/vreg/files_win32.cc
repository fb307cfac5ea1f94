// The files of vreg on Windows: see files.h. The export's temporary file is "<file>.vreg-<process
// id>" beside the file, moved over it with MoveFileExW; a file that another program holds open
// for a moment (a scanner, an indexer) is tried again for a short while.
#include <windows.h>
// CommandLineToArgvW
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/win32/wide.h"
#include "vreg/files.h"

namespace vantorel::vreg {

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error) {
  // All three sharing modes are granted so that the open does not fail merely because another
  // program has the file open for writing or deletion.
  HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = FileErrorFromWin32(GetLastError()).what();
    return std::nullopt;
  }
  std::string bytes;
  // Kept on the heap, as 64 KiB is a large piece of a thread's stack.
  std::vector<char> buffer(65536);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      // A failed read is an error, never the end of the file.
      *error = FileErrorFromWin32(GetLastError()).what();
      // Closed only after the error text is made, because CloseHandle may replace the last error
      // code.
      CloseHandle(file);
      return std::nullopt;
    }
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) break;
    bytes.append(buffer.data(), got);
  }
  CloseHandle(file);
  return bytes;
}

// Writes, flushes and closes the temporary file, then moves it over the target. `code` keeps the
// first failure, and each later step runs its work only while it is zero; the handle is closed
// either way.
bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string* error) {
  const std::wstring target = Utf8ToWide(path);
  // Being in the target's folder keeps the move a rename within one volume. The process id keeps
  // simultaneous exports apart.
  const std::wstring temp = Utf8ToWide(path + ".vreg-" + std::to_string(GetCurrentProcessId()));
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = FileErrorFromWin32(GetLastError()).what();
    return false;
  }
  DWORD code = 0;
  for (size_t done = 0; done < bytes.size() && code == 0;) {
    DWORD put = 0;
    // WriteFile counts in a DWORD, so large exports go in pieces: 2.5 MiB is written as 1, 1 and
    // 0.5 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(file, bytes.data() + done, chunk, &put, nullptr) || put == 0) {
      code = GetLastError();
    }
    done += put;
  }
  if (code == 0 && !FlushFileBuffers(file)) code = GetLastError();
  // The handle shares nothing, so the file must be closed before it can be moved.
  if (!CloseHandle(file) && code == 0) code = GetLastError();
  // Up to 11 tries with 10 pauses of 50 ms, about half a second in all. A lasting denial of access
  // is therefore reported only after that delay.
  for (int attempt = 0; code == 0; ++attempt) {
    if (MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD failure = GetLastError();
    if ((failure != ERROR_SHARING_VIOLATION && failure != ERROR_ACCESS_DENIED &&
         failure != ERROR_LOCK_VIOLATION) ||
        attempt == 10) {
      code = failure;
      break;
    }
    Sleep(50);
  }
  DeleteFileW(temp.c_str());
  *error = FileErrorFromWin32(code).what();
  return false;
}

// Folders count as existing too; any failure to read the attributes counts as absent.
bool FileExists(const std::string& path) {
  return GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> CommandLineArguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
  // The strings and their pointer array are one block, released by a single call.
  LocalFree(wide);
  return args;
}

bool WriteConsoleText(bool to_error, const std::string& utf8) {
  HANDLE out = GetStdHandle(to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  // Succeeds only for a console, which tells it from a file or pipe that must get the UTF-8 bytes
  // unchanged.
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = Utf8ToWide(utf8);
    for (size_t done = 0; done < wide.size();) {
      DWORD put = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 16384));
      if (!WriteConsoleW(out, wide.data() + done, chunk, &put, nullptr) || put == 0) return false;
      done += put;
    }
    return true;
  }
  for (size_t done = 0; done < utf8.size();) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(utf8.size() - done, 1u << 20));
    if (!WriteFile(out, utf8.data() + done, chunk, &put, nullptr) || put == 0) return false;
    done += put;
  }
  return true;
}

}  // namespace vantorel::vreg
