// The rule that keeps every report one line wherever it is shown (journal, Changes list,
// current-message line, monitor string, vreg's listings): a control character that came with a
// name or data (a line break above all) is shown as '?', so that no registry data can make up lines
// of its own. The tab stays.
#pragma once

#include <string>
#include <string_view>

namespace vantorel {

// True for the code points the rule replaces: C0 controls other than the tab, DEL and the C1
// controls (U+0080 to U+009F, which terminals take for escape sequences).
constexpr bool IsLineControl(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7f && c <= 0x9f);
}

// `text` (UTF-8) with each such code point replaced by '?'. Bytes that are no UTF-8 stay as they
// are, except those below 0x20 and 0x7F, which are replaced as well.
std::string OneLine(std::string_view text);

}  // namespace vantorel
