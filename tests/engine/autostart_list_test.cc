/*
 * Checks how autostart entries are listed and deleted, and how the program path is picked out of a
 * command line. The fixture's tests put values into the machine's registry or text into its
 * win.ini and system.ini, and then list, which reads both into a fresh table and fresh snapshots.
 * The deletion tests hand a listed entry back to DeleteAutostartEntry and look at what remains.
 * ProgramPathOf and CommandLineProgramExists are tested apart from the machine, with made-up
 * answers to whether a path exists.
 */
#include "engine/autostart_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "support/registry_helpers.h"
#include "support/scan_fixture.h"

namespace vantorel {
namespace {

// Reads in binary so that line ends and single bytes compare exactly as they stand on disk. A file
// that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives the scan context fixed answers, so that each status expected below follows from what the
// test itself wrote.
class AutostartListTest : public ScanTest {
 protected:
  AutostartListTest() {
    ctx_.path_exists = [this](const std::string& path) { return machine_.WindowsPathExists(path); };
    ctx_.virus_lookup = [](const std::string& text) {
      // The mark can stand anywhere in the text. "C:\tools\here.exe evil-sig" counts as a virus
      // although its program path lacks the mark, so the lookup has to be given more than the
      // path.
      return text.find("evil-sig") != std::string::npos ? std::string("Trojan.Test") : "";
    };
    // The empty name must match nothing: if it matched, entries such as "Here" would be shown as
    // blocked too.
    ctx_.blocked_programs = {"", "bad.exe"};
    run_ = FindKeyId(store(), Root::kLocalMachine, kRunPath);
  }

  // A file on drive C of the machine, by its path below C:\ with forward slashes.
  void MakeFile(const std::string& below_c) {
    const std::filesystem::path file = machine_.folder() + "/drive_c/" + below_c;
    std::filesystem::create_directories(file.parent_path());
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the listing looks for it.
    std::ofstream(file) << "x";
  }
  std::string WinIni() const { return machine_.WindowsDir() + "/win.ini"; }
  std::string SystemIni() const { return machine_.WindowsDir() + "/system.ini"; }
  // Replaces the whole file. Binary mode keeps the mixed line ends and encoded bytes that the
  // deletion tests compare.
  void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  // Builds the table and takes the INI snapshots anew at each call, before listing from them.
  // Whatever a test wants listed must therefore be written before the call.
  std::vector<AutostartEntry> List() {
    BuildTable();
    ini_.TakeStartupSnapshots(machine_.WindowsDir());
    return ListAutostartEntries(table_, ini_, ctx_);
  }
  // Keeps the listed order, which the tests rely on when they pick entries by index.
  std::vector<AutostartEntry> Only(AutostartEntry::Source source) {
    std::vector<AutostartEntry> found;
    for (AutostartEntry& entry : List()) {
      if (entry.source == source) found.push_back(std::move(entry));
    }
    return found;
  }

  IniWatch ini_;
  // Stays 0 when the key is not found.
  KeyId run_ = 0;
};

TEST_F(AutostartListTest, EveryValueOfAWatchedKeyWithTheStateOfItsProgram) {
  ASSERT_NE(run_, 0);
  MakeFile("tools/here.exe");
  MakeFile("Program Files/Tool Box/tool.exe");
  SetString(store(), run_, "Here", "C:\\tools\\here.exe");
  SetString(store(), run_, "Gone", "C:\\tools\\gone.exe -quiet");
  SetString(store(), run_, "Quoted", "\"C:\\Program Files\\Tool Box\\tool.exe\" /start");
  SetString(store(), run_, "Spaced", "C:\\Program Files\\Tool Box\\tool.exe /start");
  SetString(store(), run_, "Marked", "C:\\tools\\here.exe evil-sig", kRegExpandSz);
  SetString(store(), run_, "Blocked", "C:\\tools\\bad.exe");
  // A value with an empty name is the key's default value and is shown as "(Default)". Its data
  // starts with no drive path, so no program is found in it.
  SetString(store(), run_, "", "rundll32 shell32.dll");
  SetDword(store(), run_, "Count", 7);
  SetString(store(), run_, "Broken", "C:\\a\nb\tc");

  // Rows stand in the order the values were written, since the loop below compares by index.
  // "Blocked" names a file that was never made, so it shows that a missing program can still be
  // reported as blocked.
  const struct {
    const char* name;
    const char* type;
    const char* program;
    const char* status;
  } expected[] = {
      {"Here", "REG_SZ", "C:\\tools\\here.exe", "exists"},
      {"Gone", "REG_SZ", "C:\\tools\\gone.exe", "missing"},
      {"Quoted", "REG_SZ", "C:\\Program Files\\Tool Box\\tool.exe", "exists"},
      {"Spaced", "REG_SZ", "C:\\Program Files\\Tool Box\\tool.exe", "exists"},
      {"Marked", "REG_EXPAND_SZ", "C:\\tools\\here.exe", "exists, virus Trojan.Test"},
      {"Blocked", "REG_SZ", "C:\\tools\\bad.exe", "missing, blocked bad.exe"},
      {"(Default)", "REG_SZ", "", "no path"},
      {"Count", "REG_DWORD", "", "no path"},
      {"Broken", "REG_SZ", "C:\\a\nb\tc", "missing"},
  };
  std::vector<AutostartEntry> run;
  // The table can hold other watched keys as well, so entries are narrowed to this one before they
  // are counted.
  for (AutostartEntry& entry : Only(AutostartEntry::Source::kRegistry)) {
    if (entry.location == "HKLM\\" + kRunPath) run.push_back(std::move(entry));
  }
  // Stops the test on a mismatch, because the loop and the fixed indexes 7 and 8 below would
  // otherwise read past the end.
  ASSERT_EQ(run.size(), std::size(expected));
  for (size_t i = 0; i < run.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(run[i].ShownName(), expected[i].name);
    EXPECT_EQ(run[i].type, expected[i].type);
    EXPECT_EQ(run[i].program, expected[i].program);
    EXPECT_EQ(run[i].StatusText(), expected[i].status);
    EXPECT_EQ(run[i].root, Root::kLocalMachine);
    EXPECT_EQ(run[i].key_path, kRunPath);
  }
  EXPECT_EQ(run[7].data, "0x7");
  EXPECT_EQ(run[0].EditorKey(), "HKEY_LOCAL_MACHINE\\" + kRunPath);
  // A hostile value cannot break the copied line into two, nor add a field.
  EXPECT_EQ(run[8].OneLine(), "HKLM\\" + kRunPath + "\tBroken\tREG_SZ\tC:\\a?b?c\tmissing");
}

TEST_F(AutostartListTest, AKeyTheControlListNamesAgainIsListedOnce) {
  SetString(store(), run_, "Tool", "C:\\tool.exe");
  // Names the key twice, the second time in capitals: key paths must be compared without regard to
  // case for the value to be listed once.
  WriteControlList("HKLM\r\n\\" + kRunPath + "\r\nHKLM\r\n\\" + UpperName(kRunPath) + "\r\n");
  int tools = 0;
  for (const AutostartEntry& entry : List()) tools += entry.name == "Tool" ? 1 : 0;
  EXPECT_EQ(tools, 1);
}

TEST_F(AutostartListTest, TheAutostartLinesOfTheIniFiles) {
  MakeFile("windows/explorer.exe");
  // Three lines count here: Run, LOAD and the last run of the [ Windows ] section. Blanks around
  // section and key names and their case do not matter, while an empty load=, a commented line,
  // device= and the same keys in other sections are passed over. With shell= from [boot] in
  // system.ini that makes four.
  Write(
      WinIni(),
      "; comment\r\n[fonts]\r\nload=C:\\not-autostart.exe\r\n[ Windows ]\r\nload=\r\n"
      " Run = C:\\windows\\explorer.exe evil-sig\r\nLOAD=C:\\x\\bad.exe\r\nrun=C:\\caf\xe9.exe\r\n"
      "device=C:\\printer.exe\r\n;run=C:\\commented.exe\r\n[desktop]\r\nrun=C:\\later.exe\r\n");
  Write(SystemIni(), "[386Enh]\r\nshell=C:\\no.exe\r\n[boot]\r\nshell=Explorer.exe\r\n");
  const std::vector<AutostartEntry> lines = Only(AutostartEntry::Source::kIniFile);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].OneLine(),
            "win.ini [Windows]\tRun\tINI line\tC:\\windows\\explorer.exe evil-sig\texists, virus "
            "Trojan.Test");
  EXPECT_EQ(lines[1].OneLine(),
            "win.ini [Windows]\tLOAD\tINI line\tC:\\x\\bad.exe\tmissing, "
            "blocked bad.exe");
  // A Windows-1252 file reads as the text it is.
  EXPECT_EQ(lines[2].data, "C:\\caf\u00e9.exe");
  EXPECT_EQ(lines[3].OneLine(), "system.ini [boot]\tshell\tINI line\tExplorer.exe\tno path");
  // The line is kept whole, as deletion has to find it again in the file. An INI line has no
  // registry key to open, so its editor key is empty.
  EXPECT_EQ(lines[1].line, "LOAD=C:\\x\\bad.exe");
  EXPECT_EQ(lines[1].EditorKey(), "");
}

TEST_F(AutostartListTest, MissingIniFilesListNothing) {
  // Removing a file that is not there is no error, so this works whether or not the machine came
  // with one.
  std::filesystem::remove(WinIni());
  std::filesystem::remove(SystemIni());
  EXPECT_TRUE(Only(AutostartEntry::Source::kIniFile).empty());
}

TEST(ProgramPathOfTest, ThePathTheDataStarts) {
  // Just two paths exist here, so the other cases show what is chosen without help from the disk.
  const auto exists = [](const std::string& path) {
    return path == "C:\\Program Files\\a b\\x.exe" || path == "C:\\dir";
  };
  // A path that exists wins, as in "C:\dir arg", which gives "C:\dir". Otherwise the path ends at
  // the part with an extension, so "C:\Program Files\b\y.exe /z" loses "/z", and with neither the
  // whole text is taken. Quotes bound the path, a trailing comma is dropped, and text without a
  // drive path gives an empty result.
  const struct {
    const char* data;
    const char* program;
  } cases[] = {
      {"C:\\Program Files\\a b\\x.exe -y", "C:\\Program Files\\a b\\x.exe"},
      {"  \"C:\\Program Files\\q.exe\" -y", "C:\\Program Files\\q.exe"},
      {"\"C:\\unclosed quote.exe", "C:\\unclosed quote.exe"},
      {"C:\\Program Files\\b\\y.exe /z", "C:\\Program Files\\b\\y.exe"},
      {"C:\\no extension here", "C:\\no extension here"},
      {"C:\\dir arg", "C:\\dir"},
      {"C:\\Program Files\\a b\\x.exe,", "C:\\Program Files\\a b\\x.exe"},
      {"C:\\dir, ", "C:\\dir"},
      {"\"notepad.exe\" x", ""},
      {"%SystemRoot%\\x.exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramPathOf(c.data, exists), c.program) << c.data;
}

// Whether a text's program exists, and what it costs: each name is asked about once, the part that
// ends in an extension first, so that a program that is there costs one look however many blanks
// its command line has.
TEST(ProgramPathOfTest, AProgramIsLookedForOnceAndWhereItMostLikelyIs) {
  // The last name contains what looks like an argument. "C:\odd name.txt" is asked about first and
  // is not there, then the whole text is, which makes the two lookups expected below.
  const std::set<std::string> existing = {"C:\\Windows\\tool.exe", "C:\\Program Files\\a b\\x.exe",
                                          "C:\\dir", "C:\\odd name.txt -x"};
  const struct {
    const char* text;
    bool exists;
    int lookups;
  } cases[] = {
      {"C:\\Windows\\tool.exe -a -r", true, 1},
      {"C:\\Windows\\tool.exe", true, 1},
      {"\"C:\\Windows\\tool.exe\" -a", true, 1},
      {"C:\\Program Files\\a b\\x.exe /q", true, 1},
      {"C:\\dir arg", true, 2},           // no part with an extension: the text, then the parts
      {"C:\\odd name.txt -x", true, 2},   // the text itself names the file
      {"C:\\Windows\\gone.exe -a -r", false, 3},  // every name once: three parts, the text one
      {"\"C:\\gone.exe\" -a", false, 2},
      {"notepad.exe -a", false, 1},        // no drive path: only the text itself
  };
  for (const auto& c : cases) {
    // Starts at zero for each case. Counting inside the callback reveals a name asked about twice,
    // which the result alone would not show.
    int lookups = 0;
    const auto exists = [&](const std::string& path) {
      ++lookups;
      return existing.count(path) != 0;
    };
    EXPECT_EQ(CommandLineProgramExists(c.text, exists), c.exists) << c.text;
    EXPECT_EQ(lookups, c.lookups) << c.text;
  }
}

TEST_F(AutostartListTest, DeletingARegistryValue) {
  SetString(store(), run_, "Tool", "C:\\tool.exe");
  SetString(store(), run_, "Keep", "C:\\keep.exe");
  std::vector<AutostartEntry> entries = Only(AutostartEntry::Source::kRegistry);
  auto tool = std::find_if(entries.begin(), entries.end(),
                           [](const AutostartEntry& e) { return e.name == "Tool"; });
  ASSERT_NE(tool, entries.end());
  // An empty string means the deletion succeeded; otherwise the text returned is the message for
  // the user.
  EXPECT_EQ(DeleteAutostartEntry(store(), ini_, *tool), "");
  EXPECT_FALSE(HasValue(store(), run_, "Tool"));
  EXPECT_TRUE(HasValue(store(), run_, "Keep"));
  // Deleted meanwhile by someone else: said, nothing else touched.
  EXPECT_EQ(DeleteAutostartEntry(store(), ini_, *tool),
            "The value \"Tool\" in HKLM\\" + kRunPath + " is no longer there.");
  EXPECT_TRUE(HasValue(store(), run_, "Keep"));
}

TEST_F(AutostartListTest, DeletingAnIniLineKeepsTheRestByteForByte) {
  // The same load line stands three times: in [fonts], then twice in [windows]. The copy to be
  // deleted ends in CR LF and the next one in a bare LF, so the comparison of the file also shows
  // which copy went.
  const std::string before = "[fonts]\r\nload=C:\\a.exe\r\n[windows]\r\nrun=C:\\b.exe\r\n";
  const std::string after = "load=C:\\a.exe\nrun=C:\\c.exe\r\n[x]\r\n";
  Write(WinIni(), before + "load=C:\\a.exe\r\n" + after);
  std::vector<AutostartEntry> lines = Only(AutostartEntry::Source::kIniFile);
  ASSERT_EQ(lines.size(), 4u);
  ASSERT_EQ(lines[1].line, "load=C:\\a.exe");
  EXPECT_EQ(DeleteAutostartEntry(store(), ini_, lines[1]), "");
  EXPECT_EQ(Slurp(WinIni()), before + after);

  // A line changed since it was listed is not there to delete: the file stays as it is.
  Write(WinIni(), "[windows]\r\nrun=C:\\b.exe -other\r\n");
  // The old text is still the beginning of the changed line, so this holds only if whole lines are
  // compared. The entry comes from the earlier listing, yet the answer must reflect the file as it
  // is now.
  EXPECT_EQ(DeleteAutostartEntry(store(), ini_, lines[0]),
            "The line \"run=C:\\b.exe\" is no longer in win.ini [windows]: nothing was deleted.");
  EXPECT_EQ(Slurp(WinIni()), "[windows]\r\nrun=C:\\b.exe -other\r\n");
}

// A line is listed as text, read from the file's own encoding; deleting it finds that line in
// the file as written and leaves every other byte as it was.
TEST_F(AutostartListTest, DeletingAnIniLineInEachEncodingOfTheFile) {
  const auto utf16 = [](const std::string& utf8) { return Utf8ToUtf16Le(utf8); };
  // A listed line and its bytes in the file differ in length: the accented letter is one byte in
  // Windows-1252 but two in the UTF-8 listing. Positions in the listed text therefore cannot be
  // used to cut the file. The UTF-8 case also mixes a bare LF with a last line that has no end.
  const struct {
    const char* what;
    std::string mark;  // what the file starts with
    std::string head;  // the file from there up to the line to delete, as written
    std::string raw;   // that line with its end, as written
    std::string tail;  // the rest, as written
    std::string line;  // the line as listed
  } cases[] = {
      {"Windows-1252", "", "[windows]\r\n", "load=C:\\caf\xe9.exe\r\n", "run=C:\\k.exe\r\n",
       "load=C:\\caf\u00e9.exe"},
      {"UTF-8 after its mark", std::string(kUtf8Bom), "[windows]\r\n", "load=C:\\\u00fcber.exe\n",
       "run=C:\\k.exe", "load=C:\\\u00fcber.exe"},
      {"UTF-16LE", std::string(kUtf16LeBom), utf16("[windows]\r\n"),
       utf16("load=C:\\\u4e2d\U0001F600.exe\r\n"), utf16("run=C:\\k.exe\r\n"),
       "load=C:\\\u4e2d\U0001F600.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(WinIni(), c.mark + c.head + c.raw + c.tail);
    std::vector<AutostartEntry> lines = Only(AutostartEntry::Source::kIniFile);
    ASSERT_EQ(lines.size(), 2u);
    // Checks the decoded text first, so that a failed deletion below is not confused with a line
    // that was read wrongly.
    ASSERT_EQ(lines[0].line, c.line);
    EXPECT_EQ(DeleteAutostartEntry(store(), ini_, lines[0]), "");
    // The expected file is the written one without raw: the starting mark stays, and the line's
    // own end goes with it.
    EXPECT_EQ(Slurp(WinIni()), c.mark + c.head + c.tail);
  }
}

}  // namespace
}  // namespace vantorel
