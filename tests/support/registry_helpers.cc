/*
 * Arranges keys and values for tests through the store's own interface. The writing helpers report
 * a refused write as a gtest failure and let the test go on, while FindKeyId and HasValue turn any
 * failed status into 0 or false. SetString and SetDword only encode their data; SetRaw does the
 * write.
 */
#include "support/registry_helpers.h"

#include "platform/unicode.h"

namespace vantorel {

KeyId MakeKey(RegistryStore& store, Root root, const std::string& path) {
  KeyId id = 0;
  StoreStatus status = store.CreateKey(RootKeyId(root), path, &id);
  // ASSERT_TRUE needs a function returning void; EXPECT_TRUE lets this one report the failure and
  // still return an id.
  EXPECT_TRUE(status.ok()) << path << ": " << status.message;
  return id;
}

KeyId FindKeyId(RegistryStore& store, Root root, const std::string& path) {
  KeyId id = 0;
  return store.FindKey(RootKeyId(root), path, &id).ok() ? id : 0;
}

void SetString(RegistryStore& store, KeyId key, const std::string& name, const std::string& text,
               uint32_t type) {
  SetRaw(store, key, name, type, StringData(text));
}

std::string Utf16Data(const std::string& text) { return Utf8ToUtf16Le(text); }

void SetDword(RegistryStore& store, KeyId key, const std::string& name, uint32_t number) {
  std::string data(4, '\0');
  // Least significant byte first, as REG_DWORD is stored: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((number >> (8 * i)) & 0xff);
  SetRaw(store, key, name, kRegDword, data);
}

void SetRaw(RegistryStore& store, KeyId key, const std::string& name, uint32_t type,
            const std::string& data) {
  StoreStatus status = store.SetValue(key, name, type, data);
  EXPECT_TRUE(status.ok()) << name << ": " << status.message;
}

bool HasValue(RegistryStore& store, KeyId key, const std::string& name) {
  RegValue value;
  return store.GetValue(key, name, &value).ok();
}

std::vector<std::string> ValueNames(RegistryStore& store, KeyId key) {
  std::vector<std::string> names;
  store.ListValueNames(key, &names);
  return names;
}

std::vector<std::string> SubkeyNames(RegistryStore& store, KeyId key) {
  std::vector<std::string> names;
  store.ListSubkeys(key, &names);
  return names;
}

}  // namespace vantorel
