// Export and import through vreg, with any key and value names, types and data in the store.
// Beyond not crashing: an export either is refused and leaves no file (nor a temporary one), or
// its file, imported into a fresh machine, gives the same tree back: the same keys with the case
// they were made with, each with the same values in the same order, byte for byte.
//
// Input: a flag byte (bit 0: REGEDIT4 instead of the Unicode form), then operations below
// HKCU\Fuzz:
//   K length name                          create the key (backslashes make it a path)
//   V key length name type length data     set a value on the key-th key made (0: HKCU\Fuzz)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/machine.h"
#include "regfile/store_transfer.h"
#include "vreg/vreg.h"

namespace vantorel {
namespace {

const std::string& TemplateStore() {
  static const std::string bytes = [] {
    const std::string folder = fuzz::ScratchFolder() + "/template";
    { Machine machine(folder); }
    std::ifstream in(folder + "/registry.db", std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }();
  return bytes;
}

std::unique_ptr<Machine> FreshMachine(const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  fuzz::WriteFile(folder + "/registry.db", TemplateStore());
  return std::make_unique<Machine>(folder);
}

int Vreg(Machine& machine, const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  return vreg::RunVreg(args, in, out, err, machine);
}

std::string Describe(const std::vector<regfile::RegFileKey>& keys) {
  std::string text;
  for (const regfile::RegFileKey& key : keys) {
    text += "[" + std::to_string(static_cast<int>(key.root)) + "|" + key.path + "]\n";
    for (const RegValue& v : key.values) {
      text += "  " + v.name + " (" + std::to_string(v.name.size()) + ") " + std::to_string(v.type) +
              " " + std::to_string(v.data.size()) + "\n";
    }
  }
  return text;
}

bool Same(const std::vector<regfile::RegFileKey>& a, const std::vector<regfile::RegFileKey>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].root != b[i].root || a[i].path != b[i].path) return false;
    if (a[i].values.size() != b[i].values.size()) return false;
    for (size_t j = 0; j < a[i].values.size(); ++j) {
      const RegValue& x = a[i].values[j];
      const RegValue& y = b[i].values[j];
      if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace vantorel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  if (size < 1 || size > 8192) return 0;
  const std::string scratch = fuzz::ScratchFolder();
  std::unique_ptr<Machine> source = FreshMachine(scratch + "/source");
  RegistryStore& store = source->store();
  KeyId base = 0;
  fuzz::Check(store.CreateKey(RootKeyId(Root::kCurrentUser), "Fuzz", &base).ok(), "the base key");
  std::vector<KeyId> keys = {base};
  size_t at = 1;
  auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  auto bytes = [&](size_t n) {
    n = std::min(n, size - std::min(at, size));
    std::string out(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return out;
  };
  while (at < size) {
    const uint8_t op = byte();
    if (op == 'K') {
      KeyId id = 0;
      if (store.CreateKey(base, bytes(byte()), &id).ok()) keys.push_back(id);
    } else if (op == 'V') {
      const KeyId key = keys[byte() % keys.size()];
      const std::string name = bytes(byte());
      const uint32_t type = byte();
      store.SetValue(key, name, type, bytes(byte()));  // a name past the limits is refused
    }
  }
  std::vector<regfile::RegFileKey> before;
  fuzz::Check(regfile::CollectExport(store, Root::kCurrentUser, "Fuzz", &before).ok(),
              "collecting the source tree");

  const std::string folder = scratch + "/files";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/out.reg";
  std::vector<std::string> args = {"export", "HKCU\\Fuzz", file, "/y"};
  if (data[0] & 1) args.push_back("/a");  // REGEDIT4
  const int exported = Vreg(*source, args);
  if (exported != 0) {
    fuzz::Check(std::filesystem::is_empty(folder), "a refused export left a file behind");
    return 0;
  }
  std::unique_ptr<Machine> target = FreshMachine(scratch + "/target");
  fuzz::Check(Vreg(*target, {"import", file}) == 0, "an exported file was not imported");
  std::vector<regfile::RegFileKey> after;
  fuzz::Check(regfile::CollectExport(target->store(), Root::kCurrentUser, "Fuzz", &after).ok(),
              "collecting the imported tree");
  fuzz::Check(Same(before, after),
              "the tree came back changed:\n" + Describe(before) + "--\n" + Describe(after));
  return 0;
}
