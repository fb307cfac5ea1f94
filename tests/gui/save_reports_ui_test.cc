// "Save LOG..." on the Journal tab and "Save..." of the Changes list: each format written whole,
// read back by a CSV reader and an XML reader.
#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <fstream>

#include "gui/form_fixture.h"

namespace vantorel {
namespace {

// RFC 4180: fields split at commas outside quotes, "" a quote inside them, rows end with CR LF.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
      ++i;
    } else {
      field += c;
    }
  }
  EXPECT_FALSE(quoted);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// The text of every table cell, row by row; the page must be well-formed.
std::vector<std::vector<std::string>> ReadHtmlTable(const std::string& text) {
  QXmlStreamReader xml(QByteArray::fromStdString(text));
  std::vector<std::vector<std::string>> rows;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QStringLiteral("tr")) rows.emplace_back();
    if (xml.isStartElement() && (xml.name() == QStringLiteral("td"))) {
      rows.back().push_back(xml.readElementText().toStdString());
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return rows;
}

class SaveReportsTest : public FormTest {
 protected:
  std::string Saved(const std::string& name) {
    std::ifstream in(dir_.File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

const char kAdded[] = "[12/25/26 07:00:00] Added HKLM\\Software\\Run\\Evil=\"C:\\e vil.exe\",/q";
const char kNotice[] = "WIN.INI: -->load=<script>&";

TEST_F(SaveReportsTest, TheJournalInEachFormat) {
  {
    std::ofstream(program_dir_ + "/vantlog.log", std::ios::binary) << kAdded << "\r\n"
                                                                   << kNotice << "\r\n";
  }
  TForm1& form = Start();
  for (const char* name : {"r.csv", "r.html", "r.txt"}) {
    fakes_.dialogs.save_answers.push_back(dir_.File(name));
    form.Button24->click();
  }
  EXPECT_EQ(fakes_.dialogs.suggestions, std::vector<std::string>(3, "vantorel-journal.txt"));
  const auto csv = ReadCsv(Saved("r.csv"));
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv[0],
            (std::vector<std::string>{"\xEF\xBB\xBFstamp", "kind", "location", "name", "data"}));
  EXPECT_EQ(csv[1],
            (std::vector<std::string>{"12/25/26 07:00:00", "Added", "HKLM\\Software\\Run\\Evil",
                                      "Evil", "\"C:\\e vil.exe\",/q"}));
  EXPECT_EQ(csv[2], (std::vector<std::string>{"", kNotice, "", "", ""}));

  const auto html = ReadHtmlTable(Saved("r.html"));
  ASSERT_EQ(html.size(), 3u);  // the header row, then one per line
  EXPECT_EQ(html[1][4], "\"C:\\e vil.exe\",/q");
  EXPECT_EQ(html[2][1], kNotice);

  EXPECT_EQ(Saved("r.txt"), std::string(kAdded) + "\n" + kNotice + "\n");
  EXPECT_TRUE(fakes_.dialogs.errors.empty());
}

TEST_F(SaveReportsTest, TheChangesListAndACancelledDialog) {
  TForm1& form = Start();
  form.AppendChange(kAdded);
  fakes_.dialogs.save_answers.push_back(std::nullopt);
  form.Savelist1->trigger();
  fakes_.dialogs.save_answers.push_back(dir_.File("changes.csv"));
  form.Savelist1->trigger();
  EXPECT_EQ(fakes_.dialogs.suggestions.back(), "vantorel-changes.txt");
  const auto csv = ReadCsv(Saved("changes.csv"));
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv[1][3], "Evil");
  // A file that cannot be written is said, with the system's reason, and nothing is left behind.
  fakes_.dialogs.save_answers.push_back(dir_.File("no-such-folder/changes.txt"));
  form.Savelist1->trigger();
  ASSERT_EQ(fakes_.dialogs.errors.size(), 1u);
  const std::string said =
      "The report was not saved to " + dir_.File("no-such-folder/changes.txt") + ": ";
  EXPECT_EQ(fakes_.dialogs.errors[0].substr(0, said.size()), said);
  EXPECT_GT(fakes_.dialogs.errors[0].size(), said.size());
  EXPECT_FALSE(std::filesystem::exists(dir_.File("no-such-folder")));
}

}  // namespace
}  // namespace vantorel
