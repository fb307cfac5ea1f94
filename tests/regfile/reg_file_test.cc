// The .reg file format itself: the exact text an export writes, what an import takes and the
// lines it leaves out.
#include "regfile/reg_file.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/unicode.h"

namespace vantorel::regfile {
namespace {

using std::string_literals::operator""s;

TEST(RegFileTest, WritesTheRegistryEditorsLayout) {
  RegFileKey key;
  key.root = Root::kCurrentUser;
  key.path = "Software\\W";
  // The empty name is written as @. The s suffix keeps the zero bytes of the number, which a plain
  // literal would lose at the first one.
  key.values = {
      {"", kRegSz, StringData("x")},
      {"d", kRegDword, "\x01\0\0\0"s},
      {"e", kRegExpandSz, StringData("a")},
      {"long", kRegBinary, std::string(30, '\x0F')},
  };
  RegFileKey empty;
  empty.root = Root::kCurrentUser;
  empty.path = "Software\\W\\Sub";
  const std::string text = WriteRegFile({key, empty}, RegFileFormat::kRegedit4);
  // The long value breaks after 22 bytes: 11 columns up to the colon, 22 * 3 for the bytes with
  // their commas and 1 for the backslash make 78, and one more byte would make 81. A key without
  // values still gets its line, and a blank line follows each key.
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
  // The byte order mark is checked and then cut off, as it is no part of the text. The expanded
  // string "a" takes four bytes here, 61,00,00,00, against the two of the REGEDIT4 form above.
  ASSERT_EQ(unicode.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(Utf16LeToUtf8(unicode.substr(2)).find("\"e\"=hex(2):61,00,00,00\r\n"),
            std::string::npos);
}

TEST(RegFileTest, NoLineIsLongerThanEightyColumns) {
  RegFileKey key;
  key.path = "K";
  // The long name uses 47 columns before its first byte: 40 letters, 2 quotes, the equals sign and
  // hex:. This checks that the prefix counts towards the limit and not just the bytes.
  key.values = {{std::string(40, 'n'), kRegBinary, std::string(500, '\x7F')},
                {"m", kRegMultiSz, std::string(300, 'z') + "\0\0"s}};
  const std::string text = WriteRegFile({key}, RegFileFormat::kRegedit4);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    // The line end is not counted, but a closing backslash is.
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 2;
  }
}

TEST(RegFileTest, ReadsContinuationsEscapesAndBothLineEnds) {
  // One text mixes what a reader has to accept: blanks before a name and around the equals sign,
  // escaped quotes and backslashes, lines ended by LF or CRLF, a value with no bytes and DWORD in
  // capitals.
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
  const auto ops = ParseRegFile("\xFF\xFE"s + Utf8ToUtf16Le(text), &error);
  ASSERT_TRUE(ops) << error.line << ": " << error.reason;
  // One operation for the key line and one for each of the four values; the continuation line adds
  // none.
  ASSERT_EQ(ops->size(), 5u);
  EXPECT_EQ((*ops)[0].root, Root::kUsers);
  EXPECT_EQ((*ops)[0].path, ".DEFAULT\\X");
  EXPECT_EQ((*ops)[1].name, "a \"q\" \\");
  EXPECT_EQ((*ops)[1].data, StringData("C:\\x \"y\""));
  EXPECT_EQ((*ops)[2].type, kRegMultiSz);
  EXPECT_EQ((*ops)[2].data, "a\0\0\0\0\0"s);  // hex in a version 5 file is the UTF-16 itself
  // A continued value carries the number of the line it starts on, 5, and not that of its last
  // line, 6.
  EXPECT_EQ((*ops)[2].line, 5);
  // The number in hex(...) is itself hexadecimal.
  EXPECT_EQ((*ops)[3].type, 0x12345u);
  EXPECT_EQ((*ops)[3].data, "");
  // Fewer than eight digits are filled up with zeros: ff is 0x000000ff, stored lowest byte first.
  EXPECT_EQ((*ops)[4].data, "\xFF\0\0\0"s);
}

// The operations after the file's first [key] line, one word each: "[KEY]", "[-KEY]", "name=-",
// or "name:type:data in hex". String data is shown in the Windows-1252 bytes of its text, as a
// REGEDIT4 file writes it (the stored UTF-16 is checked where the encoding is the point).
std::string Describe(const std::vector<RegFileOp>& ops) {
  std::string text;
  // Starts at 1 to pass over the [key] operation that kHead puts first. With no operations at all
  // the loop does not run and the text stays empty.
  for (size_t i = 1; i < ops.size(); ++i) {
    const RegFileOp& op = ops[i];
    if (!text.empty()) text += ' ';
    switch (op.kind) {
      case RegFileOp::kCreateKey:
      case RegFileOp::kDeleteKey:
        text += std::string(op.kind == RegFileOp::kDeleteKey ? "[-" : "[") + RootFullName(op.root) +
                (op.path.empty() ? "" : "\\" + op.path) + "]";
        break;
      case RegFileOp::kDeleteValue:
        text += op.name + "=-";
        break;
      case RegFileOp::kSetValue: {
        // A type takes at most eight hex digits, so with two colons and the terminator 11 bytes
        // are enough.
        char head[32];
        std::snprintf(head, sizeof head, ":%x:", op.type);
        text += op.name + head;
        const bool string_type =
            op.type == kRegSz || op.type == kRegExpandSz || op.type == kRegMultiSz;
        // Text that does not fit Windows-1252 is replaced by a marker, which is then written in
        // hex like any other data, so it makes the comparison fail instead of being dropped.
        const std::string data =
            string_type ? Utf8ToCp1252(Utf16LeToUtf8(op.data)).value_or("<not 1252>") : op.data;
        // Taken as unsigned because a signed char of 0x80 or more would be widened to ffffff80,
        // and the four-byte buffer would cut that to fff.
        for (unsigned char c : data) {
          char byte[4];
          std::snprintf(byte, sizeof byte, "%02x", c);
          text += byte;
        }
        break;
      }
    }
  }
  return text;
}

constexpr char kHead[] = "REGEDIT4\r\n[HKEY_CURRENT_USER\\K]\r\n";  // so a body starts at line 3

TEST(RegFileTest, TakesWhatWindowsTakes) {
  struct TakenCase {
    std::string body;
    std::string ops;
  };
  // For example, "b" becomes a:1:6200, which is type 1 with the byte 62 and its terminator. A ;
  // inside quotes is data, while outside it starts a comment. Comment lines and blank lines may
  // stand between the parts of a continued value, and a file that ends after a backslash ends the
  // value there.
  const TakenCase cases[] = {
      {"\"a\"=\"b\" ;note\n", "a:1:6200"},
      {"\"Path\"=\"C:\\\\Tools\\\\t.exe\"\t; set by setup\n",
       "Path:1:433a5c546f6f6c735c742e65786500"},
      {"\"a\"=\"x;y\"\n", "a:1:783b7900"},
      {"\"a\"=dword:1 ;x\n", "a:4:01000000"},
      {"\"a\"=dword:0000ffff;no blank\n", "a:4:ffff0000"},
      {"\"a\"=hex:11 ;x\n", "a:3:11"},
      {"\"a\"=- ;x\n", "a=-"},
      {"# written by an installer\n@=\"d\"\n", ":1:6400"},
      {"\"a\"=hex:01,02,\\ ;more below\n  03\n", "a:3:010203"},
      {"\"a\"=hex:01,\\\n; the rest\n\n  02 ; done\n", "a:3:0102"},
      {"\"a\"=hex(2):25,00,\\\n  # a hash line too\n  41,00\n", "a:2:25004100"},
      {"\"a\"=hex:01,02,\\", "a:3:0102"},
      {"\"a\"=hex:01,02,\\\n\n\n", "a:3:0102"},
      // The bytes may start on the continuation line.
      {"\"a\"=hex(2):\\\n  25,41,00\n", "a:2:254100"},
      {"\"a\"=hex:\\\n  01,02\n", "a:3:0102"},
      {"[HKEY_CURRENT_USER\\Software\\Vendor\\\\]\n\"a\"=\"1\"\n",
       "[HKEY_CURRENT_USER\\Software\\Vendor] a:1:3100"},
      {"[-HKEY_LOCAL_MACHINE\\Software\\Vendor\\\\]\n", "[-HKEY_LOCAL_MACHINE\\Software\\Vendor]"},
  };
  for (const TakenCase& c : cases) {
    RegFileError error;
    const auto contents = ReadRegFile(kHead + c.body, &error);
    ASSERT_TRUE(contents) << c.body;
    // The strict reading below would only say no; an empty skipped list here shows that nothing
    // was quietly left out. The message reads front() only on failure, when the list has an entry.
    EXPECT_TRUE(contents->skipped.empty()) << c.body << "\nline " << contents->skipped.front().line
                                           << ": " << contents->skipped.front().reason;
    EXPECT_EQ(Describe(contents->ops), c.ops) << c.body;
    // The all-or-nothing reading takes them as well.
    EXPECT_TRUE(ParseRegFile(kHead + c.body, &error)) << c.body;
  }
}

// The reason a window words in its own language: the fault's English text with its parts put in.
std::string Worded(const RegFileError& error) {
  std::string text = RegFileFaultText(error.fault);
  // Goes from the highest number down, since replacing %1 first would also hit the start of %10.
  // The index counts from 0 and the places from 1.
  for (size_t n = error.parts.size(); n-- > 0;) {
    const std::string place = "%" + std::to_string(n + 1);
    for (size_t at = text.find(place); at != std::string::npos; at = text.find(place, at)) {
      text.replace(at, place.size(), error.parts[n]);
      // Moves past the inserted part, so one that contains its own placeholder is not expanded
      // again without end.
      at += error.parts[n].size();
    }
  }
  return text;
}

TEST(RegFileTest, LeavesOutLinesItCannotReadAndKeepsTheRest) {
  struct SkippedCase {
    std::string body;
    std::vector<int> lines;  // the lines left out
    std::string ops;         // what is still read
  };
  const SkippedCase cases[] = {
      {"\"a\"=dword:\n\"b\"=\"ok\"\n", {3}, "b:1:6f6b00"},
      {"\"a\"=dword:123456789\n", {3}, ""},
      {"\"a\"=dword:0x123\n", {3}, ""},
      {"\"a\"=dword:12 junk\n", {3}, ""},
      {"\"a\"=\"unterminated\n\"b\"=\"ok\"\n", {3}, "b:1:6f6b00"},
      {"\"a\"=\"x\"\" stray\n", {3}, ""},
      {"a\"=\"x\"\n", {3}, ""},
      {"\"a\"=\"C:\\x\"\n", {3}, ""},
      {"\"a\" \"x\"\n", {3}, ""},
      {"\"a\"=unknown\n", {3}, ""},
      {"\"a\"=hex(q):00\n", {3}, ""},
      {"\"a\"=hex(123456789):00\n", {3}, ""},
      {"\"a\"=hex:1,zz\n", {3}, ""},
      {"\"a\"=hex:01,\\\n  zz,02\n\"b\"=\"ok\"\n", {3}, "b:1:6f6b00"},
      {"\"a\"=hex:01,\\\n\"b\"=\"ok\"\n", {3}, "b:1:6f6b00"},
      // A continuation without a comma before it, and a line of a lone backslash, break the value.
      {"\"a\"=hex:01,02\\\n  03\n", {3}, ""},
      {"\"a\"=hex:01,\\\n\\\n  02\n", {3}, ""},
      {"just some text\n", {3}, ""},
      {"\\\n\"b\"=\"ok\"\n", {3}, "b:1:6f6b00"},
      {"  03,04\n", {3}, ""},
      {"[ HKEY_CURRENT_USER\\Other]\n\"b\"=\"x\"\n", {3, 4}, ""},
      {"[HKEY_CURRENT_USER\\Other\n\"b\"=\"x\"\n", {3, 4}, ""},
      {"[HKEY_NOWHERE\\Other]\n\"b\"=\"x\"\n[HKEY_CURRENT_USER\\Next]\n\"c\"=\"y\"\n",
       {3, 4},
       "[HKEY_CURRENT_USER\\Next] c:1:7900"},
      {"[HKCU\\Software\\\\Twice]\n", {3}, ""},
      {"[-HKEY_CURRENT_USER\\K]\n\"b\"=\"x\"\n\"c\"=hex:01,\\\n  02\n",
       {4, 5},
       "[-HKEY_CURRENT_USER\\K]"},
      {"[-HKEY_CURRENT_USER]\n", {3}, ""},
  };
  for (const SkippedCase& c : cases) {
    RegFileError error;
    const auto contents = ReadRegFile(kHead + c.body, &error);
    ASSERT_TRUE(contents) << c.body;
    std::vector<int> lines;
    // The fault with its parts must give exactly the English reason, so that a window that words
    // it differently loses nothing.
    for (const RegFileError& skipped : contents->skipped) {
      lines.push_back(skipped.line);
      EXPECT_FALSE(skipped.reason.empty()) << c.body;
      EXPECT_NE(skipped.fault, RegFileFault::kNone) << c.body;
      EXPECT_EQ(Worded(skipped), skipped.reason) << c.body;
    }
    EXPECT_EQ(lines, c.lines) << c.body;
    EXPECT_EQ(Describe(contents->ops), c.ops) << c.body;
    // All or nothing: refused, naming the first line left out.
    EXPECT_FALSE(ParseRegFile(kHead + c.body, &error)) << c.body;
    // Both readings must agree on where the trouble starts, so the strict one names the first line
    // that the lenient one skipped.
    EXPECT_EQ(error.line, c.lines.front()) << c.body;
  }
  RegFileError error;
  const auto before_key = ReadRegFile("REGEDIT4\n\"a\"=\"1\"\n", &error);
  ASSERT_TRUE(before_key);
  ASSERT_EQ(before_key->skipped.size(), 1u);
  EXPECT_EQ(before_key->skipped[0].line, 2);
  EXPECT_EQ(before_key->skipped[0].reason, "a value comes before any [key] line");
}

TEST(RegFileTest, RefusesAFileWithoutItsHeaderLine) {
  // The header has to match exactly: no other version, no further words, no change of case. Even a
  // valid key line does not make up for a missing header.
  const std::string headers[] = {"REGEDIT",
                                 "REGEDIT3",
                                 "REGEDIT 4",
                                 "REGEDIT4 FOO",
                                 "",
                                 "regedit4",
                                 "Windows Registry Editor Version 4.00",
                                 "[HKEY_CURRENT_USER\\K]"};
  for (const std::string& header : headers) {
    RegFileError error;
    // Unlike a bad line further down, a bad header gives no contents even in the lenient reading.
    EXPECT_FALSE(ReadRegFile(header + "\r\n[HKEY_CURRENT_USER\\K]\r\n\"a\"=\"1\"\r\n", &error))
        << header;
    EXPECT_EQ(error.line, 1) << header;
    EXPECT_NE(error.reason.find("REGEDIT4"), std::string::npos) << header;
    // An empty first line has its own fault, since there is no text to show in the message.
    EXPECT_EQ(error.fault, header.empty() ? RegFileFault::kHeader : RegFileFault::kHeaderShown);
    EXPECT_EQ(Worded(error), error.reason) << header;
  }
  // Files that are not text of this form get a reason a person can read.
  RegFileError error;
  EXPECT_FALSE(ReadRegFile(Utf8ToUtf16Le("Windows Registry Editor Version 5.00\r\n"), &error));
  EXPECT_NE(error.reason.find("UTF-16 without its byte order mark"), std::string::npos);
  EXPECT_EQ(error.fault, RegFileFault::kHeaderUtf16);
  // A lone CR does not end a line, so the whole file counts as its first line, and the CR is shown
  // as a question mark.
  EXPECT_FALSE(ReadRegFile("REGEDIT4\r[HKEY_CURRENT_USER\\K]\r", &error));
  EXPECT_NE(error.reason.find(", not \"REGEDIT4?[HKEY_CURRENT_USER\\K]\""), std::string::npos)
      << error.reason;
}

TEST(RegFileTest, AUtf16FileCutInACharacterLosesOnlyItsLastLine) {
  const std::string text = "\xFF\xFE"s +
                           Utf8ToUtf16Le(
                               "Windows Registry Editor Version 5.00\r\n[HKEY_USERS\\X]\r\n"
                               "\"a\"=\"1\"\r\n\"b\"=\"2\"") +
                           "\x01";
  RegFileError error;
  const auto contents = ReadRegFile(text, &error);
  ASSERT_TRUE(contents);
  EXPECT_EQ(Describe(contents->ops), "a:1:3100");
  ASSERT_EQ(contents->skipped.size(), 1u);
  EXPECT_EQ(contents->skipped[0].line, 4);
  // The strict reading refuses the file for that one line.
  EXPECT_FALSE(ParseRegFile(text, &error));
}

}  // namespace
}  // namespace vantorel::regfile
