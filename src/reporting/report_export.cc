// Saved reports; see report_export.h.
#include "reporting/report_export.h"

#include <array>
#include <string_view>

#include "platform/unicode.h"
#include "reporting/entries.h"

namespace vantorel {
namespace {

// A line as UTF-8: the program's text is UTF-8 already; malformed bytes (from a name that was
// never text) become U+FFFD, so a saved file is always valid UTF-8.
std::string AsUtf8(std::string_view text) { return ValidUtf8(text); }

bool StartsWith(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

constexpr std::array<std::string_view, 5> kRootPrefixes = {"HKLM\\", "HKCU\\", "HU\\", "HKCC\\",
                                                           "HKCR\\"};

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

ReportParts SplitReport(const std::string& line, const KindTexts& kinds) {
  ReportParts parts;
  std::string_view rest = line;
  if (StartsWith(rest, "[")) {
    const size_t close = rest.find("] ");
    if (close != std::string_view::npos) {
      parts.stamp = AsUtf8(rest.substr(1, close - 1));
      rest.remove_prefix(close + 2);
    }
  }
  rest = Trimmed(rest);
  std::string_view kind;
  for (const std::string* text : {&kinds.added, &kinds.deleted, &kinds.value_changed,
                                  &kinds.incorrect_value, &kinds.rename}) {
    // The longest kind text that starts the line: "Value Changed" is no "Value" of another.
    if (StartsWith(rest, *text) && text->size() > kind.size()) kind = *text;
  }
  std::string_view after_kind = rest.substr(kind.size());
  after_kind = Trimmed(after_kind);
  // A registry entry names its place from a root on; anything else is a notice.
  size_t at = std::string_view::npos;
  for (std::string_view prefix : kRootPrefixes) {
    const size_t found = after_kind.find(prefix);
    if (found != std::string_view::npos && (found == 0 || after_kind[found - 1] == ' ')) {
      at = std::min(at, found);
    }
  }
  if (at == std::string_view::npos) {
    parts.kind = AsUtf8(Trimmed(rest));
    return parts;
  }
  std::string kind_text(Trimmed(kind));
  const std::string_view between = Trimmed(after_kind.substr(0, at));
  if (!between.empty()) kind_text += (kind_text.empty() ? "" : " ") + std::string(between);
  std::string_view place = after_kind.substr(at);
  // A change the start-up found says so at its end: that belongs to its kind, not to its place or
  // data.
  const std::string_view while_closed = kWhileClosedNote;
  if (place.size() > while_closed.size() && place.ends_with(while_closed)) {
    place.remove_suffix(while_closed.size());
    kind_text += while_closed;
  }
  parts.kind = AsUtf8(kind_text);
  // A change names its value, then " : " and the old and new data; a rename "old=>new=data"; an
  // addition "name=data".
  const size_t colon = place.find(" : ");
  const size_t equals = place.find('=');
  if (colon != std::string_view::npos && colon < equals) {
    parts.data = AsUtf8(place.substr(colon + 3));
    place = place.substr(0, colon);
  } else if (equals != std::string_view::npos) {
    const bool rename = equals + 1 < place.size() && place[equals + 1] == '>';
    parts.data = AsUtf8(place.substr(rename ? equals : equals + 1));
    place = place.substr(0, equals);
  }
  parts.location = AsUtf8(Trimmed(place));
  const size_t slash = parts.location.rfind('\\');
  parts.name = slash == std::string::npos ? "" : parts.location.substr(slash + 1);
  return parts;
}

ReportFormat FormatOfFileName(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || file_name.find_first_of("/\\", dot) != std::string::npos) {
    return ReportFormat::kText;
  }
  const std::string extension = UpperName(file_name.substr(dot));
  if (extension == ".CSV") return ReportFormat::kCsv;
  if (extension == ".HTM" || extension == ".HTML") return ReportFormat::kHtml;
  return ReportFormat::kText;
}

std::string ExportReports(const std::vector<std::string>& lines, const KindTexts& kinds,
                          ReportFormat format, const std::string& title,
                          const ReportHeadings& headings) {
  std::string out;
  switch (format) {
    case ReportFormat::kText:
      for (const std::string& line : lines) out += AsUtf8(line) + "\n";
      break;
    case ReportFormat::kCsv:
      // The byte order mark makes spreadsheet programs read the file as UTF-8.
      out = "\xEF\xBB\xBFstamp,kind,location,name,data\r\n";
      for (const std::string& line : lines) {
        const ReportParts p = SplitReport(line, kinds);
        out += CsvField(p.stamp) + "," + CsvField(p.kind) + "," + CsvField(p.location) + "," +
               CsvField(p.name) + "," + CsvField(p.data) + "\r\n";
      }
      break;
    case ReportFormat::kHtml: {
      const std::string shown = Html(AsUtf8(title));
      out =
          "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta "
          "charset=\"utf-8\"/><title>" +
          shown +
          "</title>\n<style>body{font-family:sans-serif}table{border-collapse:collapse}"
          "td,th{border:1px solid #999;padding:2px 6px;text-align:left;vertical-align:top;"
          "white-space:pre-wrap;overflow-wrap:anywhere}td:nth-child(1),td:nth-child(4){white-"
          "space:nowrap}td:nth-child(2){overflow-wrap:normal}td.note{overflow-wrap:anywhere}"
          "th{background:#ddd}</style></head>\n"
          "<body><h1>" +
          shown + "</h1>\n<table>\n<tr>";
      for (const std::string* heading :
           {&headings.stamp, &headings.kind, &headings.location, &headings.name, &headings.data}) {
        out += "<th>" + Html(AsUtf8(*heading)) + "</th>";
      }
      out += "</tr>\n";
      for (const std::string& line : lines) {
        const ReportParts p = SplitReport(line, kinds);
        if (p.location.empty()) {
          // A notice: its text across the columns after the stamp, wrapped at the page's edge.
          out += "<tr><td>" + Html(p.stamp) + "</td><td class=\"note\" colspan=\"4\">" +
                 Html(p.kind) + "</td></tr>\n";
          continue;
        }
        out += "<tr><td>" + Html(p.stamp) + "</td><td>" + Html(p.kind) + "</td><td>" +
               Html(p.location) + "</td><td>" + Html(p.name) + "</td><td>" + Html(p.data) +
               "</td></tr>\n";
      }
      out += "</table>\n</body></html>\n";
      break;
    }
  }
  return out;
}

}  // namespace vantorel
