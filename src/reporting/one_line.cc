// The one-line rule; see one_line.h.
#include "reporting/one_line.h"

namespace vantorel {

std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        out.push_back('?');
        ++i;
        continue;
      }
    }
    out.push_back(IsLineControl(c) && c < 0x80 ? '?' : static_cast<char>(c));
  }
  return out;
}

}  // namespace vantorel
