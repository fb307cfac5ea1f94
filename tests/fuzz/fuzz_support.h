// What the fuzz targets share: a scratch folder for the process, whole-file writes, and a check
// that stops the run with a message when a property fails (libFuzzer then keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::fuzz {

// A folder of its own for this fuzzing process, made on first use below $TMPDIR (or /tmp) and
// removed with everything in it when the process ends.
const std::string& ScratchFolder();

// Replaces the file's content with `bytes`; aborts the run when it cannot.
void WriteFile(const std::string& path, std::string_view bytes);

// Splits the input at the byte 0xFF into at most `max_parts` parts (the last one keeps the rest).
std::vector<std::string> SplitInput(std::string_view bytes, size_t max_parts);

// Stops the run with `what` when `ok` is false.
void Check(bool ok, const std::string& what);

}  // namespace vantorel::fuzz
