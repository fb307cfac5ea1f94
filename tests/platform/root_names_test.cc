// The roots' names: the full names, the program's own abbreviations (entries, control list) and
// the names reg.exe takes, which differ for HKEY_USERS ("HU" against "HKU").
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/registry_store.h"

namespace vantorel {
namespace {

TEST(RootNamesTest, EachRootHasItsFullNameAndAbbreviation) {
  const struct {
    Root root;
    std::string full;
    std::string abbreviation;
    std::string short_name;
  } cases[] = {
      {Root::kClassesRoot, "HKEY_CLASSES_ROOT", "HKCR", "HKCR"},
      {Root::kCurrentUser, "HKEY_CURRENT_USER", "HKCU", "HKCU"},
      {Root::kLocalMachine, "HKEY_LOCAL_MACHINE", "HKLM", "HKLM"},
      {Root::kUsers, "HKEY_USERS", "HU", "HKU"},
      {Root::kCurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC", "HKCC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(RootFullName(c.root), c.full);
    EXPECT_EQ(RootAbbreviation(c.root), c.abbreviation);
    EXPECT_EQ(RootFromAbbreviation(c.abbreviation), c.root);
    EXPECT_EQ(ParseRootName(c.full), c.root);
    EXPECT_EQ(ParseRootName(c.short_name), c.root);
  }
}

TEST(RootNamesTest, AbbreviationsMatchExactlyAndCommandLineNamesInAnyCase) {
  // The control list compares its root line exactly as written.
  for (const char* text : {"hklm", "HKLM ", "HKU", "HKEY_LOCAL_MACHINE", ""}) {
    EXPECT_EQ(RootFromAbbreviation(text), std::nullopt) << text;
  }
  EXPECT_EQ(ParseRootName("hkey_current_user"), Root::kCurrentUser);
  EXPECT_EQ(ParseRootName("hku"), Root::kUsers);
  // The program's own "HU" is no name reg.exe knows.
  for (const char* text : {"HU", "HKEY_CURRENT_USERS", "HKLM\\", ""}) {
    EXPECT_EQ(ParseRootName(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace vantorel
