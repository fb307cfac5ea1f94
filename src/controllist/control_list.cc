// Loading the control list into the monitored key table.
#include "controllist/control_list.h"

#include "reporting/text_lines.h"

namespace vantorel {

namespace {

// The root an abbreviation names; false when the text is not exactly one of the five.
bool ParseRootText(const std::string& text, Root* root) {
  for (int i = 0; i < kRootCount; ++i) {
    Root candidate = static_cast<Root>(i);
    if (text == RootAbbreviation(candidate)) {
      *root = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

int LoadControlList(KeyTable& table, const std::string& path, int first_slot) {
  int next_free = first_slot;
  std::string content;
  if (!ReadWholeFile(path, &content)) return next_free;
  const std::vector<std::string> lines = SplitTextLines(content);

  size_t line = 0;
  for (int entry = 0; line < lines.size() && next_free < KeyTable::kSlotCount; ++entry) {
    const std::string& root_text = LineAt(lines, line++);
    const std::string& path_text = LineAt(lines, line++);
    Slot& slot = table.slot(next_free);
    Root root;
    if (ParseRootText(root_text, &root)) slot.reg->SetRootKey(root);
    slot.reg->OpenKey(path_text, false);
    if (slot.reg->KeyExists(path_text)) {
      KeyTable::TakeFirstSnapshot(slot);
      slot.fix = false;
      slot.texts = {root_text, path_text};
      slot.control_entry = entry;
      ++next_free;
    } else {
      slot.reg->CloseKey();
    }
  }
  return next_free;
}

std::vector<KeyRow> KeyListRows(KeyTable& table) {
  std::vector<KeyRow> rows;
  for (int i = 1; i < table.slot_count() && i < KeyTable::kSlotCount; ++i) {
    const Slot& slot = table.slot(i);
    if (slot.texts.root_text.empty() || slot.texts.path_text.empty()) continue;
    rows.push_back({i, slot.texts.root_text + slot.texts.path_text, slot.control_entry});
  }
  return rows;
}

}  // namespace vantorel
