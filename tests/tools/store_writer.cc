// A writer process for load tests: adds `count` string values named <prefix><n> to one key of a
// machine's registry store, one transaction each, as a program writing its autostart entries
// would. Usage: store_writer <registry.db> <HKLM path> <prefix> <count> [again]. With "again",
// each value is written a second time a millisecond after its first write, naming the program
// <prefix><n>_again.exe instead, as an installer that fixes up what it just wrote. Exit code 0
// when every value was written.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix/sqlite_registry_store.h"

int main(int argc, char** argv) {
  using namespace vantorel;
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "again")) {
    std::fprintf(stderr,
                 "usage: store_writer <registry.db> <HKLM path> <prefix> <count> [again]\n");
    return 2;
  }
  StoreStatus status;
  std::unique_ptr<RegistryStore> store = SqliteRegistryStore::Open(argv[1], &status);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.message.c_str());
    return 1;
  }
  KeyId key = 0;
  status = store->FindKey(RootKeyId(Root::kLocalMachine), argv[2], &key);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.message.c_str());
    return 1;
  }
  const std::string prefix = argv[3];
  const int count = std::atoi(argv[4]);
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i);
    const std::string data = StringData("C:\\load\\" + name + ".exe");
    status = store->SetValue(key, name, kRegSz, data);
    if (status.ok() && argc == 6) {
      // A moment between the two, as a program takes to decide what to write next: long enough for
      // the scans to read the first now and then.
      usleep(1000);
      status = store->SetValue(key, name, kRegSz, StringData("C:\\load\\" + name + "_again.exe"));
    }
    if (!status.ok()) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), status.message.c_str());
      return 1;
    }
  }
  return 0;
}
