// Reports saved as a file a user can keep, mail or open elsewhere: the lines of the Changes list or
// the journal as plain text, as CSV with one column per part of an entry, or as one self-contained
// HTML page. Every format is UTF-8; each line is kept whole.
#pragma once

#include <string>
#include <vector>

#include "lang/message_texts.h"

namespace vantorel {

// The parts of one report line. A line that is no registry entry (a notice, an INI line) keeps
// its text in `kind`, after its stamp.
struct ReportParts {
  std::string stamp;     // "12/25/26 07:00:00", without its brackets; empty for a line without one
  std::string kind;      // "Added", "Deleted", "Value Changed", ... or the whole notice
  std::string location;  // "HKLM\Software\...\Run\Name": the value's or key's full name
  std::string name;      // its last part: the value's or subkey's name
  std::string data;      // what follows the first "=" after the location
};

// Splits a line as the entries write it: "[stamp] " + kind text + location + "=" + data. The kind
// texts are the ones in force (a language file may have replaced them).
ReportParts SplitReport(const std::string& line, const KindTexts& kinds);

enum class ReportFormat { kText, kCsv, kHtml };

// The format a file name asks for: ".csv" gives CSV, ".htm" and ".html" HTML, anything else text.
ReportFormat FormatOfFileName(const std::string& file_name);

// The column headings of a web page, in the language of the windows.
struct ReportHeadings {
  std::string stamp = "Time";
  std::string kind = "Kind";
  std::string location = "Location";
  std::string name = "Name";
  std::string data = "Data";
};

// The whole file. Text: one line each, LF-ended. CSV: a header row (stamp, kind, location, name,
// data: names for programs, the same in every language) and one row per line, quoted as RFC 4180
// asks. HTML: a page titled `title` with `headings` over one table row per line, every character
// escaped, no outside resource.
std::string ExportReports(const std::vector<std::string>& lines, const KindTexts& kinds,
                          ReportFormat format, const std::string& title,
                          const ReportHeadings& headings = {});

}  // namespace vantorel
