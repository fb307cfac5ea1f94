// .reg files as vreg import reads them, in both forms. Beyond not crashing: whatever a lenient
// read takes, written back by export in either form, reads again without a skipped line to the
// same keys and values, and exporting that gives the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "regfile/reg_file.h"

namespace vantorel {
namespace {

using regfile::RegFileContents;
using regfile::RegFileError;
using regfile::RegFileFormat;
using regfile::RegFileKey;
using regfile::RegFileOp;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The key path with empty components dropped, upper-cased: how the store tells keys apart.
std::string KeyIdentity(Root root, std::string_view path) {
  std::string id = std::to_string(static_cast<int>(root)) + ":";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) id += Upper(path.substr(start, end - start)) + "\\";
    start = end + 1;
  }
  return id;
}

// What the operations leave in a registry, key by key in the order the keys were first named.
std::vector<RegFileKey> Apply(const std::vector<RegFileOp>& ops) {
  std::vector<RegFileKey> keys;
  std::vector<std::string> ids;
  int current = -1;
  auto find = [&](const std::string& id) -> int {
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == id) return static_cast<int>(i);
    }
    return -1;
  };
  for (const RegFileOp& op : ops) {
    switch (op.kind) {
      case RegFileOp::kCreateKey: {
        const std::string id = KeyIdentity(op.root, op.path);
        current = find(id);
        if (current < 0) {
          keys.push_back({op.root, op.path, {}});
          ids.push_back(id);
          current = static_cast<int>(keys.size()) - 1;
        }
        break;
      }
      case RegFileOp::kDeleteKey: {
        const std::string id = KeyIdentity(op.root, op.path);
        for (size_t i = ids.size(); i-- > 0;) {
          if (ids[i].compare(0, id.size(), id) == 0) {
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(i));
          }
        }
        current = -1;
        break;
      }
      case RegFileOp::kSetValue:
      case RegFileOp::kDeleteValue: {
        fuzz::Check(current >= 0, "a value operation without its key");
        std::vector<RegValue>& values = keys[current].values;
        const std::string name = Upper(op.name);
        auto it = values.begin();
        while (it != values.end() && Upper(it->name) != name) ++it;
        if (op.kind == RegFileOp::kDeleteValue) {
          if (it != values.end()) values.erase(it);
        } else if (it != values.end()) {
          it->type = op.type;
          it->data = op.data;
        } else {
          values.push_back({op.name, op.type, op.data});
        }
        break;
      }
    }
  }
  return keys;
}

std::string Describe(const RegFileContents& contents) {
  std::string text;
  for (const RegFileError& e : contents.skipped) {
    text += "line " + std::to_string(e.line) + ": " + e.reason + "\n";
  }
  return text;
}

}  // namespace
}  // namespace vantorel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  regfile::RegFileError error;
  const std::optional<regfile::RegFileContents> contents = regfile::ReadRegFile(bytes, &error);
  // The all-or-nothing read agrees with the lenient one.
  regfile::RegFileError strict_error;
  const auto strict = regfile::ParseRegFile(bytes, &strict_error);
  fuzz::Check(strict.has_value() == (contents && contents->skipped.empty()),
              "the strict read disagrees with the lenient one");
  if (!contents) {
    fuzz::Check(!error.reason.empty(), "a refused file without a reason");
    fuzz::Check(error.fault != regfile::RegFileFault::kNone, "a refused file without its fault");
    return 0;
  }
  // Every line left out names its fault, which a window words in its own language.
  for (const regfile::RegFileError& skipped : contents->skipped) {
    fuzz::Check(skipped.fault != regfile::RegFileFault::kNone, "a line left out without its fault");
  }
  const std::vector<regfile::RegFileKey> keys = Apply(contents->ops);
  for (regfile::RegFileFormat format :
       {regfile::RegFileFormat::kUnicode, regfile::RegFileFormat::kRegedit4}) {
    // What REGEDIT4's code page cannot hold is never exported in that form (vreg export /a
    // refuses it, writing nothing).
    if (format == regfile::RegFileFormat::kRegedit4 && regfile::OutsideRegedit4(keys)) continue;
    const std::string exported = regfile::WriteRegFile(keys, format);
    const auto again = regfile::ReadRegFile(exported, &error);
    fuzz::Check(again.has_value(), "an export is refused on import: " + error.reason);
    fuzz::Check(again->skipped.empty(), "an export has lines import skips:\n" + Describe(*again));
    fuzz::Check(regfile::WriteRegFile(Apply(again->ops), format) == exported,
                "an exported file imports to other keys or values than it was written from");
  }
  return 0;
}
