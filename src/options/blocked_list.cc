// Reading and appending the blocked program list file; see blocked_list.h.
#include "options/blocked_list.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "lang/message_texts.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"

namespace vantorel {

namespace {

// A record holds its text in Windows-1252, or, for a name without that form, in UTF-8 after the
// byte order mark (which older readers show as three odd letters but read all the same).
std::string Record(const std::string& name) {
  const std::string text = EncodeDataFile(name);
  std::string record(kBlockedRecordSize, '\0');
  record[0] = static_cast<char>(text.size());
  record.replace(1, text.size(), text);
  return record;
}

}  // namespace

std::vector<std::string> ReadBlockedRecords(const std::string& path) {
  std::vector<std::string> records;
  std::string content;
  int err = 0;
  if (!ReadWholeFile(path, &content, &err)) {
    // Also when another program deleted it after it was found: a missing list is an empty one.
    if (err == ENOENT) return records;
    throw EInOutError::FromErrno(err != 0 ? err : EIO, FileDoing::kReading, path);
  }
  for (size_t at = 0; at + kBlockedRecordSize <= content.size(); at += kBlockedRecordSize) {
    const size_t length = static_cast<unsigned char>(content[at]);
    records.push_back(DecodeDataFile(content.substr(at + 1, length)));
  }
  return records;
}

void LoadBlockedTable(const std::string& path, std::vector<std::string>& table) {
  std::vector<std::string> records = ReadBlockedRecords(path);
  if (records.empty()) return;
  table.resize(kBlockedEntries);
  const size_t count = std::min(records.size(), kBlockedEntries);
  for (size_t i = 0; i < count; ++i) table[i] = std::move(records[i]);
}

void AppendBlockedName(const std::string& path, const std::string& name) {
  if (name.find_first_not_of(' ') == std::string::npos) {
    throw WindowTextError(WindowText::kBlockedNameEmpty, {});
  }
  if (const size_t size = EncodeDataFile(name).size(); size > kBlockedNameMax) {
    throw WindowTextError(WindowText::kBlockedNameTooLong, {std::to_string(size)});
  }
  // A trailing part shorter than a record goes, so that the new record starts on a record
  // boundary; the whole file is then written anew and renamed over the old one, so that a write
  // cut short can never leave a torn record behind.
  UpdateFileWhole(path, [&name](const std::string* current) {
    std::string content = current != nullptr ? *current : std::string();
    content.resize(content.size() / kBlockedRecordSize * kBlockedRecordSize);
    if (content.empty()) content = Record(kBlockedHeader);
    content += Record(name);
    return content;
  });
}

}  // namespace vantorel
