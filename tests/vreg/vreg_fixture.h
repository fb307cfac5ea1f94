// Shared set-up of vreg's tests: a fresh machine in a temporary folder, a way to run a command line
// through the client library with given input, and a dump of the store to compare before and after.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/registry_store.h"
#include "support/temp_dir.h"
#include "vreg/vreg.h"

namespace vantorel::vreg {

struct VregResult {
  int code = -1;
  std::string out;
  std::string err;
};

inline VregResult RunOn(Machine& machine, const std::vector<std::string>& args,
                        const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  VregResult result;
  result.code = RunVreg(args, in, out, err, machine);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// Every key below `id` with its read-only mark and its values (type and data in hex), one line
// each, in enumeration order; equal dumps mean equal trees.
inline void DumpKey(RegistryStore& store, KeyId id, const std::string& name, std::string* dump) {
  *dump += "[" + name + "]" + (store.IsWritable(id) ? "" : " read-only") + "\n";
  std::vector<RegValue> values;
  EXPECT_TRUE(store.ListValues(id, &values).ok());
  for (const RegValue& value : values) {
    char type[16];
    std::snprintf(type, sizeof type, "%x", value.type);
    std::string hex;
    for (unsigned char c : value.data) {
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02x", c);
      hex += byte;
    }
    *dump += "  \"" + value.name + "\" " + type + " " + hex + "\n";
  }
  std::vector<std::string> subkeys;
  EXPECT_TRUE(store.ListSubkeys(id, &subkeys).ok());
  for (const std::string& subkey : subkeys) {
    KeyId child = 0;
    EXPECT_TRUE(store.FindKey(id, subkey, &child).ok());
    DumpKey(store, child, name + "\\" + subkey, dump);
  }
}

inline std::string DumpStore(RegistryStore& store) {
  std::string dump;
  for (int root = 0; root < kRootCount; ++root) {
    DumpKey(store, RootKeyId(static_cast<Root>(root)), RootFullName(static_cast<Root>(root)),
            &dump);
  }
  return dump;
}

// A fresh machine per test.
class VregTest : public ::testing::Test {
 protected:
  VregTest() : machine_(temp_.File("machine")) {}

  VregResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunOn(machine_, args, input);
  }
  RegistryStore& store() { return machine_.store(); }

  KeyId Key(Root root, const std::string& path) {
    KeyId id = 0;
    EXPECT_TRUE(store().CreateKey(RootKeyId(root), path, &id).ok()) << path;
    return id;
  }
  void Set(KeyId key, const std::string& name, uint32_t type, const std::string& data) {
    EXPECT_TRUE(store().SetValue(key, name, type, data).ok()) << name;
  }
  // The stored value, or a value of type 0xffffffff when it is missing.
  RegValue Get(Root root, const std::string& path, const std::string& name) {
    RegValue value;
    value.type = 0xffffffff;
    KeyId id = 0;
    if (store().FindKey(RootKeyId(root), path, &id).ok()) store().GetValue(id, name, &value);
    return value;
  }

  TempDir temp_;
  Machine machine_;
};

}  // namespace vantorel::vreg
