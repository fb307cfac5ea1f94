// The machine the program watches: its registry, its Windows folder and its drives. On Linux it is
// the stand-in machine, a folder that holds the registry store, drive C and the Windows folder, in
// the way a Wine prefix does; the platform finds it (VANTOREL_MACHINE, else the XDG data folder),
// creates and seeds it on first use, and maps Windows paths found in registry data to files
// (posix/machine.cc). On Windows it is the running system itself, or a private machine for tests
// (win32/machine.cc says how).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/registry_store.h"

namespace vantorel {

class Machine {
 public:
  // $VANTOREL_MACHINE when set and not empty, else $XDG_DATA_HOME/vantorel/machine, else
  // $HOME/.local/share/vantorel/machine.
  static std::string DefaultFolder();

  // Opens the machine at `folder`, creating and seeding it when it does not exist yet (or lacks
  // its registry): the autostart keys, the printer key, drive_c/windows with win.ini and
  // system.ini, dosdevices/c: linked to drive_c, and the further autostart places the shipped
  // control list watches (Winlogon, Command Processor, the shell folders, ...) with their fresh
  // values. A folder made by an earlier build gets the places seeded since, where they are
  // missing, on its next use; what exists is left alone. Throws EInOutError when the folder cannot
  // be made or the store cannot be opened. `front`, when given, gets the machine's own connection
  // once it is seeded and answers the store that store() answers from then on: a store that
  // forwards to that connection, such as a wrapper that injects faults. The machine owns it.
  using StoreFront = std::function<std::unique_ptr<RegistryStore>(RegistryStore& connection)>;
  explicit Machine(const std::string& folder, const StoreFront& front = nullptr);
  ~Machine();

  const std::string& folder() const { return folder_; }
  std::string RegistryPath() const;  // <folder>/registry.db
  // The Windows folder as GetWindowsDirectory answers: a Linux path without trailing separator.
  std::string WindowsDir() const;

  // The connection this process uses for the registry: the machine's own, or the front it was
  // opened with.
  RegistryStore& store() { return front_ != nullptr ? *front_ : *store_; }
  // A further connection to the machine's registry, as another process has it. On failure
  // *status says why.
  std::unique_ptr<RegistryStore> OpenConnection(StoreStatus* status) const;

  // Maps a Windows path ("C:\Program Files\x.exe", "c:/x") to the Linux path of that file through
  // dosdevices/, matching each component without regard to case. An existing component is taken
  // with its real case; the first missing one and those after it are appended as written. Empty
  // when the text is not a drive path or the drive letter is not mapped.
  std::optional<std::string> MapWindowsPath(const std::string& windows_path) const;
  // True when the Windows path names an existing file or directory.
  bool WindowsPathExists(const std::string& windows_path) const;

 private:
  std::string folder_;
  std::unique_ptr<RegistryStore> store_;
  std::unique_ptr<RegistryStore> front_;  // forwards to store_, so it goes first
};

// Seeds an opened store with the keys a fresh Windows has (idempotent: existing keys and values are
// left alone). Used by Machine on first use and by tests.
StoreStatus SeedRegistry(RegistryStore& store);

}  // namespace vantorel
