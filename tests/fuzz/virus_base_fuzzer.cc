// The virus base "vbase.rdb": read as a file, then a text looked up in it. The input is split at
// 0xFF into the file and the text. Beyond not crashing: at most 100 pairs, the pairs are the
// file's lines in order, and a lookup names a pair whose signature occurs in the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/virus_base.h"
#include "fuzz/fuzz_support.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  const std::vector<std::string> parts =
      fuzz::SplitInput(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  const std::string path = fuzz::ScratchFolder() + "/vbase.rdb";
  fuzz::WriteFile(path, parts[0]);
  VirusBase base;
  base.Load(path);
  const std::vector<std::string> lines = SplitTextLines(DecodeDataFile(parts[0]));
  fuzz::Check(base.count() <= VirusBase::kMaxPairs, "more than 100 pairs");
  fuzz::Check(base.count() == std::min((lines.size() + 1) / 2, VirusBase::kMaxPairs),
              "pairs lost or made up");
  for (size_t i = 0; i < base.count(); ++i) {
    fuzz::Check(
        base.pairs()[i].first == lines[2 * i] && base.pairs()[i].second == LineAt(lines, 2 * i + 1),
        "a pair differs from its lines");
  }
  const std::string text = parts.size() > 1 ? parts[1] : std::string();
  const std::string name = base.Lookup(text);
  if (!name.empty()) {
    bool matched = false;
    for (const auto& [pair_name, signature] : base.pairs()) {
      matched = matched || (pair_name == name && !signature.empty() &&
                            text.find(signature) != std::string::npos);
    }
    fuzz::Check(matched, "a lookup named a pair that does not match");
  }
  return 0;
}
