// Registry key names as vreg's command line and .reg files write them: a root ("HKLM" or
// "HKEY_LOCAL_MACHINE", any case) followed by a backslash-separated path. Parsing checks the
// name's form and the store's limits before anything is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

namespace vantorel::regfile {

struct KeyName {
  Root root = Root::kLocalMachine;
  std::string path;  // Windows-1252, below the root, no leading or trailing backslash
};

// Parses "ROOT" or "ROOT\Sub\Key" (Windows-1252). One trailing backslash is allowed. Fails (no
// value) for an unknown root, a remote machine name ("\\PC\..."), an empty component in the middle
// or a component longer than the store's key name limit.
std::optional<KeyName> ParseKeyName(std::string_view text);

// "HKEY_LOCAL_MACHINE" or "HKEY_LOCAL_MACHINE\path", as query and export print keys.
std::string FullKeyName(Root root, std::string_view path);

}  // namespace vantorel::regfile
