// Names and data full of quotes, semicolons, SQL and shell syntax are only ever bytes: they go into
// the store and out through query, export and import unchanged, and none of them reaches SQL text
// or a shell (the store stays sound, its tables stay, no command runs).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "vreg/vreg_fixture.h"

namespace vantorel::vreg {
namespace {

using HostileNamesTest = VregTest;

std::string IntegrityOf(const std::string& db_path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open";
  }
  std::string result;
  sqlite3_exec(
      db, "PRAGMA integrity_check; SELECT count(*) FROM keys; SELECT count(*) FROM reg_values;",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += std::string(values[0] ? values[0] : "NULL") + ";";
        return 0;
      },
      &result, nullptr);
  sqlite3_close(db);
  return result;
}

TEST_F(HostileNamesTest, QuotesSemicolonsAndCommandSubstitutionAreOnlyBytes) {
  const std::string pwned = temp_.File("PWNED");
  const std::vector<std::string> names = {
      "'; DROP TABLE keys; --",
      "\" OR 1=1 --",
      "$(touch " + pwned + ")",
      "`touch " + pwned + "`",
      "a;b|c&d>e<f",
      "%s%n%x",
      "x'); DELETE FROM reg_values; SELECT ('",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string key = "HKCU\\Software\\" + name;
    VregResult added = Run({"add", key, "/v", name, "/d", name, "/f"});
    ASSERT_EQ(added.code, 0) << added.err;
    RegValue value = Get(Root::kCurrentUser, "Software\\" + name, name);
    EXPECT_EQ(value.type, kRegSz);
    EXPECT_EQ(value.data, StringData(name));

    VregResult query = Run({"query", key, "/v", name});
    ASSERT_EQ(query.code, 0) << query.err;
    EXPECT_NE(query.out.find(name), std::string::npos) << query.out;

    const std::string file = temp_.File("out.reg");
    ASSERT_EQ(Run({"export", key, file, "/y"}).code, 0);
    ASSERT_EQ(Run({"delete", key, "/f"}).code, 0);
    EXPECT_EQ(Get(Root::kCurrentUser, "Software\\" + name, name).type, 0xffffffffu);
    VregResult imported = Run({"import", file});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(Get(Root::kCurrentUser, "Software\\" + name, name).data, StringData(name));
  }
  EXPECT_FALSE(std::filesystem::exists(pwned));
  const std::string integrity = IntegrityOf(machine_.RegistryPath());
  EXPECT_EQ(integrity.substr(0, 3), "ok;") << integrity;
  KeyId software = 0;
  ASSERT_TRUE(store().FindKey(RootKeyId(Root::kCurrentUser), "Software", &software).ok());
  std::vector<std::string> subkeys;
  ASSERT_TRUE(store().ListSubkeys(software, &subkeys).ok());
  for (const std::string& name : names) {
    EXPECT_NE(std::find(subkeys.begin(), subkeys.end(), name), subkeys.end()) << name;
  }
}

// A .reg file cannot hold a line break in a name: export refuses the whole tree and names the key
// or value, rather than write a file whose import would lose it.
TEST_F(HostileNamesTest, ExportRefusesANameWithALineBreakAndWritesNothing) {
  struct Case {
    std::string key;
    std::string value;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"Software\\Hidden\\Run\nKey", "x", "the key HKEY_CURRENT_USER\\Software\\Hidden\\Run?Key"},
      {"Software\\Hidden", "evil\r\nname",
       "the value \"evil??name\" of HKEY_CURRENT_USER\\Software\\Hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    ASSERT_EQ(Run({"add", "HKCU\\Software\\Hidden", "/v", "plain", "/d", "1", "/f"}).code, 0);
    ASSERT_EQ(Run({"add", "HKCU\\" + c.key, "/v", c.value, "/d", "data", "/f"}).code, 0);
    const std::string file = temp_.File("hidden.reg");
    const VregResult exported = Run({"export", "HKCU\\Software\\Hidden", file, "/y"});
    EXPECT_EQ(exported.code, 1);
    EXPECT_NE(exported.err.find(c.named), std::string::npos) << exported.err;
    EXPECT_NE(exported.err.find("Nothing was written."), std::string::npos) << exported.err;
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(Run({"delete", "HKCU\\Software\\Hidden", "/f"}).code, 0);
  }
}

// A name or data holding a line break cannot forge lines in a listing: each key and value is one
// line, its controls printed as '?'.
TEST_F(HostileNamesTest, QueryPrintsEveryKeyAndValueOnOneLine) {
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Hidden\\Run\nHKEY_CLASSES_ROOT", "/v", "v\r\nx", "/d",
                 "a\nHKEY_CLASSES_ROOT\\Forged\x7f", "/f"})
                .code,
            0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"query", "HKCU\\Software\\Hidden"},
        std::vector<std::string>{"query", "HKCU\\Software\\Hidden", "/s"}}) {
    const VregResult listed = Run(args);
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out.find("\nHKEY_CLASSES_ROOT"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find('\r'), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("HKEY_CURRENT_USER\\Software\\Hidden\\Run?HKEY_CLASSES_ROOT\n"),
              std::string::npos)
        << listed.out;
  }
  const VregResult values = Run({"query", "HKCU\\Software\\Hidden\\Run\nHKEY_CLASSES_ROOT"});
  EXPECT_NE(values.out.find("    v??x    REG_SZ    a?HKEY_CLASSES_ROOT\\Forged?\n"),
            std::string::npos)
      << values.out;
}

}  // namespace
}  // namespace vantorel::vreg
