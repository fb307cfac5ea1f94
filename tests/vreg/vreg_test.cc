// vreg's verbs through the client library: what they store, what they print, how they fail and
// how they ask.
#include <fstream>
#include <iterator>

#include "platform/unicode.h"
#include "support/store_back_end.h"
#include "vreg_fixture.h"

namespace vantorel::vreg {
namespace {

using std::string_literals::operator""s;

// Compared for equality in most places, so a command that succeeds must print this sentence and
// nothing else on standard output.
constexpr char kOk[] = "The operation completed successfully.\n";
constexpr char kCancelled[] = "The operation was cancelled by the user.\n";

// Binary mode keeps \r\n and \n exactly as the test writes them. The temporary stream is destroyed
// at the end of the statement, which flushes and closes the file, so a command run next reads the
// whole text. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Stored string data for text whose NUL characters are written out: each character one UTF-16 unit.
std::string W(const std::string& utf8) { return Utf8ToUtf16Le(utf8); }

// Uses the same form as DumpKey, two lowercase digits a byte without spaces, so an expected dump
// can be put together from W() and Hex(): "k" with its terminator becomes 6b000000.
std::string Hex(const std::string& bytes) {
  std::string hex;
  // The bytes must be unsigned here. A negative char such as 0xFF would widen to ffffffff, and the
  // four-byte buffer would cut that to "fff".
  for (unsigned char c : bytes) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", c);
    hex += byte;
  }
  return hex;
}

// Stream buffer iterators skip no white space, so the result is the file byte for byte. A file
// that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// One add command and what the store must hold afterwards. The data is the raw stored bytes, with
// the terminating NUL characters of string types written out.
struct AddCase {
  std::vector<std::string> args;  // after "add"
  std::string name;               // the value below HKCU\Software\T
  uint32_t type;
  std::string data;
};

// Each case adds one value to the same key of one machine. The names must stay distinct, also when
// case is ignored: a second add to an existing name would prompt, read the end of the input and
// cancel.
TEST_F(VregTest, AddStoresEachTypeAsTheRegistryDoes) {
  // Numbers are stored low byte first, so 0x1234 becomes 34 12 00 00, and the big-endian type uses
  // that order too. Binary data with an odd digit count gains a leading zero: DeAdBeEf0DD is read
  // as 0D EA DB EE F0 DD. One trailing separator in a list adds no empty string, so "a#" split at
  // "#" is just "a". REG_NONE keeps "00ff" as text. The emoji U+1F600 takes two UTF-16 units, D83D
  // and DE00, hence 3D D8 00 DE.
  const AddCase cases[] = {
      {{"/v", "s", "/d", "caf\xC3\xA9 \xE2\x82\xAC"},
       "s",
       kRegSz,
       W("caf\xC3\xA9 \xE2\x82\xAC\0"s)},
      {{"/v", "greek", "/d", "\xCE\xA9"}, "greek", kRegSz, "\xA9\x03\0\0"s},
      {{"/v", "\xD0\x94\xD0\xBE\xD0\xBC", "/d", "\xD0\xB4\xD0\xBE\xD0\xBC"},
       "\xD0\x94\xD0\xBE\xD0\xBC",
       kRegSz,
       W("\xD0\xB4\xD0\xBE\xD0\xBC\0"s)},  // Дом
      {{"/v", "\xE6\x97\xA5", "/t", "REG_MULTI_SZ", "/d", "\xE6\x9C\xAC\\0\xF0\x9F\x98\x80"},
       "\xE6\x97\xA5",
       kRegMultiSz,
       "\x2C\x67\0\0\x3D\xD8\x00\xDE\0\0\0\0"s},  // 本, 😀
      {{"/ve"}, "", kRegSz, W("\0"s)},
      {{"/v", "view", "/d", "x", "/REG:64"}, "view", kRegSz, W("x\0"s)},
      {{"-V", "e", "-T", "reg_expand_sz", "-D", "%TEMP%\\x"}, "e", kRegExpandSz, W("%TEMP%\\x\0"s)},
      {{"/v", "m", "/t", "REG_MULTI_SZ", "/d", "fax\\0mail"},
       "m",
       kRegMultiSz,
       W("fax\0mail\0\0"s)},
      {{"/v", "m2", "/t", "REG_MULTI_SZ", "/s", ",", "/d", "a,b"},
       "m2",
       kRegMultiSz,
       W("a\0b\0\0"s)},
      // The empty list is two NUL characters, as reg.exe stores it.
      {{"/v", "m3", "/t", "REG_MULTI_SZ", "/d", ""}, "m3", kRegMultiSz, W("\0\0"s)},
      {{"/v", "d", "/t", "REG_DWORD", "/d", "4294967295"}, "d", kRegDword, "\xFF\xFF\xFF\xFF"s},
      {{"/v", "dx", "/t", "REG_DWORD", "/d", "0x1234"}, "dx", kRegDword, "\x34\x12\0\0"s},
      {{"/v", "q0", "/t", "REG_QWORD"}, "q0", kRegQword, std::string(8, '\0')},
      {{"/v", "q1", "/t", "REG_QWORD", "/d", "-1"}, "q1", kRegQword, std::string(8, '\xFF')},
      {{"/v", "q2", "/t", "REG_QWORD", "/d", "-2"},
       "q2",
       kRegQword,
       "\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s},
      {{"/v", "be", "/t", "REG_DWORD_BIG_ENDIAN", "/d", "0x12345678"},
       "be",
       kRegDwordBigEndian,
       "\x78\x56\x34\x12"s},
      {{"/v", "MRU", "/t", "REG_MULTI_SZ", "/d", "fax\\0mail\\0"},
       "MRU",
       kRegMultiSz,
       W("fax\0mail\0\0"s)},
      {{"/v", "m4", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a#"}, "m4", kRegMultiSz, W("a\0\0"s)},
      {{"/v", "m5", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "#"}, "m5", kRegMultiSz, W("\0\0"s)},
      {{"/v", "m6", "/t", "REG_MULTI_SZ", "/d", "\\0"}, "m6", kRegMultiSz, W("\0\0"s)},
      {{"/v", "q", "/t", "REG_QWORD", "/d", "0x0102030405060708"},
       "q",
       kRegQword,
       "\x08\x07\x06\x05\x04\x03\x02\x01"s},
      {{"/v", "b", "/t", "REG_BINARY", "/d", "fe340EAD"}, "b", kRegBinary, "\xFE\x34\x0E\xAD"s},
      {{"/v", "b0", "/t", "REG_BINARY"}, "b0", kRegBinary, ""s},
      {{"/v", "odd", "/t", "REG_BINARY", "/d", "DeAdBeEf0DD"},
       "odd",
       kRegBinary,
       "\x0D\xEA\xDB\xEE\xF0\xDD"s},
      {{"/v", "b1", "/t", "REG_BINARY", "/d", "1"}, "b1", kRegBinary, "\x01"s},
      {{"/v", "n", "/t", "REG_NONE", "/d", "00ff"}, "n", kRegNone, W("00ff\0"s)},
      {{"/v", "n0", "/t", "REG_NONE"}, "n0", kRegNone, "\0\0"s},
  };
  for (const AddCase& c : cases) {
    // The upper-case verb and the lower-case long root name also check that both are matched
    // without regard to case. The first pass creates the key.
    std::vector<std::string> args = {"ADD", "hkey_current_user\\Software\\T"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const VregResult result = Run(args);
    EXPECT_EQ(result.code, 0) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, kOk);
    const RegValue value = Get(Root::kCurrentUser, "Software\\T", c.name);
    // Get() marks a missing value with type 0xffffffff, so this line catches one that was never
    // stored. The data alone would not: for b0 the expected data is empty, just as it is for a
    // missing value.
    EXPECT_EQ(value.type, c.type) << c.name;
    EXPECT_EQ(value.data, c.data) << c.name;
  }
}

// The steps build on each other: Software\New\Deep creates Software\New, whose default is first
// checked to be missing and later set, and the Run key gains a default that the prompt then
// protects.
TEST_F(VregTest, AddWithoutValueSetsAnEmptyDefaultOnNewAndExistingKeys) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  // A new key, with the keys above it.
  ASSERT_EQ(Run({"add", "HKLM\\Software\\New\\Deep"}).out, kOk);
  EXPECT_EQ(Get(Root::kLocalMachine, "Software\\New\\Deep", "").type, kRegSz);
  EXPECT_EQ(Get(Root::kLocalMachine, "Software\\New\\Deep", "").data, W("\0"s));
  // The type 0xffffffff is Get()'s mark for a missing value. Keys created on the way to the named
  // one get no default of their own.
  EXPECT_EQ(Get(Root::kLocalMachine, "Software\\New", "").type, 0xffffffffu);

  // An existing key without a default keeps its values and gains the default.
  const KeyId run = Key(Root::kCurrentUser, "Software\\Vendor\\Run");
  Set(run, "tool", kRegSz, W("C:\\tool.exe\0"s));
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Vendor\\Run"}).out, kOk);
  std::string dump;
  DumpKey(store(), run, "Run", &dump);
  // The new default comes after "tool" because it was created later, which is why the test depends
  // on creation order. In the dump 1 is REG_SZ and 0000 is the single UTF-16 NUL of an empty
  // string.
  EXPECT_EQ(dump, "[Run]\n  \"tool\" 1 " + Hex(W("C:\\tool.exe\0"s)) + "\n  \"\" 1 0000\n");

  // A default that is set already is overwritten only when the user agrees or /f is given.
  Set(run, "", kRegSz, W("keep\0"s));
  // Run() gives empty input, so the prompt meets the end of the input. The program then ends the
  // prompt's line itself before it reports the cancellation.
  EXPECT_EQ(Run({"add", "HKCU\\Software\\Vendor\\Run"}).out,
            "Value (Default) exists, overwrite(Yes/No)? \n" + std::string(kCancelled));
  EXPECT_EQ(Get(Root::kCurrentUser, "Software\\Vendor\\Run", "").data, W("keep\0"s));
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Vendor\\Run", "/f"}).out, kOk);
  // Without /d the forced add stores an empty string, so "keep" is lost rather than left in place.
  EXPECT_EQ(Get(Root::kCurrentUser, "Software\\Vendor\\Run", "").data, W("\0"s));

  // Data or a type alone goes to the default as well.
  ASSERT_EQ(Run({"add", "HKLM\\Software\\New", "/d", "x", "/f"}).code, 0);
  EXPECT_EQ(Get(Root::kLocalMachine, "Software\\New", "").data, W("x\0"s));
  ASSERT_EQ(Run({"add", "HKLM\\Software\\New", "/t", "REG_DWORD", "/d", "7", "/f"}).code, 0);
  EXPECT_EQ(Get(Root::kLocalMachine, "Software\\New", "").data, "\7\0\0\0"s);
}

// One set-up serves a table of failing commands. Since none of them may change the store, a single
// dump taken before the loop is the reference for each case, and a case that leaks a change makes
// the later ones fail as well.
TEST_F(VregTest, ErrorsExitWithOneAndChangeNothing) {
  // The names "taken" and "other" exist for the rename case: renaming to OTHER must collide with
  // "other", so names are compared without regard to case.
  Set(Key(Root::kCurrentUser, "Software\\T"), "taken", kRegSz, W("1\0"s));
  Set(Key(Root::kCurrentUser, "Software\\T"), "other", kRegSz, W("2\0"s));
  WriteFile(temp_.File("broken.reg"),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Fresh]\r\n\"a\"=\"1\"\r\n"
            "\"b\"=dword:xyz\r\n");
  WriteFile(temp_.File("badroot.reg"),
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Fresh]\n"
            "[HKEY_NOWHERE\\Software]\n");
  WriteFile(temp_.File("noheader.reg"), "[HKEY_CURRENT_USER\\Software\\Fresh]\r\n");
  WriteFile(temp_.File("nocomma.reg"),
            "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Fresh]\n\"a\"=hex:01,02\\\n  03\n");
  WriteFile(temp_.File("oddheader.reg"), "REGEDIT 4\r\n[HKEY_CURRENT_USER\\Software\\Fresh]\r\n");
  struct ErrorCase {
    std::vector<std::string> args;
    // A message that ends in a newline must be the whole of standard error. One without is a
    // fragment that has to occur somewhere in it.
    std::string message;
  };
  // Several cases sit just past a limit: 4294967296 is 2^32, one more than a DWORD holds,
  // -9223372036854775809 is one below the smallest signed 64-bit number, and a key name of 256
  // characters is one too long. A DWORD takes no negative number, although a QWORD does. "a##" and
  // "a\0\0b" fail because they leave an empty string inside the list, where a single trailing
  // separator is accepted.
  const ErrorCase cases[] = {
      {{"query", "HKCU\\Software\\Missing"},
       "ERROR: The system was unable to find the specified registry key or value.\n"},
      {{"query", "HKCU\\Software\\T", "/v", "missing"},
       "ERROR: The system was unable to find the specified registry key or value.\n"},
      {{"delete", "HKCU\\Software\\T", "/v", "missing", "/f"},
       "ERROR: The system was unable to find the specified registry key or value.\n"},
      {{"delete", "HKCU\\Software\\Missing", "/f"},
       "ERROR: The system was unable to find the specified registry key or value.\n"},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/t", "REG_FOO", "/d", "1"},
       "ERROR: Invalid type specified: REG_FOO.\nType \"VREG ADD /?\" for usage.\n"},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/t", "REG_DWORD", "/d", "abc"},
       "ERROR: Invalid value specified for /d."},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"},
       "ERROR: Invalid value specified for /d."},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/t", "REG_DWORD", "/d", "-1"},
       "ERROR: Invalid value specified for /d."},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/t", "REG_BINARY", "/d", "0xfe"},
       "ERROR: Invalid value specified for /d."},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"},
       "ERROR: Invalid value specified for /d."},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/t", "REG_DWORD"},
       "ERROR: Invalid value specified for /d. REG_DWORD needs its number after /d.\n"},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/t", "REG_DWORD_BIG_ENDIAN"},
       "ERROR: Invalid value specified for /d."},
      {{"add", "HKCU\\Software\\Fresh", "/ve", "/t", "REG_DWORD", "/d", ""},
       "ERROR: Invalid value specified for /d."},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/t", "REG_QWORD", "/d", "--1"},
       "ERROR: Invalid value specified for /d."},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/t", "REG_QWORD", "/d", "-9223372036854775809"},
       "ERROR: Invalid value specified for /d."},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a##"},
       "ERROR: Invalid value specified for /d."},
      {{"add", "HKCU\\", "/v", "X", "/d", "1", "/f"},
       "ERROR: Invalid key name.\nType \"VREG ADD /?\" for usage.\n"},
      {{"add", "HKLM", "/ve", "/f"}, "ERROR: Invalid key name."},
      {{"add", "HKEY_CURRENT_USER"}, "ERROR: Invalid key name."},
      {{"add", "HKXX\\Software\\Fresh", "/v", "x"},
       "ERROR: Invalid key name.\nType \"VREG ADD /?\" for usage.\n"},
      {{"add", "HKCU\\Software\\\\Fresh"}, "ERROR: Invalid key name."},
      {{"add", "HKCU\\" + std::string(256, 'k')}, "ERROR: Invalid key name."},
      {{"add", "HKCU\\Software\\Fresh", "/v", "x", "/ve"},
       "ERROR: Invalid syntax.\nType \"VREG ADD /?\" for usage.\n"},
      {{"add", "HKCU\\Software\\Fresh", "/s", ","}, "ERROR: Invalid syntax."},
      {{"add", "HKCU\\Software\\Fresh", "/v"}, "ERROR: Invalid syntax."},
      {{"add"}, "ERROR: Invalid syntax."},
      {{"add", "HKCU\\Software\\Fresh", "/x"},
       "ERROR: Invalid argument/option - '/x'.\nType \"VREG ADD /?\" for usage.\n"},
      {{"frobnicate"},
       "ERROR: Invalid argument/option - 'frobnicate'.\nType \"VREG /?\" for usage.\n"},
      {{}, "ERROR: Invalid syntax.\nType \"VREG /?\" for usage.\n"},
      {{"delete", "HKCU", "/f"}, "ERROR: Invalid key name."},
      {{"rename", "HKCU\\Software\\T", "/v", "taken", "/n", "OTHER"},
       "ERROR: Cannot rename taken: a value named OTHER already exists.\n"},
      {{"rename", "HKCU\\Software\\T", "/v", "missing", "/n", "x"},
       "ERROR: The system was unable to find the specified registry key or value.\n"},
      {{"import", temp_.File("missing.reg")}, "File not found"},
      {{"import", temp_.File("broken.reg"), "/strict"}, "line 5: "},
      {{"import", temp_.File("badroot.reg"), "/STRICT"}, "line 4: unknown root key 'HKEY_NOWHERE'"},
      {{"import", temp_.File("nocomma.reg"), "-strict"}, "line 3: "},
      {{"import", temp_.File("noheader.reg")}, "line 1: "},
      {{"import", temp_.File("oddheader.reg")}, "line 1: "},
      {{"export", "HKCU\\Software\\Missing", temp_.File("out.reg")},
       "ERROR: The system was unable to find the specified registry key or value.\n"},
      {{"export", "HKCU\\Software\\T", temp_.File("no/such/folder.reg")}, "File not found"},
  };
  // Taken after the set-up, so the dump holds "taken" and "other". It covers each root key, so
  // even an empty key left behind by a failed command is noticed.
  const std::string before = DumpStore(store());
  for (const ErrorCase& c : cases) {
    const VregResult result = Run(c.args);
    const std::string line = c.args.empty() ? "(nothing)" : c.args[0];
    EXPECT_EQ(result.code, 1) << line;
    if (c.message.back() == '\n') {
      EXPECT_EQ(result.err, c.message) << line;
    } else {
      EXPECT_NE(result.err.find(c.message), std::string::npos) << line << ": " << result.err;
    }
    EXPECT_EQ(result.out, "") << line;
    EXPECT_EQ(DumpStore(store()), before) << line;
  }
  // The export of the missing key named this file, and its failure must not leave an empty one
  // behind.
  EXPECT_FALSE(std::ifstream(temp_.File("out.reg")).good());
}

// Deleting something that is not there, whether key or value, is no error in a file, unlike the
// delete command. Removing Old takes the key Below and its value with it.
TEST_F(VregTest, ImportDeletesKeysAndValuesMarkedWithMinus) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  // The id stays usable after the import because the file deletes only below this key and not the
  // key itself.
  const KeyId app = Key(Root::kLocalMachine, "Software\\App");
  Set(app, "keep", kRegSz, W("k\0"s));
  Set(app, "drop", kRegSz, W("d\0"s));
  Set(Key(Root::kLocalMachine, "Software\\App\\Old\\Below"), "v", kRegSz, W("v\0"s));
  WriteFile(temp_.File("changes.reg"),
            "REGEDIT4\n"
            "; a comment line\n"
            "[-HKEY_LOCAL_MACHINE\\Software\\App\\Old]\n"
            "[-HKEY_LOCAL_MACHINE\\Software\\App\\NeverThere]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\App]\n"
            "\"drop\"=-\n"
            "\"never there\"=-\n"
            "@=\"new default\"\n");
  const VregResult result = Run({"import", temp_.File("changes.reg")});
  ASSERT_EQ(result.code, 0) << result.err;
  std::string dump;
  DumpKey(store(), app, "App", &dump);
  // "keep" is untouched, and the default stands last because the import created it after "keep".
  EXPECT_EQ(dump,
            "[App]\n"
            "  \"keep\" 1 6b000000\n"
            "  \"\" 1 " +
                Hex(W("new default\0"s)) + "\n");
}

// A vendor's file as found: comments everywhere, a few lines Windows cannot read either.
constexpr char kExampleTool[] = VANTOREL_TEST_DATA "/vreg/example_tool.reg";

// The same file is imported twice. The plain import warns and stores what it can read, then the
// import with /strict must fail and leave the result of the first one as it is.
TEST_F(VregTest, ImportSkipsUnreadableLinesWithOneWarningEachAndTakesTheRest) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  // Obsolete and the subkey Old are there before the import so that their removal can be seen:
  // neither appears in the expected dump.
  Set(Key(Root::kCurrentUser, "Software\\Example Tool"), "Obsolete", kRegSz, W("old\0"s));
  Set(Key(Root::kCurrentUser, "Software\\Example Tool\\Old"), "Stale", kRegSz, W("x\0"s));
  const VregResult result = Run({"import", kExampleTool});
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.out, kOk);
  const std::string file = kExampleTool;
  EXPECT_EQ(result.err,
            "WARNING: " + file +
                ", line 13: dword: must be followed by one to 8 hex digits. The line was skipped.\n"
                "WARNING: " +
                file +
                ", line 14: the closing quote is missing. The line was skipped.\n"
                "WARNING: " +
                file +
                ", line 20: the key name starts with a blank. The line was skipped.\n"
                "WARNING: " +
                file +
                ", line 21: the value's key line 20 could not be read. The line was skipped.\n"
                "WARNING: " +
                file +
                ", line 24: a value stands under a key that the file deletes. The line was "
                "skipped.\n");
  KeyId tool = 0;
  // FindKey is used rather than the fixture's Key(), which would create the key and hide an import
  // that failed to keep it.
  ASSERT_TRUE(store().FindKey(RootKeyId(Root::kCurrentUser), "Software\\Example Tool", &tool).ok());
  std::string dump;
  DumpKey(store(), tool, "Example Tool", &dump);
  // Values are shown as type and stored bytes: Version is type 4, a DWORD, and 01000200 read low
  // byte first is 0x00020001.
  EXPECT_EQ(dump,
            "[Example Tool]\n"
            "  \"InstallDir\" 1 " +
                Hex(W("C:\\Program Files\\Example Tool\0"s)) +
                "\n"
                "  \"Version\" 4 01000200\n"
                "  \"Flags\" 3 0100ff7f\n"
                "  \"Mode\" 1 " +
                Hex(W("fast\0"s)) +
                "\n"
                "  \"Tail\" 3 dead\n"
                "[Example Tool\\Plugins]\n"
                "  \"Count\" 4 02000000\n");

  // All or nothing: the same file changes nothing and names every line it cannot read.
  const std::string before = DumpStore(store());
  const VregResult strict = Run({"import", kExampleTool, "/strict"});
  EXPECT_EQ(strict.code, 1);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err.substr(0, strict.err.find('\n') + 1),
            "ERROR: Invalid registry file " + file +
                ", line 13: dword: must be followed by one to 8 hex digits.\n");
  EXPECT_NE(strict.err.find(", line 24: "), std::string::npos);
  // 22 is the length of the expected sentence with its newline, so this compares the very end of
  // the output.
  EXPECT_EQ(strict.err.substr(strict.err.size() - 22), "Nothing was imported.\n");
  EXPECT_EQ(DumpStore(store()), before);
}

// An unknown header is fatal even without /strict, unlike an unreadable line further down. Near
// misses count as unknown: a missing or wrong digit, a blank before the 4, or text after it.
TEST_F(VregTest, ImportRefusesAFileWithAnOddHeaderAndChangesNothing) {
  const std::string before = DumpStore(store());
  for (const std::string header : {"REGEDIT", "REGEDIT3", "REGEDIT 4", "REGEDIT4 FOO"}) {
    WriteFile(temp_.File("odd.reg"), header +
                                         "\r\n\r\n[HKEY_CURRENT_USER\\Software\\Odd]\r\n"
                                         "\"a\"=\"1\"\r\n");
    const VregResult result = Run({"import", temp_.File("odd.reg")});
    EXPECT_EQ(result.code, 1) << header;
    // The message quotes the header without the carriage return that ends the line in the file, so
    // the line ending must be stripped before the text is reported.
    EXPECT_EQ(result.err, "ERROR: Invalid registry file " + temp_.File("odd.reg") +
                              ", line 1: the first line must be \"Windows Registry Editor Version "
                              "5.00\" or \"REGEDIT4\", not \"" +
                              header + "\". Nothing was imported.\n")
        << header;
    EXPECT_EQ(DumpStore(store()), before) << header;
  }
}

// A renamed value keeps its type and data but loses its place: "first" was set first and is listed
// after "third" under its new name. FIRST finds it although the case differs.
TEST_F(VregTest, RenamedValueEnumeratesLast) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  const KeyId run = Key(Root::kCurrentUser, "Software\\R");
  Set(run, "first", kRegSz, W("1\0"s));
  Set(run, "second", kRegSz, W("2\0"s));
  Set(run, "third", kRegDword, "\3\0\0\0"s);
  const VregResult renamed = Run({"rename", "HKCU\\Software\\R", "/v", "FIRST", "/n", "renamed"});
  ASSERT_EQ(renamed.code, 0) << renamed.err;
  EXPECT_EQ(renamed.out, kOk);
  const VregResult query = Run({"query", "HKCU\\Software\\R"});
  EXPECT_EQ(query.out,
            "\n"
            "HKEY_CURRENT_USER\\Software\\R\n"
            "    second    REG_SZ    2\n"
            "    third    REG_DWORD    0x3\n"
            "    renamed    REG_SZ    1\n"
            "\n");
}

// The mark is set on P while most of the writes aim at P\Child, so protection must reach the keys
// below. The writes include an import and a delete of the protected key itself.
TEST_F(VregTest, ProtectedKeyRefusesWritesUntilUnprotected) {
  SKIP_UNLESS_STORE_KEEPS(kReadOnlyMarks);
  Set(Key(Root::kLocalMachine, "Software\\P\\Child"), "v", kRegSz, W("1\0"s));
  ASSERT_EQ(Run({"protect", "HKLM\\Software\\P"}).out, kOk);
  // The first key in the file is writable and only the second is protected. The import must still
  // leave nothing behind, so a refusal half-way may not keep Software\Other.
  WriteFile(temp_.File("into.reg"),
            "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"a\"=\"1\"\n"
            "[HKEY_LOCAL_MACHINE\\Software\\P\\Child]\n\"v\"=\"2\"\n");
  // Must be taken after the protect command, because the dump also records the read-only marks.
  const std::string before = DumpStore(store());
  // The deletes carry /f and the adds name things that do not exist yet, so no prompt can end a
  // command before it reaches the protection.
  const std::vector<std::vector<std::string>> writes = {
      {"add", "HKLM\\Software\\P\\Child", "/v", "w", "/d", "x"},
      {"add", "HKLM\\Software\\P\\Child\\New"},
      {"delete", "HKLM\\Software\\P\\Child", "/v", "v", "/f"},
      {"delete", "HKLM\\Software\\P", "/f"},
      {"delete", "HKLM\\Software\\P\\Child", "/va", "/f"},
      {"rename", "HKLM\\Software\\P\\Child", "/v", "v", "/n", "w"},
      {"import", temp_.File("into.reg")},
  };
  for (const auto& args : writes) {
    const VregResult result = Run(args);
    EXPECT_EQ(result.code, 1) << args[0];
    // 25 is the length of this line with its newline. Only the beginning is compared, so more text
    // may follow it.
    EXPECT_EQ(result.err.substr(0, 25), "ERROR: Access is denied.\n") << args[0];
    EXPECT_EQ(DumpStore(store()), before) << args[0];
  }
  // Reading still works.
  EXPECT_EQ(Run({"query", "HKLM\\Software\\P\\Child", "/v", "v"}).code, 0);
  ASSERT_EQ(Run({"unprotect", "HKLM\\Software\\P"}).code, 0);
  // The first write is the very command refused above. It now succeeds without a prompt because
  // the value "w" was never stored.
  EXPECT_EQ(Run(writes[0]).code, 0);
}

// First each prompt is declined in three ways and must change nothing, then some are accepted. The
// delete of the whole key comes last because the steps before it need the key.
TEST_F(VregTest, PromptsCancelOnEndOfInputOrNo) {
  const KeyId key = Key(Root::kCurrentUser, "Software\\Ask");
  Set(key, "v", kRegSz, W("old\0"s));
  Set(key, "", kRegSz, W("def\0"s));
  WriteFile(temp_.File("exists.reg"), "keep me");
  struct PromptCase {
    std::vector<std::string> args;
    std::string prompt;
  };
  // The add prompt repeats the name as typed, V, although the stored value is "v". The delete
  // prompts show the long root name, and the key typed in lower case appears as it is stored.
  const PromptCase cases[] = {
      {{"add", "HKCU\\Software\\Ask", "/v", "V", "/d", "new"},
       "Value V exists, overwrite(Yes/No)? "},
      {{"add", "HKCU\\Software\\Ask", "/ve", "/d", "new"},
       "Value (Default) exists, overwrite(Yes/No)? "},
      {{"delete", "HKCU\\Software\\Ask", "/v", "v"}, "Delete the registry value v (Yes/No)? "},
      {{"delete", "HKCU\\Software\\Ask", "/va"},
       "Delete all values under the registry key HKEY_CURRENT_USER\\Software\\Ask (Yes/No)? "},
      {{"delete", "hkcu\\software\\ask"},
       "Permanently delete the registry key HKEY_CURRENT_USER\\Software\\Ask (Yes/No)? "},
      {{"export", "HKCU\\Software\\Ask", temp_.File("exists.reg")},
       "File " + temp_.File("exists.reg") + " already exists. Overwrite (Yes/No)? "},
  };
  const std::string before = DumpStore(store());
  for (const PromptCase& c : cases) {
    // The end of the input, a clear no and an unknown answer all count as no.
    for (const std::string input : {"", "n\n", "whatever\n"}) {
      const VregResult result = Run(c.args, input);
      EXPECT_EQ(result.code, 0) << c.prompt;
      // A typed answer brings its own line break, which is input and does not show up in the
      // output. At the end of the input there is none, so the program prints one. Declining is no
      // failure: the exit code stays 0.
      EXPECT_EQ(result.out, c.prompt + (input.empty() ? "\n" : "") + kCancelled);
      EXPECT_EQ(DumpStore(store()), before) << c.prompt;
    }
  }
  EXPECT_EQ(ReadAll(temp_.File("exists.reg")), "keep me");

  EXPECT_EQ(Run({"add", "HKCU\\Software\\Ask", "/v", "v", "/d", "new"}, "Yes\n").code, 0);
  EXPECT_EQ(Get(Root::kCurrentUser, "Software\\Ask", "v").data, W("new\0"s));
  EXPECT_EQ(Run({"export", "HKCU\\Software\\Ask", temp_.File("exists.reg")}, "y\n").code, 0);
  EXPECT_NE(ReadAll(temp_.File("exists.reg")), "keep me");
  EXPECT_EQ(Run({"delete", "HKCU\\Software\\Ask"}, "y\n").out,
            "Permanently delete the registry key HKEY_CURRENT_USER\\Software\\Ask (Yes/No)? " +
                std::string(kOk));
  KeyId gone = 0;
  EXPECT_FALSE(store().FindKey(RootKeyId(Root::kCurrentUser), "Software\\Ask", &gone).ok());
}

// Values are printed in the order they were set, but subkeys are not: Sub is created before
// Another and listed after it.
TEST_F(VregTest, QueryPrintsAsRegExeDoes) {
  SKIP_UNLESS_STORE_KEEPS(kCreationOrder);
  const KeyId key = Key(Root::kCurrentUser, "Software\\Q");
  Set(key, "", kRegSz, W("caf\xC3\xA9 \xD0\x94 \xF0\x9F\x98\x80\0"s));
  Set(key, "m", kRegMultiSz, W("a\0b\0\0"s));
  // The eight bytes are read low byte first as 0x01000000000000FF and printed without the leading
  // zero, as 0x1000000000000ff.
  Set(key, "q", kRegQword, "\xFF\0\0\0\0\0\0\x01"s);
  Set(key, "b", kRegBinary, "\x01\xAB"s);
  // A type without a name must survive as well: the query prints its number in hex in place of the
  // name and the data as hex bytes.
  Set(key, "odd", 0x12345, "\x02"s);
  Set(key, "be", kRegDwordBigEndian, "\x78\x56\x34\x12"s);
  Set(Key(Root::kCurrentUser, "Software\\Q\\Sub"), "d", kRegDword, "\x10\0\0\0"s);
  Key(Root::kCurrentUser, "Software\\Q\\Sub\\Deep");
  Key(Root::kCurrentUser, "Software\\Q\\Another");

  EXPECT_EQ(Run({"query", "HKCU\\Software\\Q"}).out,
            "\n"
            "HKEY_CURRENT_USER\\Software\\Q\n"
            "    (Default)    REG_SZ    caf\xC3\xA9 \xD0\x94 \xF0\x9F\x98\x80\n"
            "    m    REG_MULTI_SZ    a\\0b\n"
            "    q    REG_QWORD    0x1000000000000ff\n"
            "    b    REG_BINARY    01AB\n"
            "    odd    0x12345    02\n"
            "    be    REG_DWORD_BIG_ENDIAN    0x12345678\n"
            "\n"
            "HKEY_CURRENT_USER\\Software\\Q\\Another\n"
            "HKEY_CURRENT_USER\\Software\\Q\\Sub\n");
  EXPECT_EQ(Run({"query", "HKCU\\Software\\Q\\Sub", "/s"}).out,
            "\n"
            "HKEY_CURRENT_USER\\Software\\Q\\Sub\n"
            "    d    REG_DWORD    0x10\n"
            "\n"
            "HKEY_CURRENT_USER\\Software\\Q\\Sub\\Deep\n"
            "\n");
  // The name matches without regard to case, and the output shows the stored spelling "b", not the
  // typed "B".
  EXPECT_EQ(Run({"query", "HKCU\\Software\\Q", "/v", "B"}).out,
            "\n"
            "HKEY_CURRENT_USER\\Software\\Q\n"
            "    b    REG_BINARY    01AB\n"
            "\n");
  // A default that was never set is shown as such, while a missing value asked for with /v is an
  // error.
  EXPECT_EQ(Run({"query", "HKCU\\Software\\Q\\Sub", "/ve"}).out,
            "\n"
            "HKEY_CURRENT_USER\\Software\\Q\\Sub\n"
            "    (Default)    REG_SZ    (value not set)\n"
            "\n");
  // With /v and /s together, only keys that hold the value are printed. Q, Another and Deep have
  // no "d" and leave no trace, not even a blank block.
  EXPECT_EQ(Run({"query", "HKCU\\Software\\Q", "/v", "d", "/s"}).out,
            "\n"
            "HKEY_CURRENT_USER\\Software\\Q\\Sub\n"
            "    d    REG_DWORD    0x10\n"
            "\n");
}

// A key that has subkeys but no values is left out under its own name, since its subkeys already
// show the path.
TEST_F(VregTest, QueryOfAKeyWithOnlySubkeysPrintsNoBlockOfItsOwn) {
  Key(Root::kLocalMachine, "Software\\Vendor\\Empty");
  Set(Key(Root::kLocalMachine, "Software\\Vendor\\Tool"), "Path", kRegSz, W("C:\\t\0"s));
  // This creates Plugins on the way, a key with nothing but a subkey. The /s case expects it to be
  // missing from the list between Tool and One.
  Key(Root::kLocalMachine, "Software\\Vendor\\Tool\\Plugins\\One");
  struct QueryCase {
    std::vector<std::string> args;
    std::string out;
  };
  const QueryCase cases[] = {
      {{"query", "HKLM\\Software\\Vendor"},
       "\n"
       "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Empty\n"
       "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool\n"},
      {{"query", "HKLM\\Software\\Vendor", "/s"},
       "\n"
       "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Empty\n"
       "\n"
       "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool\n"
       "    Path    REG_SZ    C:\\t\n"
       "\n"
       "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool\\Plugins\\One\n"
       "\n"},
      // A key with neither values nor subkeys still shows its name.
      {{"query", "HKLM\\Software\\Vendor\\Empty"},
       "\nHKEY_LOCAL_MACHINE\\Software\\Vendor\\Empty\n\n"},
  };
  for (const QueryCase& c : cases) {
    const VregResult result = Run(c.args);
    EXPECT_EQ(result.code, 0) << c.args.size();
    EXPECT_EQ(result.out, c.out) << c.args.size();
  }
}

// Help is asked for with /?, /h or /H, with a dash instead of the slash, alone, after a verb or
// after further arguments. It wins over the command itself: x.reg is never created here, yet the
// import line exits with 0 and prints no error.
TEST_F(VregTest, UsageNeedsNoStore) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"/?"},
                                             {"/h"},
                                             {"-H"},
                                             {"add", "/?"},
                                             {"add", "/H"},
                                             {"EXPORT", "-?"},
                                             {"query", "HKCU", "-h"},
                                             {"import", "x.reg", "/h"}}) {
    const VregResult result = Run(args);
    EXPECT_EQ(result.code, 0);
    EXPECT_NE(result.out.find("VREG "), std::string::npos) << args[0];
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace vantorel::vreg
