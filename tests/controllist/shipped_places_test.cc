// The shipped control list, the program's list of shipped places and the seed of a new machine
// name the same places: if they drift, a shipped place counts as the user's, or a new machine
// lacks a key the list watches and a change to it is reported as an addition.
#include "controllist/shipped_places.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "controllist/control_list.h"
#include "platform/machine.h"
#include "registry/registry.h"
#include "support/registry_helpers.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

// The sizes are asserted first so that the loop cannot index past the entries. Requiring each
// lookup to return its own index also rules out duplicates, since one root and path cannot give
// two different indexes.
TEST(ShippedPlacesTest, TheShippedListNamesEveryPlaceOnceInOrder) {
  std::vector<ControlEntry> entries;
  ASSERT_TRUE(ReadControlList(std::string(VANTOREL_DATA_DIR) + "/adk.vkl", &entries));
  const std::vector<ShippedPlace>& places = ShippedPlaces();
  ASSERT_EQ(entries.size(), places.size());
  for (size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(entries[i].root_text, places[i].root_text);
    EXPECT_EQ(entries[i].path_text, places[i].path_text);
    EXPECT_EQ(FindShippedPlace(entries[i].root_text, entries[i].path_text), static_cast<int>(i));
  }
  // Letter case is ignored in the path but not in the root, so "hklm" is not found here although
  // loading a control list accepts it. The trailing backslashes belong to the path: without them
  // the lookup gives -1.
  EXPECT_EQ(FindShippedPlace("HKLM", "\\system\\currentcontrolset\\services\\\\"),
            FindShippedPlace("HKLM", "\\SYSTEM\\CurrentControlSet\\Services\\\\"));
  EXPECT_EQ(FindShippedPlace("hklm", "\\SYSTEM\\CurrentControlSet\\Services\\\\"), -1);
  EXPECT_EQ(FindShippedPlace("HKLM", "\\SYSTEM\\CurrentControlSet\\Services"), -1);
}

TEST(ShippedPlacesTest, TheReadmeTableListsEveryPlaceWithWhatItIsFor) {
  std::ifstream file(std::string(VANTOREL_DATA_DIR) + "/../README.md", std::ios::binary);
  std::stringstream readme;
  readme << file.rdbuf();
  for (const ShippedPlace& place : ShippedPlaces()) {
    // The row must match to the character, including the single spaces, the backquotes around the
    // path and a bare line feed at the end. The file is read in binary, so a carriage return
    // before the line feed would not match on any platform.
    const std::string row = std::string("| ") + place.root_text + " | `" + place.path_text +
                            "` | " + place.use + " |\n";
    EXPECT_NE(readme.str().find(row), std::string::npos) << row;
  }
}

TEST(ShippedPlacesTest, ANewMachineHoldsEveryPlace) {
  TempDir dir;
  // The folder is new for this test, so the keys found below are those the machine creates by
  // itself.
  Machine machine(dir.File("machine"));
  for (const ShippedPlace& place : ShippedPlaces()) {
    // A fresh TRegistry for every place keeps the root and current key of one check from affecting
    // the next.
    TRegistry reg(machine.store());
    const std::optional<Root> root = RootFromAbbreviation(place.root_text);
    // This has to be an assertion that ends the test, because the next step dereferences the
    // optional.
    ASSERT_TRUE(root.has_value()) << place.root_text;
    reg.SetRootKey(*root);
    EXPECT_TRUE(reg.KeyExists(place.path_text)) << place.root_text << place.path_text;
  }
}

// What a fresh Windows holds where the value is documented, so that a write to it is a change.
TEST(ShippedPlacesTest, ANewMachineHoldsTheFreshValues) {
  // Here the path has no leading backslash, unlike the shipped places, and the data is the value's
  // raw bytes as the store holds them.
  struct Case {
    Root root;
    std::string path;
    const char* name;
    uint32_t type;
    std::string data;
  };
  const std::string lsa = "SYSTEM\\CurrentControlSet\\Control\\Lsa";
  // The trailing backslash lets the cases append the last key name directly: nt + "Windows" ends
  // in CurrentVersion\Windows.
  const std::string nt = "Software\\Microsoft\\Windows NT\\CurrentVersion\\";
  const Case cases[] = {
      {Root::kLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", "BootExecute",
       kRegMultiSz, MultiStringData({"autocheck autochk *"})},
      {Root::kLocalMachine, lsa, "Authentication Packages", kRegMultiSz,
       MultiStringData({"msv1_0"})},
      {Root::kLocalMachine, lsa, "Notification Packages", kRegMultiSz,
       MultiStringData({"scecli"})},
      {Root::kLocalMachine, nt + "Windows", "AppInit_DLLs", kRegSz, StringData("")},
      {Root::kLocalMachine, nt + "Windows", "LoadAppInit_DLLs", kRegDword, std::string(4, '\0')},
      {Root::kLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Local Port",
       "Driver", kRegSz, StringData("localspl.dll")},
      {Root::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Spooler", "ImagePath",
       kRegExpandSz, StringData("%SystemRoot%\\System32\\spoolsv.exe")},
      {Root::kLocalMachine,
       "SYSTEM\\CurrentControlSet\\Services\\W32Time\\TimeProviders\\NtpClient", "DllName",
       kRegExpandSz, StringData("%systemroot%\\system32\\w32time.dll")},
  };
  TempDir dir;
  Machine machine(dir.File("machine"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + "\\" + c.name);
    const KeyId key = FindKeyId(machine.store(), c.root, c.path);
    // An id of 0 stands for a key that was not found. The assertion ends the whole test, so later
    // cases go unchecked, whereas a wrong type or wrong data is reported and the loop goes on.
    ASSERT_NE(key, 0u);
    RegValue value;
    ASSERT_TRUE(machine.store().GetValue(key, c.name, &value).ok());
    EXPECT_EQ(value.type, c.type);
    // Compared byte for byte, so a difference in a string's terminator counts as well as one in
    // its text.
    EXPECT_EQ(value.data, c.data);
  }
}

}  // namespace
}  // namespace vantorel
