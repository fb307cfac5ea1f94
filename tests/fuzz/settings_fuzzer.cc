// The settings values read at start-up, as another program may have left them in the settings
// key: any type, any length, any bytes. The input is a list of values split at 0xFF bytes; each
// gives a name (first byte, one of the settings or a stray name), a type (second byte) and the data
// (the rest). Beyond not crashing: a read never throws, a string reads as its text up to the first
// NUL, any other type reads as empty, and a switch is on only for exactly "1".
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/machine.h"
#include "registry/settings.h"

namespace {

const char* const kNames[] = {vantorel::kSetPath,
                              vantorel::kSetBlockAddings,
                              vantorel::kSetBlockChanges,
                              vantorel::kSetFileMonitoring,
                              vantorel::kSetAntivirus,
                              vantorel::kSetInvisible,
                              vantorel::kSetPassive,
                              vantorel::kSetMinimized,
                              vantorel::kSetEconomy,
                              vantorel::kSetValueControl,
                              vantorel::kSetRenameControl,
                              vantorel::kSetRunOnStartup,
                              "Stray"};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  static Machine* machine = new Machine(fuzz::ScratchFolder() + "/machine");
  RegistryStore& store = machine->store();
  KeyId key;
  store.CreateKey(RootKeyId(Root::kCurrentUser), "Software", &key);
  store.DeleteKey(key);  // a fresh settings key for every input; the test machine has nothing else
  const std::vector<std::string> parts =
      fuzz::SplitInput(std::string_view(reinterpret_cast<const char*>(data), size), 16);

  std::map<std::string, RegValue> expected;
  const bool with_key = !parts.empty() && !parts[0].empty() && (parts[0][0] & 1) == 0;
  if (with_key) {
    fuzz::Check(store.CreateKey(RootKeyId(Root::kCurrentUser), "Software\\Vantorel", &key).ok(),
                "cannot create the settings key");
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].size() < 2) continue;
      const std::string name = kNames[static_cast<uint8_t>(parts[i][0]) % kNameCount];
      const uint32_t type = static_cast<uint8_t>(parts[i][1]) % 12;
      const std::string bytes = parts[i].substr(2);
      fuzz::Check(store.SetValue(key, name, type, bytes).ok(), "cannot write a setting");
      expected[name] = {name, type, bytes};
    }
  }

  Settings settings(store);
  fuzz::Check(settings.Open(false) == with_key, "the settings key opens when it is not there");
  for (const char* name : kNames) {
    const std::string text = settings.Read(name);
    std::string want;
    auto it = expected.find(name);
    if (it != expected.end() && (it->second.type == kRegSz || it->second.type == kRegExpandSz)) {
      want = DataText(it->second.data);
    }
    fuzz::Check(text == want, std::string("the setting ") + name + " reads wrong");
    fuzz::Check(settings.ReadSwitch(name) == (want == "1"), "a switch on for another text");
  }
  settings.Close();
  return 0;
}
