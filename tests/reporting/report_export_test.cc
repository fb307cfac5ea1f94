// Saved reports: each entry split into its parts, and each format whole and escaped.
#include "reporting/report_export.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// The name is what follows the last backslash of the location, and the data begins after the first
// "=", or after " : " in a changed value, where later "=" signs belong to the data. The note about
// not running moves from the end of the line to the kind. A line that names no registry place goes
// whole into the kind, with the other parts left empty.
TEST(ReportExportTest, EveryEntryKindSplitsIntoItsParts) {
  const KindTexts kinds;
  const struct {
    std::string line;
    ReportParts parts;
  } cases[] = {
      {"[12/25/26 07:00:00] Added HKLM\\Software\\Run\\Evil=C:\\evil.exe",
       {"12/25/26 07:00:00", "Added", "HKLM\\Software\\Run\\Evil", "Evil", "C:\\evil.exe"}},
      {"[12/25/26 07:00:00] Added HKCU\\Software\\Run\\Sub BLOCKED!",
       {"12/25/26 07:00:00", "Added", "HKCU\\Software\\Run\\Sub BLOCKED!", "Sub BLOCKED!", ""}},
      {"[12/25/26 07:00:00] Deleted HU\\.Default\\Run\\Old",
       {"12/25/26 07:00:00", "Deleted", "HU\\.Default\\Run\\Old", "Old", ""}},
      {"[12/25/26 07:00:00] Deleted HKLM\\Run\\Old (while Vantorel was not running)",
       {"12/25/26 07:00:00", "Deleted (while Vantorel was not running)", "HKLM\\Run\\Old", "Old",
        ""}},
      {"[12/25/26 07:00:00] Added HKLM\\Run\\New=C:\\n.exe (while Vantorel was not running)",
       {"12/25/26 07:00:00", "Added (while Vantorel was not running)", "HKLM\\Run\\New", "New",
        "C:\\n.exe"}},
      {"[12/25/26 07:00:00]  Value Changed HKLM\\Run\\Shell : a=b=> c",
       {"12/25/26 07:00:00", "Value Changed", "HKLM\\Run\\Shell", "Shell", "a=b=> c"}},
      {"[12/25/26 07:00:00] HKLM\\Run\\Old=>New=C:\\x.exe",
       {"12/25/26 07:00:00", "", "HKLM\\Run\\Old", "Old", "=>New=C:\\x.exe"}},
      {"[12/25/26 07:00:00] Incorrect value found - FIXED! HKLM\\Run\\M=C:\\missing.exe",
       {"12/25/26 07:00:00", "Incorrect value found - FIXED!", "HKLM\\Run\\M", "M",
        "C:\\missing.exe"}},
      {"[12/25/26 07:00:00] NOT BLOCKED, will try again: HKLM\\Run\\X (locked)",
       {"12/25/26 07:00:00", "NOT BLOCKED, will try again:", "HKLM\\Run\\X (locked)", "X (locked)",
        ""}},
      {"WIN.INI: -->load=C:\\evil.exe", {"", "WIN.INI: -->load=C:\\evil.exe", "", "", ""}},
      {"Win.ini changed", {"", "Win.ini changed", "", "", ""}},
  };
  for (const auto& c : cases) {
    // The parts are compared one by one, so that a failure names the wrong part along with its
    // line.
    const ReportParts p = SplitReport(c.line, kinds);
    EXPECT_EQ(p.stamp, c.parts.stamp) << c.line;
    EXPECT_EQ(p.kind, c.parts.kind) << c.line;
    EXPECT_EQ(p.location, c.parts.location) << c.line;
    EXPECT_EQ(p.name, c.parts.name) << c.line;
    EXPECT_EQ(p.data, c.parts.data) << c.line;
  }
  KindTexts german;
  // The kind text ends in a blank that separates it from the location; the kind that comes back is
  // without it.
  german.added = "Hinzugef\xc3\xbcgt ";  // a language file's kind text
  EXPECT_EQ(SplitReport("[s] Hinzugef\xc3\xbcgt HKLM\\Run\\A=1", german).kind, "Hinzugef\xc3\xbcgt");
}

TEST(ReportExportTest, FormatsFollowTheFileName) {
  // The case of the extension does not matter, and a name without a known one falls back to text.
  // In the last check the ".csv" belongs to a folder, so it has no say.
  EXPECT_EQ(FormatOfFileName("/tmp/r.csv"), ReportFormat::kCsv);
  EXPECT_EQ(FormatOfFileName("R.CSV"), ReportFormat::kCsv);
  EXPECT_EQ(FormatOfFileName("r.html"), ReportFormat::kHtml);
  EXPECT_EQ(FormatOfFileName("r.htm"), ReportFormat::kHtml);
  EXPECT_EQ(FormatOfFileName("r.txt"), ReportFormat::kText);
  EXPECT_EQ(FormatOfFileName("/a.csv/report"), ReportFormat::kText);
}

TEST(ReportExportTest, CsvQuotesWhatWouldBreakAField) {
  // The data "q",x holds quotes and a comma, so the field is enclosed in quotes and its own quotes
  // are doubled. The line without a stamp still fills five columns, with its text under kind.
  const std::string csv = ExportReports({"[s] Added HKLM\\Run\\A=\"q\",x", "plain"}, KindTexts{},
                                        ReportFormat::kCsv, "t");
  // The file starts with the UTF-8 byte order mark, by which spreadsheet programs recognise the
  // encoding.
  EXPECT_EQ(csv,
            "\xEF\xBB\xBFstamp,kind,location,name,data\r\n"
            "s,Added,HKLM\\Run\\A,A,\"\"\"q\"\",x\"\r\n"
            ",plain,,,\r\n");
}

TEST(ReportExportTest, HtmlEscapesEveryMarkupCharacterAndIsUtf8) {
  // The name is a tag and the data would close its own cell; the two bytes of the accented letter
  // must come through unchanged.
  const std::string html = ExportReports({"[s] Added HKLM\\Run\\<b>=</td>&\"'\xc3\xa9"}, KindTexts{},
                                         ReportFormat::kHtml, "Changes <x>");
  EXPECT_NE(html.find("<title>Changes &lt;x&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("<td>&lt;b&gt;</td><td>&lt;/td&gt;&amp;&quot;&#39;\xc3\xa9</td>"),
            std::string::npos)
      << html;
  // The page has no such tag of its own, so a match could only come from the report.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // A notice is one cell across the columns after its stamp, so that it cannot widen one of them.
  EXPECT_NE(
      ExportReports({"[s] WIN.INI: -->load=x"}, KindTexts{}, ReportFormat::kHtml, "t")
          .find("<tr><td>s</td><td class=\"note\" colspan=\"4\">WIN.INI: --&gt;load=x</td></tr>"),
      std::string::npos);
}

TEST(ReportExportTest, TextKeepsEachLineWhole) {
  // An empty report keeps its line, and lines end in a bare LF, unlike the CR LF of the CSV. The
  // stray byte E9 becomes the replacement character here; the event JSON reads such a byte as
  // Windows-1252 instead.
  EXPECT_EQ(ExportReports({"a=b", "", "\xc3\xa9", "bad \xe9"}, KindTexts{}, ReportFormat::kText, "t"),
            "a=b\n\n\xc3\xa9\nbad \xef\xbf\xbd\n");  // malformed bytes: U+FFFD
}

}  // namespace
}  // namespace vantorel
