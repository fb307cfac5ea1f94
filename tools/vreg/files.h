// The few file operations of vreg that differ between the systems: reading an import file whole,
// writing an export so that an earlier file is never left half overwritten, and asking whether a
// file is there. One implementation per system (files_posix.cc, files_win32.cc).
#pragma once

#include <optional>
#include <string>

namespace vantorel::vreg {

// Reads a whole file; on failure *error holds the platform's file error text.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error);

// Writes a whole file through a temporary file beside it that is renamed over it at the end, so a
// failed export leaves an earlier file untouched. On failure *error holds the file error text.
bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string* error);

// True when something exists at `path`.
bool FileExists(const std::string& path);

}  // namespace vantorel::vreg
