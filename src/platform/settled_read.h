// The attempts of ReadSettledFile and ReadSettledFileInParts (file_system.h), shared by the back
// ends: each back end reads the file once with its own calls (ReadFileOnce), and this starts that
// read over while the file changes under it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vantorel {

// What a back end's single read answers when the file changed while it was read.
inline constexpr int kChangedWhileRead = -1;

// Runs `read_once` (0, an errno value, or kChangedWhileRead; it fills *content) up to four times,
// waiting 1, 4 and 16 ms before the later attempts (21 ms at most in all). Returns 0, or an errno
// value with *content empty (when `content` is not null): EAGAIN when the file changed during
// every attempt.
int ReadUntilSettled(const std::function<int()>& read_once, std::string* content);

// One attempt, by the back end: reads the regular file `path` from its start, handing each part to
// `take`, until its end or past `max_lines` line ends. Returns 0 with *length the file's length,
// an errno value (EISDIR, EINVAL for what is not a regular file), or kChangedWhileRead.
int ReadFileOnce(const std::string& path, int max_lines,
                 const std::function<void(std::string_view)>& take, int64_t* length);

}  // namespace vantorel
