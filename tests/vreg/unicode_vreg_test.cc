// Names and data in every script through vreg: add, query, delete, export and import in both .reg
// forms keep each text as itself; a change of case is the same name, any other letter another.
#include <fstream>
#include <iterator>

#include "platform/unicode.h"
#include "support/store_back_end.h"
#include "vreg_fixture.h"

namespace vantorel::vreg {
namespace {

using std::string_literals::operator""s;

struct Script {
  const char* what;
  std::string key;         // a key name
  std::string name;        // a value name
  std::string other_case;  // the value name in another case: the same value
  std::string other_name;  // differs from `name` in a letter outside ASCII only: another value
  std::string data;
  bool in_cp1252;  // REGEDIT4 can hold it
};

const Script kScripts[] = {
    {"Cyrillic", "\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87", "\xd0\x94\xd0\xbe\xd0\xbc",
     "\xd0\x94\xd0\x9e\xd0\x9c", "\xd0\x9a\xd0\xbe\xd1\x82",
     "C:\\users\\\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\\app.exe", false},
    {"Greek", "\xce\x9a\xce\xbb\xce\xb5\xce\xb9\xce\xb4\xce\xaf", "\xce\xb1\xce\xb2\xce\xac",
     "\xce\x91\xce\x92\xce\x86", "\xce\xb1\xce\xb2\xce\xad",
     "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1", false},
    {"CJK", "\xe9\x8d\xb5", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac",
     "\xe6\x97\xa5\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87 \xe6\x96\x87\xe5\xad\x97", false},
    {"emoji", "\xf0\x9f\x94\x91", "a\xf0\x9f\x98\x80", "A\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x81",
     "\xf0\x9f\x98\x80 \xf0\x9f\x8e\x89", false},
    {"accented Latin", "Schl\xc3\xbcssel", "caf\xc3\xa9", "CAF\xc3\x89", "caf\xc3\xa8",
     "M\xc3\xbcller \xe2\x82\xac \xc3\x9f", true},
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(VregTest, NamesAndDataInEveryScriptGoThroughEveryVerb) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  for (const Script& s : kScripts) {
    SCOPED_TRACE(s.what);
    const std::string key = "HKCU\\Software\\" + s.key;
    ASSERT_EQ(Run({"add", key, "/v", s.name, "/d", s.data, "/f"}).code, 0);
    ASSERT_EQ(Run({"add", key, "/v", s.other_name, "/d", "second", "/f"}).code, 0);
    // The same name in another case rewrites the value; there are two values, not three.
    ASSERT_EQ(Run({"add", key, "/v", s.other_case, "/d", s.data + "!", "/f"}).code, 0);
    const RegValue value = Get(Root::kCurrentUser, "Software\\" + s.key, s.name);
    EXPECT_EQ(value.name, s.name);
    EXPECT_EQ(value.data, StringData(s.data + "!"));

    const VregResult query = Run({"query", key});
    EXPECT_EQ(query.out, "\nHKEY_CURRENT_USER\\Software\\" + s.key + "\n    " + s.name +
                             "    REG_SZ    " + s.data + "!\n    " + s.other_name +
                             "    REG_SZ    second\n\n");
    EXPECT_EQ(Run({"query", key, "/v", s.other_case}).out, "\nHKEY_CURRENT_USER\\Software\\" +
                                                               s.key + "\n    " + s.name +
                                                               "    REG_SZ    " + s.data + "!\n\n");

    // Both forms of .reg file give back the key and its two values, where the form can hold them.
    for (const bool regedit4 : {false, true}) {
      SCOPED_TRACE(regedit4 ? "REGEDIT4" : "version 5");
      const std::string file = temp_.File(regedit4 ? "four.reg" : "five.reg");
      std::vector<std::string> args = {"export", key, file, "/y"};
      if (regedit4) args.push_back("/a");
      const VregResult exported = Run(args);
      if (regedit4 && !s.in_cp1252) {
        EXPECT_EQ(exported.code, 1);
        EXPECT_NE(exported.err.find("holds characters that a REGEDIT4 file cannot hold"),
                  std::string::npos)
            << exported.err;
        EXPECT_FALSE(std::ifstream(file).good());  // nothing written
        continue;
      }
      ASSERT_EQ(exported.code, 0) << exported.out;
      const std::string bytes = ReadAll(file);
      std::string escaped;  // as a .reg file writes it
      for (char c : s.data + "!") escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
      const std::string line = "\"" + s.name + "\"=\"" + escaped + "\"";
      if (!regedit4) {
        ASSERT_EQ(bytes.substr(0, 2), "\xff\xfe");
        EXPECT_NE(bytes.find(Utf8ToUtf16Le(line)), std::string::npos);
      } else {
        EXPECT_NE(bytes.find(*Utf8ToCp1252(line)), std::string::npos);
      }
      TempDir other;
      Machine fresh(other.File("machine"));
      ASSERT_EQ(RunOn(fresh, {"import", file}).code, 0);
      std::string want, got;
      KeyId copy = 0;
      ASSERT_TRUE(
          fresh.store().FindKey(RootKeyId(Root::kCurrentUser), "Software\\" + s.key, &copy).ok());
      DumpKey(store(), Key(Root::kCurrentUser, "Software\\" + s.key), s.key, &want);
      DumpKey(fresh.store(), copy, s.key, &got);
      EXPECT_EQ(got, want);
    }

    // Deleting by the other case deletes the value itself, and only it.
    ASSERT_EQ(Run({"delete", key, "/v", s.other_case, "/f"}).code, 0);
    EXPECT_EQ(Run({"query", key, "/v", s.name}).code, 1);
    EXPECT_EQ(Run({"query", key, "/v", s.other_name}).code, 0);
  }
}

// A version 5 file written by another program, in UTF-16 or in UTF-8 with its mark, and a REGEDIT4
// file in the ANSI code page, each with a name and data outside ASCII.
TEST_F(VregTest, ImportReadsEachFormInItsOwnEncoding) {
  const std::string body =
      "[HKEY_CURRENT_USER\\Software\\\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87]\r\n"
      "\"\xd0\x9a\xd0\xb8\xd1\x80\xd0\xb8\xd0\xbb\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0\"="
      "\"\xd1\x82\xd0\xb5\xd0\xba\xd1\x81\xd1\x82\"\r\n";  // "Кириллица"="текст"
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {
      {"UTF-16", "\xff\xfe"s + Utf8ToUtf16Le(header + body)},
      {"UTF-8 with its mark", "\xef\xbb\xbf"s + header + body},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    WriteFile(temp_.File("in.reg"), f.bytes);
    const VregResult result = Run({"import", temp_.File("in.reg"), "/strict"});
    ASSERT_EQ(result.code, 0) << result.err;
    const RegValue value =
        Get(Root::kCurrentUser, "Software\\\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87",
            "\xd0\x9a\xd0\xb8\xd1\x80\xd0\xb8\xd0\xbb\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0");
    EXPECT_EQ(value.data, StringData("\xd1\x82\xd0\xb5\xd0\xba\xd1\x81\xd1\x82"));
    ASSERT_EQ(Run({"delete", "HKCU\\Software\\\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87", "/f"}).code, 0);
  }
  // REGEDIT4 in Windows-1252, hex(2) string data in the code page too.
  WriteFile(temp_.File("four.reg"),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Caf\xe9]\r\n\"Stra\xdf"
            "e\"=\"\x80 5\"\r\n"
            "\"x\"=hex(2):e9,00\r\n");
  ASSERT_EQ(Run({"import", temp_.File("four.reg"), "/strict"}).code, 0);
  EXPECT_EQ(Get(Root::kCurrentUser, "Software\\Caf\xc3\xa9",
                "Stra\xc3\x9f"
                "e")
                .data,
            StringData("\xe2\x82\xac 5"));
  EXPECT_EQ(Get(Root::kCurrentUser, "Software\\Caf\xc3\xa9", "x").data, StringData("\xc3\xa9"));
}

}  // namespace
}  // namespace vantorel::vreg
