// The .reg file format itself: the exact text an export writes and the lines an import refuses.
#include "vreg/reg_file.h"

#include <gtest/gtest.h>

#include "platform/ansi.h"

namespace vantorel::vreg {
namespace {

using std::string_literals::operator""s;

TEST(RegFileTest, WritesTheRegistryEditorsLayout) {
  RegFileKey key;
  key.root = Root::kCurrentUser;
  key.path = "Software\\W";
  // The s suffix keeps the NUL bytes, which a plain literal would end at. The dword is
  // little-endian, so 01 00 00 00 is written as 00000001.
  key.values = {
      {"", kRegSz, "x\0"s},
      {"d", kRegDword, "\x01\0\0\0"s},
      {"e", kRegExpandSz, "a\0"s},
      {"long", kRegBinary, std::string(30, '\x0F')},
  };
  // A key without values must still get its own header line, or an import would lose it.
  RegFileKey empty;
  empty.root = Root::kCurrentUser;
  empty.path = "Software\\W\\Sub";
  const std::string text = WriteRegFile({key, empty}, RegFileFormat::kRegedit4);
  // The long value breaks after 22 bytes: 11 characters of name and type, 22 times 3 for the bytes
  // and the backslash make 78 columns. One more byte would make 81.
  EXPECT_EQ(text,
            "REGEDIT4\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\W]\r\n"
            "@=\"x\"\r\n"
            "\"d\"=dword:00000001\r\n"
            "\"e\"=hex(2):61,00\r\n"
            "\"long\"=hex:0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,\\\r\n"
            "  0f,0f,0f,0f,0f,0f,0f,0f\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\W\\Sub]\r\n"
            "\r\n");
  // The Unicode form is the same text in UTF-16LE, with string data in hex as UTF-16 too.
  const std::string unicode = WriteRegFile({key}, RegFileFormat::kUnicode);
  // The byte order mark is checked, then cut off before the text is converted back.
  ASSERT_EQ(unicode.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(Utf16LeToAnsi(unicode.substr(2)).find("\"e\"=hex(2):61,00,00,00\r\n"),
            std::string::npos);
}

TEST(RegFileTest, NoLineIsLongerThanEightyColumns) {
  RegFileKey key;
  key.path = "K";
  // The 40-letter name takes 47 columns with its quotes and "=hex:", so the first line has far
  // less room for bytes than the continuation lines.
  key.values = {{std::string(40, 'n'), kRegBinary, std::string(500, '\x7F')},
                {"m", kRegMultiSz, std::string(300, 'z') + "\0\0"s}};
  const std::string text = WriteRegFile({key}, RegFileFormat::kRegedit4);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    // The limit leaves out the line end itself.
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 2;
  }
}

TEST(RegFileTest, ReadsContinuationsEscapesAndBothLineEnds) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_USERS\\.DEFAULT\\X]\r\n"
      "  \"a \\\"q\\\" \\\\\" = \"C:\\\\x \\\"y\\\"\"\n"
      "\"h\"=hex(7):61,00,00,00,\\\r\n"
      "    00,00\n"
      "\"n\"=hex(12345):\n"
      "\"d\"=DWORD:ff\n";
  RegFileError error;
  const auto ops = ParseRegFile("\xFF\xFE"s + AnsiToUtf16Le(text), &error);
  ASSERT_TRUE(ops) << error.line << ": " << error.reason;
  // The key line is an operation of its own, followed by its four values.
  ASSERT_EQ(ops->size(), 5u);
  EXPECT_EQ((*ops)[0].root, Root::kUsers);
  EXPECT_EQ((*ops)[0].path, ".DEFAULT\\X");
  EXPECT_EQ((*ops)[1].name, "a \"q\" \\");
  EXPECT_EQ((*ops)[1].data, "C:\\x \"y\"\0"s);
  EXPECT_EQ((*ops)[2].type, kRegMultiSz);
  // Version 5 hex holds UTF-16: the six bytes are three units, which arrive as three 8-bit
  // characters.
  EXPECT_EQ((*ops)[2].data, "a\0\0"s);
  EXPECT_EQ((*ops)[2].line, 5);
  EXPECT_EQ((*ops)[3].type, 0x12345u);
  EXPECT_EQ((*ops)[3].data, "");
  // Fewer than eight digits are padded: ff is 0x000000ff, stored lowest byte first.
  EXPECT_EQ((*ops)[4].data, "\xFF\0\0\0"s);
}

TEST(RegFileTest, RefusesBrokenLinesNamingThem) {
  struct BrokenCase {
    std::string body;  // after "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n", so its first line is 3
    int line;
  };
  const BrokenCase cases[] = {
      {"\"a\"=\"unterminated\n", 3},
      {"\"a\"=\"x\" trailing\n", 3},
      {"\"a\"=\"C:\\x\"\n", 3},
      {"\"a\" \"x\"\n", 3},
      {"\"a\"=dword:123456789\n", 3},
      {"\"a\"=hex:1,zz\n", 3},
      {"\"a\"=hex(q):00\n", 3},
      {"\n\"a\"=unknown\n", 4},
      {"just text\n", 3},
      {"[HKEY_CURRENT_USER\\K\n", 3},
      {"[-HKEY_CURRENT_USER\\K]\n\"a\"=\"1\"\n", 4},
      {"[HKCX\\K]\n", 3},
      {"\"a\"=hex:00,\\\n", 3},
  };
  for (const BrokenCase& c : cases) {
    RegFileError error;
    EXPECT_FALSE(ParseRegFile("REGEDIT4\n[HKEY_CURRENT_USER\\K]\n" + c.body, &error)) << c.body;
    EXPECT_EQ(error.line, c.line) << c.body;
    EXPECT_FALSE(error.reason.empty());
  }
  RegFileError error;
  EXPECT_FALSE(ParseRegFile("\"a\"=\"1\"\n", &error));
  EXPECT_EQ(error.line, 1);
  EXPECT_FALSE(ParseRegFile("REGEDIT4\n\"a\"=\"1\"\n", &error));
  EXPECT_EQ(error.line, 2);
  // Five bytes follow the mark, so the last UTF-16 unit is cut in half.
  EXPECT_FALSE(ParseRegFile("\xFF\xFEW\0i\0x"s, &error));
}

}  // namespace
}  // namespace vantorel::vreg
