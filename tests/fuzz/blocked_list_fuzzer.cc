// The blocked program list "blocked.rec": read into the table of 100 entries. Beyond not crashing:
// every whole record lands in its entry in file order, never more than 100, and no entry is
// longer than 255 characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "options/blocked_list.h"
#include "platform/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::ScratchFolder() + "/blocked.rec";
  fuzz::WriteFile(path, bytes);
  std::vector<std::string> table;
  LoadBlockedTable(path, table);
  const size_t records = size / kBlockedRecordSize;
  fuzz::Check(table.size() == (records == 0 ? 0 : kBlockedEntries), "a table of another size");
  for (size_t i = 0; i < std::min(records, kBlockedEntries); ++i) {
    const size_t at = i * kBlockedRecordSize;
    const size_t length = static_cast<unsigned char>(bytes[at]);
    // A record is Windows-1252, or UTF-8 after its mark; the table holds its text as UTF-8.
    fuzz::Check(table[i] == DecodeDataFile(bytes.substr(at + 1, length)),
                "an entry differs from its record");
    fuzz::Check(length <= kBlockedNameMax, "an entry longer than a record holds");
  }
  return 0;
}
