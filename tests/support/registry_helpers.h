// Small helpers for tests that arrange keys and values directly in a registry store.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry_store.h"

namespace vantorel {

// Creates the key (and those above it) below the root; fails the test when it cannot.
KeyId MakeKey(RegistryStore& store, Root root, const std::string& path);
// The id of an existing key, 0 when it is missing.
KeyId FindKeyId(RegistryStore& store, Root root, const std::string& path);
// Writes a REG_SZ (or REG_EXPAND_SZ) value: UTF-16 with its terminating NUL unit.
void SetString(RegistryStore& store, KeyId key, const std::string& name, const std::string& text,
               uint32_t type = kRegSz);
// Stored string data for text whose NUL characters are written out ("a\0b\0\0" for a
// REG_MULTI_SZ): each character one UTF-16 unit, as the registry keeps string data.
std::string Utf16Data(const std::string& text);
void SetDword(RegistryStore& store, KeyId key, const std::string& name, uint32_t number);
void SetRaw(RegistryStore& store, KeyId key, const std::string& name, uint32_t type,
            const std::string& data);
bool HasValue(RegistryStore& store, KeyId key, const std::string& name);
std::vector<std::string> ValueNames(RegistryStore& store, KeyId key);
std::vector<std::string> SubkeyNames(RegistryStore& store, KeyId key);

}  // namespace vantorel
