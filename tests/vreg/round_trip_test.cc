// Export then import into a fresh machine gives back the same tree, in both .reg forms.
#include <fstream>
#include <iterator>

#include "platform/unicode.h"
#include "vreg_fixture.h"

namespace vantorel::vreg {
namespace {

using std::string_literals::operator""s;

// A file that cannot be opened reads as empty text, so a missing export shows up as a failed
// comparison in the caller.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Stored string data for text whose NUL characters are written out.
std::string W(const std::string& utf8) { return Utf8ToUtf16Le(utf8); }

// The parameter is true for the REGEDIT4 form and false for the Unicode form.
class RoundTripTest : public VregTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RoundTripTest, ExportThenImportGivesBackEveryTypeNameAndOrder) {
  const bool regedit4 = GetParam();
  // The characters outside ASCII used in this tree, é and €, both exist in Windows-1252; a
  // REGEDIT4 export is refused for text that the code page cannot hold.
  const KeyId top = Key(Root::kCurrentUser, "Software\\RoundTrip");
  // Creation order is deliberately not name order.
  Set(top, "zeta", kRegSz, W("caf\xC3\xA9 \xE2\x82\xAC 5\0"s));
  Set(top, "", kRegSz, W("default\0"s));
  // This is a lone terminator, two zero bytes in UTF-16. It must stay distinct from "zero bytes"
  // below, which has no data at all.
  Set(top, "empty", kRegSz, W("\0"s));
  // The import must not add the terminator that is missing here.
  Set(top, "no terminator", kRegSz, W("abc"s));
  // Three bytes are one and a half UTF-16 units, so only the Unicode form is asked to keep them.
  if (!regedit4) Set(top, "odd length", kRegSz, "abc"s);  // no UTF-16 at all: hex
  Set(top, "embedded nul", kRegSz, W("a\0b\0"s));
  Set(top, "zero bytes", kRegSz, ""s);
  // A line break is refused in a name but has to survive in data.
  Set(top, "two lines", kRegSz, W("one\r\ntwo\0"s));
  Set(top, "quo\"te and back\\slash", kRegSz, W("C:\\Program Files\\\"x\".exe\0"s));
  Set(top, "expand", kRegExpandSz, W("%SystemRoot%\\\xC3\xA9\0"s));
  Set(top, "multi", kRegMultiSz, W("fax\0mail \xE2\x82\xAC\0\0"s));
  Set(top, "dword", kRegDword, "\x78\x56\x34\x12"s);
  // Two bytes cannot be written as dword:, which always gives four on import, so the length would
  // change.
  Set(top, "short dword", kRegDword, "\x01\x02"s);
  Set(top, "qword", kRegQword, "\x01\x02\x03\x04\x05\x06\x07\x88"s);
  Set(top, "binary", kRegBinary, std::string(200, '\xAB'));
  Set(top, "empty binary", kRegBinary, ""s);
  Set(top, "none", kRegNone, "\x01\x00"s);
  Set(top, "odd type", 0x12345, "\xFF\x00\x10"s);
  const KeyId sub = Key(Root::kCurrentUser, "Software\\RoundTrip\\Sub \xC3\xA9");
  Set(sub, "x", kRegDword, "\0\0\0\0"s);
  // Neither Deeper nor Deepest has values, so they survive only if the export writes empty keys
  // too.
  Key(Root::kCurrentUser, "Software\\RoundTrip\\Sub \xC3\xA9\\Deeper\\Deepest");
  // Created after "Sub" though it sorts before it, so that subkeys, like the values above, are not
  // in name order.
  Set(Key(Root::kCurrentUser, "Software\\RoundTrip\\a first"), "", kRegExpandSz, W("\0"s));

  const std::string file = temp_.File("tree.reg");
  std::vector<std::string> args = {"export", "HKCU\\Software\\RoundTrip", file};
  if (regedit4) args.push_back("/a");
  const VregResult exported = Run(args);
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_EQ(exported.out, "The operation completed successfully.\n");
  const std::string bytes = ReadAll(file);
  // Compares two truths: the UTF-16 mark must be present in the Unicode form and absent in the
  // other.
  EXPECT_EQ(bytes.substr(0, 2) == "\xFF\xFE", !regedit4);
  if (regedit4) {
    EXPECT_EQ(bytes.substr(0, 12), "REGEDIT4\r\n\r\n");
  }

  // The folder is declared before the machine inside it, so that the machine is destroyed first
  // and the folder removed after it.
  TempDir other;
  Machine fresh(other.File("machine"));
  const VregResult imported = RunOn(fresh, {"import", file});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.out, "The operation completed successfully.\n");

  KeyId copy = 0;
  ASSERT_TRUE(
      fresh.store().FindKey(RootKeyId(Root::kCurrentUser), "Software\\RoundTrip", &copy).ok());
  std::string want;
  std::string got;
  // Both dumps get the same label, so the label itself adds no difference between the two texts.
  DumpKey(store(), top, "RoundTrip", &want);
  DumpKey(fresh.store(), copy, "RoundTrip", &got);
  EXPECT_EQ(got, want);
}

// What a lenient import takes from a file written by hand or by another tool, an export writes
// back in a form that imports to the same values.
TEST_P(RoundTripTest, WhatALenientImportTakesComesBackTheSame) {
  const bool regedit4 = GetParam();
  const std::pair<std::string, std::string> files[] = {
      {VANTOREL_TEST_DATA "/vreg/example_tool.reg", "Software\\Example Tool"},
      {VANTOREL_TEST_DATA "/vreg/hand_made.reg", "Software\\Hand Made"},
  };
  for (const auto& [source, path] : files) {
    ASSERT_EQ(Run({"import", source}).code, 0) << source;
    const std::string file = temp_.File("again.reg");
    // The second round writes to the same again.reg, hence /y.
    std::vector<std::string> args = {"export", "HKCU\\" + path, file, "/y"};
    if (regedit4) args.push_back("/a");
    ASSERT_EQ(Run(args).code, 0) << source;

    TempDir other;
    Machine fresh(other.File("machine"));
    // The source files went in without /strict, but what the export makes of them has to pass with
    // it.
    const VregResult imported = RunOn(fresh, {"import", file, "/strict"});
    ASSERT_EQ(imported.code, 0) << source << ": " << imported.err;
    KeyId original = 0;
    KeyId copy = 0;
    ASSERT_TRUE(store().FindKey(RootKeyId(Root::kCurrentUser), path, &original).ok());
    ASSERT_TRUE(fresh.store().FindKey(RootKeyId(Root::kCurrentUser), path, &copy).ok());
    std::string want;
    std::string got;
    DumpKey(store(), original, path, &want);
    DumpKey(fresh.store(), copy, path, &got);
    EXPECT_EQ(got, want) << source;
  }
  // The hand-made file's 8-bit string data and odd types arrive as written.
  EXPECT_EQ(Get(Root::kCurrentUser, "Software\\Hand Made", "Expand").data,
            W("%SystemRoot%\\\xC3\xA9\0"s));
  // 8-bit characters in the file are stored as UTF-16, so each one, NULs included, takes two bytes
  // here.
  EXPECT_EQ(Get(Root::kCurrentUser, "Software\\Hand Made", "List").data, W("a\0b\0\0"s));
  EXPECT_EQ(Get(Root::kCurrentUser, "Software\\Hand Made", "Nine").type, 0x123abcu);
  EXPECT_EQ(Get(Root::kCurrentUser, "Software\\Hand Made\\Sub", "Quote").data, W("say \"hi\"\0"s));
}

// The names become test suffixes, so a failure tells which form broke.
INSTANTIATE_TEST_SUITE_P(BothForms, RoundTripTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Regedit4" : "Unicode"; });

}  // namespace
}  // namespace vantorel::vreg
