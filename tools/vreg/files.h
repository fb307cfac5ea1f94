// The few file and console operations of vreg that differ between the systems: reading an import
// file whole, writing an export so that an earlier file is never left half overwritten, asking
// whether a file is there, and the command line and the console in Unicode. One implementation
// per system (files_posix.cc, files_win32.cc).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantorel::vreg {

// Reads a whole file; on failure *error holds the platform's file error text.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error);

// Writes a whole file through a temporary file beside it that is renamed over it at the end, so a
// failed export leaves an earlier file untouched. On failure *error holds the file error text.
bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string* error);

// True when something exists at `path`.
bool FileExists(const std::string& path);

// The arguments after the program's name, in UTF-8. On Windows they are read from the system as
// UTF-16, never through the ANSI code page (`argv` is not used there); elsewhere `argv` is taken
// as it is, in the terminal's UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Writes UTF-8 text to standard output (or error) and flushes it. A Windows console gets it as
// UTF-16, whatever its code page, so that every script shows; a file, a pipe and every POSIX
// terminal get the UTF-8 bytes. False when the text could not be written.
bool WriteConsoleText(bool to_error, const std::string& utf8);

}  // namespace vantorel::vreg
