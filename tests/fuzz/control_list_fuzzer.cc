// The control list "adk.vkl" and the key-list files of the same form: read as a file, then bound
// to the slots of the monitored key table on a machine with a few keys. Beyond not crashing:
// every line lands in an entry in file order, the table never holds more than its 101 slots, and
// building it again from the same file gives the same table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controllist/control_list.h"
#include "controllist/shipped_places.h"
#include "engine/key_table.h"
#include "fuzz/fuzz_support.h"
#include "platform/machine.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"
#include "registry/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  static Machine* machine = [] {
    auto* made = new Machine(fuzz::ScratchFolder() + "/machine");
    KeyId id;
    made->store().CreateKey(RootKeyId(Root::kLocalMachine), "Software\\Watched", &id);
    made->store().CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Second", &id);
    made->store().SetReadOnly(id, true);
    // Enough keys to fill the table past its 90 keys under control.
    for (int i = 0; i < 95; ++i) {
      made->store().CreateKey(RootKeyId(Root::kLocalMachine), "Software\\K" + std::to_string(i),
                              &id);
    }
    return made;
  }();
  static KeyTable* table = new KeyTable(machine->store());
  const std::string path = fuzz::ScratchFolder() + "/adk.vkl";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile(path, bytes);

  std::vector<ControlEntry> entries;
  fuzz::Check(ReadControlList(path, &entries), "an existing control list cannot be read");
  const std::vector<std::string> lines = SplitTextLines(DecodeDataFile(bytes));
  fuzz::Check(entries.size() == (lines.size() + 1) / 2, "lines lost between the entries");
  for (size_t i = 0; i < entries.size(); ++i) {
    fuzz::Check(entries[i].root_text == LineAt(lines, 2 * i) &&
                    entries[i].path_text == LineAt(lines, 2 * i + 1),
                "an entry differs from its lines");
  }

  table->Build(path);
  const int count = table->slot_count();
  // The user's keys end at slot 100; the shipped places and the subkeys come on top.
  const int most =
      KeyTable::kSlotCount + static_cast<int>(ShippedPlaces().size()) + KeyTable::kSubkeyLimit;
  fuzz::Check(count >= KeyTable::kFirstUserSlot && count <= most &&
                  table->user_keys() <= KeyTable::kUserKeyLimit,
              "a slot count outside the table: " + std::to_string(count));
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    texts.push_back(table->slot(i).texts.root_text + "|" + table->slot(i).texts.path_text);
  }
  table->Build(path);
  fuzz::Check(table->slot_count() == count, "a second build gives another slot count");
  for (int i = 0; i < count; ++i) {
    fuzz::Check(texts[i] == table->slot(i).texts.root_text + "|" + table->slot(i).texts.path_text,
                "a second build gives other slot texts");
  }
  return 0;
}
