// Loading the virus base and looking a text up in it.
#include "engine/virus_base.h"

#include "platform/text_lines.h"

namespace vantorel {

// Keeps pairs of name and signature read from a file in file order and searches a text for the
// signatures, so Lookup answers from what the latest Load left.
void VirusBase::Load(const std::string& path) {
  pairs_.clear();
  std::string content;
  if (!ReadWholeFile(path, &content)) return;
  const std::vector<std::string> lines = SplitDataFileLines(content);
  for (size_t i = 0; i < lines.size() && pairs_.size() < kMaxPairs; i += 2) {
    pairs_.emplace_back(lines[i], LineAt(lines, i + 1));
  }
}

std::string VirusBase::Lookup(const std::string& text) const {
  const std::string* found = nullptr;
  if (text.empty()) return std::string();
  for (const auto& [name, signature] : pairs_) {
    // An empty signature would be found in any text, so it is skipped.
    if (!signature.empty() && text.find(signature) != std::string::npos) found = &name;
  }
  return found != nullptr ? *found : std::string();
}

}  // namespace vantorel
