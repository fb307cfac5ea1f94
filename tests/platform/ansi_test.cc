#include "platform/ansi.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(Ansi, Utf8RoundTripsEveryCodePageCharacter) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(Utf16LeToAnsi(AnsiToUtf16Le(all)), all);
}

TEST(Ansi, ConvertsBetweenUtf8AndWindows1252) {
  struct Case {
    const char* utf8;
    const char* ansi;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xE9"},                 // é
      {"\xE2\x82\xAC" "5", "\x80" "5"},           // € is 0x80 in the code page
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},  // curly quotes
      {"\xE4\xB8\xAD", "?"},                      // no code page form
      {"\xF0\x9F\x98\x80!", "?!"},                // beyond the BMP
      {"\xC3", "?"},                              // cut-off sequence
      {"a\xFFz", "a?z"},                          // not UTF-8 at all
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
  EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");
}

TEST(Ansi, FoldsAndTrimsLikeTheRegistry) {
  EXPECT_TRUE(EqualsNoCase("Software\\Run", "SOFTWARE\\run"));
  EXPECT_FALSE(EqualsNoCase("Run", "Runs"));
  EXPECT_FALSE(EqualsNoCase("\xE9", "\xC9"));  // only ASCII folds
  EXPECT_EQ(AsciiUpper("aZ\xE9"), "AZ\xE9");
  EXPECT_EQ(TrimControl(" \t\r\nx y\x01 "), "x y");
  EXPECT_EQ(TrimControl("   "), "");
}

}  // namespace
}  // namespace vantorel
