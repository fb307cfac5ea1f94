// Reading the control list file.
#include "controllist/control_list.h"

#include "platform/text_lines.h"

namespace vantorel {

bool ReadControlList(const std::string& path, std::vector<ControlEntry>* entries) {
  entries->clear();
  std::string content;
  if (!ReadWholeFile(path, &content)) return false;
  const std::vector<std::string> lines = SplitTextLines(content);
  for (size_t line = 0; line < lines.size(); line += 2) {
    entries->push_back({LineAt(lines, line), LineAt(lines, line + 1)});
  }
  return true;
}

}  // namespace vantorel
