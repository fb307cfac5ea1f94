#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry_store.h"

namespace vantorel {
namespace {

using namespace std::string_literals;

// Names in several scripts, as UTF-8 and as the UTF-16 the registry holds.
struct Script {
  const char* what;
  std::string utf8;
  std::u16string utf16;
};
const Script kScripts[] = {
    {"Cyrillic", "\xD0\x94\xD0\xBE\xD0\xBC", u"\u0414\u043E\u043C"},
    {"Greek", "\xCE\xB1\xCE\xB2\xCE\xAC", u"\u03B1\u03B2\u03AC"},
    {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
    {"emoji beyond the BMP", "x\xF0\x9F\x98\x80", u"x\xD83D\xDE00"},
    {"accented Latin", "\xC5\x81ukasz M\xC3\xBCller", u"\u0141ukasz M\u00FCller"},
    {"lone surrogate", "a\xED\xA0\x80z", u"a\xD800z"},
};

TEST(Unicode, Utf8AndUtf16ConvertBothWaysForEveryScript) {
  for (const Script& s : kScripts) {
    EXPECT_TRUE(IsUtf8Text(s.utf8)) << s.what;
    EXPECT_EQ(Utf8ToUtf16(s.utf8), s.utf16) << s.what;
    EXPECT_EQ(Utf16ToUtf8(s.utf16), s.utf8) << s.what;
    EXPECT_EQ(Utf16LeToUtf8(Utf8ToUtf16Le(s.utf8)), s.utf8) << s.what;
    EXPECT_EQ(Utf16Length(s.utf8), s.utf16.size()) << s.what;
  }
  EXPECT_EQ(Utf8ToUtf16Le("A\xD0\x94"), "A\0\x14\x04"s);
}

// Malformed UTF-8 never crashes and never turns into another well-formed name: every bad byte is
// U+FFFD, and IsUtf8Text refuses it, so that the store can refuse the name.
TEST(Unicode, MalformedUtf8IsRefusedAndReplacedByteByByte) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string utf16;
  } cases[] = {
      {"cut-off sequence", "a\xD0", u"a\uFFFD"},
      {"stray continuation", "\x80z", u"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"not UTF-8 at all", "caf\xE9", u"caf\uFFFD"},
      // A pair written as two lone forms would be the same UTF-16 as the four-byte form.
      {"pair as two lone forms", "\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD\xDE00"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(IsUtf8Text(c.bytes)) << c.what;
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.utf16) << c.what;
    EXPECT_TRUE(IsUtf8Text(ValidUtf8(c.bytes))) << c.what;
  }
  EXPECT_EQ(ValidUtf8("a\xFF"
                      "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16LeToUtf8("A\0B"s), "A\xEF\xBF\xBD");  // odd final byte
  // Distinct malformed names stay distinct when upper-cased.
  EXPECT_NE(UpperName("x\xE9"), UpperName("x\xE8"));
}

TEST(Unicode, Windows1252RoundTripsEveryByteAndRefusesWhatItCannotHold) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Cp1252ToUtf8("caf\xE9 \x80 \xDF"), "caf\xC3\xA9 \xE2\x82\xAC \xC3\x9F");
  EXPECT_EQ(Utf8ToCp1252("\xE2\x80\x9Cq\xE2\x80\x9D"), "\x93q\x94");
  EXPECT_EQ(Utf8ToCp1252("\xD0\x94"), std::nullopt);
  EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x98\x80"), std::nullopt);
}

TEST(Unicode, DataFilesAreWindows1252UnlessTheyStartWithAUtf8Mark) {
  EXPECT_EQ(DecodeDataFile("M\xFCller"), "M\xC3\xBCller");
  EXPECT_EQ(DecodeDataFile("\xEF\xBB\xBFM\xC3\xBCller \xD0\x94"), "M\xC3\xBCller \xD0\x94");
  EXPECT_EQ(DecodeDataFile("\xEF\xBB\xBF\xFF"), "\xEF\xBF\xBD");
  // Written in the code page when it can hold the text, so that older readers still read it.
  EXPECT_EQ(EncodeDataFile("M\xC3\xBCller \xE2\x82\xAC"), "M\xFCller \x80");
  EXPECT_EQ(EncodeDataFile("\xD0\x94\xD0\xBE\xD0\xBC"), "\xEF\xBB\xBF\xD0\x94\xD0\xBE\xD0\xBC");
  // A code page text that starts with the mark's three bytes ("ï»¿") must not read back as UTF-8.
  const std::string mark_like = "\xC3\xAF\xC2\xBB\xC2\xBFx";
  EXPECT_EQ(DecodeDataFile(EncodeDataFile(mark_like)), mark_like);
  for (const Script& s : kScripts) {
    if (IsUtf8Text(s.utf8) && s.utf8.find("\xED") == std::string::npos) {
      EXPECT_EQ(DecodeDataFile(EncodeDataFile(s.utf8)), s.utf8) << s.what;
    }
  }
}

TEST(Unicode, NamesCompareUpperCasedOverTheBasicMultilingualPlane) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Software\\Run", "SOFTWARE\\run", true},
      {"\xD0\x94\xD0\xBE\xD0\xBC", "\xD0\x94\xD0\x9E\xD0\x9C", true},   // Дом / ДОМ
      {"\xD0\x94\xD0\xBE\xD0\xBC", "\xD0\x9A\xD0\xBE\xD1\x82", false},  // Дом / Кот
      {"caf\xC3\xA9", "CAF\xC3\x89", true},                             // é / É
      {"\xCE\xAC\xCF\x82", "\xCE\x86\xCE\xA3", true},                   // άς / ΆΣ
      {"\xC5\x82ukasz", "\xC5\x81UKASZ", true},                         // ł / Ł
      {"\xC7\x86", "\xC7\x84", true},  // ǆ / Ǆ (one of a pair run)
      {"stra\xC3\x9F"
       "e",
       "STRASSE", false},        // ß has no one-character upper case
      {"e", "\xD0\xB5", false},  // Latin e and Cyrillic е look alike, but are two
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", false},
      {"Run", "Runs", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(UpperName(c.a) == UpperName(c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_EQ(UpperName("a\xD0\xB4\xE6\x97\xA5\xF0\x9F\x98\x80"),
            "A\xD0\x94\xE6\x97\xA5\xF0\x9F\x98\x80");
  EXPECT_EQ(UpperCodePoint(0x0101), 0x0100u);  // every second character of a run
  EXPECT_EQ(UpperCodePoint(0x0100), 0x0100u);
  EXPECT_EQ(UpperCodePoint(0xFF41), 0xFF21u);  // fullwidth a
  EXPECT_EQ(TrimControl(" \t\r\nx y\x01 "), "x y");
  EXPECT_EQ(TrimControl("   "), "");
}

TEST(Unicode, StringDataIsUtf16WithItsNulUnits) {
  const std::string cyrillic = "\xD0\x94\xD0\xBE\xD0\xBC";
  EXPECT_EQ(StringData(cyrillic), "\x14\x04\x3E\x04\x3C\x04\0\0"s);
  EXPECT_EQ(DataText(StringData(cyrillic)), cyrillic);
  EXPECT_EQ(DataText("a\0b\0\0\0c\0"s), "ab");     // up to the first NUL unit
  EXPECT_EQ(DataText("\0\x41"s), "\xE4\x84\x80");  // U+4100: a zero byte is no NUL unit
  EXPECT_EQ(DataText(""), "");
  const std::vector<std::string> items = {"one", cyrillic, "\xF0\x9F\x98\x80"};
  EXPECT_EQ(MultiStringItems(MultiStringData(items)), items);
  EXPECT_EQ(MultiStringData({}), "\0\0"s);
  EXPECT_TRUE(MultiStringItems("\0\0"s).empty());
  EXPECT_EQ(MultiStringItems("a\0\0\0\0\0b\0"s), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace vantorel
