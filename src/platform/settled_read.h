// The attempts of ReadSettledFile (file_system.h), shared by its back ends: each back end reads
// the file once with its own calls, and this starts that read over while the file changes under it.
#pragma once

#include <functional>
#include <string>

namespace vantorel {

// What a back end's single read answers when the file changed while it was read.
inline constexpr int kChangedWhileRead = -1;

// Runs `read_once` (0, an errno value, or kChangedWhileRead; it fills *content) up to four times,
// waiting 1, 4 and 16 ms before the later attempts (21 ms at most in all). Returns 0, or an errno
// value with *content empty (when `content` is not null): EAGAIN when the file changed during
// every attempt.
int ReadUntilSettled(const std::function<int()>& read_once, std::string* content);

}  // namespace vantorel
