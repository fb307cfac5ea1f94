// Reading and writing .reg files; see reg_file.h.
#include "regfile/reg_file.h"

#include <cstdio>

#include "platform/unicode.h"
#include "regfile/key_name.h"
#include "regfile/value_data.h"

namespace vantorel::regfile {

namespace {

constexpr std::string_view kUnicodeHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRegedit4Header = "REGEDIT4";
constexpr std::string_view kUtf16Bom = kUtf16LeBom;
// Hex data lines are broken once they pass this column, so that none is longer than 80.
constexpr size_t kWrapColumn = 76;

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<uint32_t> ParseHex32(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

// Sets *why to `fault` with its parts, and its English reason.
void Fault(RegFileError* why, RegFileFault fault, std::vector<std::string> parts = {}) {
  const std::string_view text = RegFileFaultText(fault);
  std::string reason;
  for (size_t i = 0; i < text.size(); ++i) {
    // "%1" to "%9"; anything else (and a place without a part) stands as written.
    const size_t n = i + 1 < text.size() && text[i] == '%'
                         ? static_cast<size_t>(static_cast<unsigned char>(text[i + 1]) - '1')
                         : parts.size();
    if (n < parts.size()) {
      reason += parts[n];
      ++i;
    } else {
      reason += text[i];
    }
  }
  why->reason = std::move(reason);
  why->fault = fault;
  why->parts = std::move(parts);
}

// A quoted string at the start of `text` with the escapes \\ and \". Returns the characters used,
// or nothing with *why set.
std::optional<size_t> ReadQuoted(std::string_view text, std::string* out, RegFileError* why) {
  out->clear();
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return i + 1;
    if (c == '\\') {
      if (i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
        *out += text[++i];
        continue;
      }
      Fault(why, RegFileFault::kBadBackslash);
      return std::nullopt;
    }
    *out += c;
  }
  Fault(why, RegFileFault::kNoClosingQuote);
  return std::nullopt;
}

// Comma-separated bytes of one or two hex digits ("01,ff,3a"); one trailing comma is allowed.
std::optional<std::string> ParseHexBytes(std::string_view text, RegFileError* why) {
  std::string bytes;
  text = TrimBlanks(text);
  if (text.empty()) return bytes;
  for (;;) {
    const size_t comma = text.find(',');
    const std::string_view token = TrimBlanks(text.substr(0, comma));
    const bool last = comma == std::string_view::npos;
    if (token.empty() && last && !bytes.empty()) return bytes;
    const std::optional<uint32_t> byte = token.size() <= 2 ? ParseHex32(token) : std::nullopt;
    if (!byte) {
      Fault(why, RegFileFault::kNotAHexByte, {std::string(token)});
      return std::nullopt;
    }
    bytes += static_cast<char>(*byte);
    if (last) return bytes;
    text.remove_prefix(comma + 1);
  }
}

bool IsStringType(uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Blank lines and lines starting with ';' or '#' carry nothing, also inside a continued value.
bool IsBlankOrComment(std::string_view trimmed_line) {
  return trimmed_line.empty() || trimmed_line.front() == ';' || trimmed_line.front() == '#';
}

// Data that is not a quoted string ends where a ';' comment starts.
std::string_view StripComment(std::string_view text) {
  return TrimBlanks(text.substr(0, text.find(';')));
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// Reads the lines after the header. A line it cannot read is left out and listed with the reason;
// the lines around it are read as if it were not there, except that values below an unreadable or
// deleted key are left out too, so that no value lands in a key the file did not mean.
class Parser {
 public:
  Parser(std::vector<std::string> lines, bool unicode_hex)
      : lines_(std::move(lines)), unicode_hex_(unicode_hex) {}

  RegFileContents Run() {
    for (index_ = 1; index_ < lines_.size(); ++index_) {
      const std::string_view line = TrimControl(lines_[index_]);
      const int number = static_cast<int>(index_) + 1;
      if (IsBlankOrComment(line)) continue;
      RegFileError why;
      Fault(&why, RegFileFault::kNeitherKeyNorValue);
      bool ok = false;
      if (line.front() == '[') {
        ok = KeyLine(line, number, &why);
      } else if (line.front() == '"' || line.front() == '@') {
        ok = ValueLine(line, number, &why);
      }
      if (!ok) {
        why.line = number;
        contents_.skipped.push_back(std::move(why));
      }
    }
    return std::move(contents_);
  }

 private:
  enum class Section { kNone, kKey, kDeletedKey, kBrokenKey };

  bool KeyLine(std::string_view line, int number, RegFileError* why) {
    section_ = Section::kBrokenKey;
    section_line_ = number;
    if (line.back() != ']') {
      Fault(why, RegFileFault::kNoClosingBracket);
      return false;
    }
    std::string_view inner = line.substr(1, line.size() - 2);
    RegFileOp op;
    op.line = number;
    op.kind = RegFileOp::kCreateKey;
    if (!inner.empty() && inner.front() == '-') {
      op.kind = RegFileOp::kDeleteKey;
      inner.remove_prefix(1);
    }
    if (!inner.empty() && (inner.front() == ' ' || inner.front() == '\t')) {
      Fault(why, RegFileFault::kKeyNameBlank);
      return false;
    }
    // "[HKEY_CURRENT_USER\Software\X\\]" names the key X.
    while (!inner.empty() && inner.back() == '\\') inner.remove_suffix(1);
    const std::optional<KeyName> key = ParseKeyName(inner);
    if (!key) {
      const std::string_view root = inner.substr(0, inner.find('\\'));
      if (ParseRootName(root)) {
        Fault(why, RegFileFault::kInvalidKeyName, {std::string(inner)});
      } else {
        Fault(why, RegFileFault::kUnknownRoot, {std::string(root)});
      }
      return false;
    }
    if (op.kind == RegFileOp::kDeleteKey && key->path.empty()) {
      Fault(why, RegFileFault::kRootDeleted);
      return false;
    }
    op.root = key->root;
    op.path = key->path;
    section_ = op.kind == RegFileOp::kCreateKey ? Section::kKey : Section::kDeletedKey;
    contents_.ops.push_back(std::move(op));
    return true;
  }

  bool ValueLine(std::string_view line, int number, RegFileError* why) {
    RegFileOp op;
    op.line = number;
    op.kind = RegFileOp::kSetValue;
    size_t used = 1;
    if (line.front() == '"') {
      const std::optional<size_t> quoted = ReadQuoted(line, &op.name, why);
      if (!quoted) return false;
      used = *quoted;
    }
    std::string_view rest = TrimBlanks(line.substr(used));
    if (rest.empty() || rest.front() != '=') {
      Fault(why, RegFileFault::kNoEquals);
      return false;
    }
    rest = TrimBlanks(rest.substr(1));
    // Hex data is read first, whatever else is wrong, so that its continuation lines go with it.
    if (StartsWithNoCase(rest, "hex")) {
      if (!HexValue(rest.substr(3), &op, why)) return false;
    } else if (!OtherData(rest, &op, why)) {
      return false;
    }
    if (section_ != Section::kKey) {
      switch (section_) {
        case Section::kNone:
          Fault(why, RegFileFault::kValueBeforeKey);
          break;
        case Section::kDeletedKey:
          Fault(why, RegFileFault::kValueUnderDeletedKey);
          break;
        default:
          Fault(why, RegFileFault::kKeyLineUnread, {std::to_string(section_line_)});
          break;
      }
      return false;
    }
    if (Utf16Length(op.name) > kMaxValueNameLength) {
      Fault(why, RegFileFault::kValueNameTooLong, {std::to_string(kMaxValueNameLength)});
      return false;
    }
    contents_.ops.push_back(std::move(op));
    return true;
  }

  // A quoted string, dword:, or - to delete, each optionally followed by a ';' comment.
  static bool OtherData(std::string_view rest, RegFileOp* op, RegFileError* why) {
    if (!rest.empty() && rest.front() == '"') {
      std::string text;
      const std::optional<size_t> quoted = ReadQuoted(rest, &text, why);
      if (!quoted) return false;
      const std::string_view after = TrimBlanks(rest.substr(*quoted));
      if (!after.empty() && after.front() != ';') {
        Fault(why, RegFileFault::kTextAfterQuote);
        return false;
      }
      op->type = kRegSz;
      op->data = StringData(text);
      return true;
    }
    const std::string_view data = StripComment(rest);
    if (data == "-") {
      op->kind = RegFileOp::kDeleteValue;
      return true;
    }
    if (StartsWithNoCase(data, "dword:")) {
      const std::optional<uint32_t> value = ParseHex32(TrimBlanks(data.substr(6)));
      if (!value) {
        Fault(why, RegFileFault::kBadDword);
        return false;
      }
      op->type = kRegDword;
      op->data = LittleEndian(*value, 4);
      return true;
    }
    Fault(why, RegFileFault::kBadData);
    return false;
  }

  // `rest` follows "hex": ":bytes" or "(type):bytes". A line of bytes ending in ",\" continues on
  // the next line that is not blank or a comment; at the end of the file the data simply ends.
  bool HexValue(std::string_view rest, RegFileOp* op, RegFileError* why) {
    // The first thing wrong; the continuation is followed all the same.
    RegFileError bad;
    op->type = kRegBinary;
    const size_t colon = rest.find(':');
    std::string_view data;
    if (colon == std::string_view::npos) {
      Fault(&bad, RegFileFault::kNoColonAfterHex);
    } else {
      data = rest.substr(colon + 1);
      const std::string_view head = rest.substr(0, colon);
      if (!head.empty()) {
        const std::optional<uint32_t> type =
            head.size() > 2 && head.front() == '(' && head.back() == ')'
                ? ParseHex32(head.substr(1, head.size() - 2))
                : std::nullopt;
        if (type) {
          op->type = *type;
        } else {
          Fault(&bad,
                head.front() == '(' ? RegFileFault::kBadHexType : RegFileFault::kNoColonAfterHex);
        }
      }
    }
    std::string joined;
    std::string_view piece = StripComment(data);
    for (bool first = true; !piece.empty() && piece.back() == '\\'; first = false) {
      piece = TrimBlanks(piece.substr(0, piece.size() - 1));
      // The bytes may also start on the continuation line ("hex(2):\"), as the registry
      // editor takes it; a lone backslash further down still breaks the value.
      const bool after_comma = piece.empty() ? first : piece.back() == ',';
      if (!after_comma && bad.fault == RegFileFault::kNone) {
        Fault(&bad, RegFileFault::kBackslashNotAfterComma);
      }
      joined += piece;
      size_t next = index_ + 1;
      while (next < lines_.size() && IsBlankOrComment(TrimControl(lines_[next]))) ++next;
      if (next == lines_.size()) {
        piece = {};
        break;
      }
      const std::string_view more = TrimControl(lines_[next]);
      if (more.front() == '[' || more.front() == '"' || more.front() == '@') {
        if (bad.fault == RegFileFault::kNone) {
          Fault(&bad, RegFileFault::kHexCutByEntry, {std::to_string(next + 1)});
        }
        piece = {};
        break;
      }
      index_ = next;
      piece = StripComment(more);
    }
    joined += piece;
    if (bad.fault != RegFileFault::kNone) {
      *why = std::move(bad);
      return false;
    }
    std::optional<std::string> bytes = ParseHexBytes(joined, why);
    if (!bytes) return false;
    // A version 5 file's hex is the registry's own bytes (UTF-16 for strings, or whatever a
    // writer put there); a REGEDIT4 file holds string data in the ANSI code page, one byte per
    // character.
    if (IsStringType(op->type) && !unicode_hex_) *bytes = Utf8ToUtf16Le(Cp1252ToUtf8(*bytes));
    op->data = std::move(*bytes);
    return true;
  }

  std::vector<std::string> lines_;
  bool unicode_hex_;
  size_t index_ = 0;
  Section section_ = Section::kNone;
  int section_line_ = 0;  // the line of the last [key] line
  RegFileContents contents_;
};

std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A REG_SZ can be written as a quoted string only when the import gives back the same bytes: one
// NUL unit at the end and none before, no line break, and in a REGEDIT4 file only characters of
// the code page.
bool QuotableString(const RegValue& value, RegFileFormat format) {
  if (value.type != kRegSz) return false;
  const std::string text = DataText(value.data);
  return StringData(text) == value.data && text.find_first_of("\r\n") == std::string::npos &&
         (format == RegFileFormat::kUnicode || Utf8ToCp1252(text));
}

// The hex bytes of string data: the registry's own UTF-16 in a version 5 file, the code page's
// bytes in a REGEDIT4 file (where the text has no code page form, its UTF-16 all the same).
std::string StringHexBytes(const RegValue& value, RegFileFormat format) {
  if (format == RegFileFormat::kUnicode || value.data.size() % 2 != 0) return value.data;
  const std::optional<std::string> cp1252 = Utf8ToCp1252(Utf16LeToUtf8(value.data));
  return cp1252 ? *cp1252 : value.data;
}

void AppendValue(const RegValue& value, RegFileFormat format, std::string* out) {
  std::string line = value.name.empty() ? "@=" : "\"" + Escape(value.name) + "\"=";
  if (QuotableString(value, format)) {
    line += "\"" + Escape(DataText(value.data)) + "\"";
  } else if (value.type == kRegDword && value.data.size() == 4) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[i]);
    char text[20];
    std::snprintf(text, sizeof text, "dword:%08x", number);
    line += text;
  } else {
    char prefix[24];
    if (value.type == kRegBinary) {
      std::snprintf(prefix, sizeof prefix, "hex:");
    } else {
      std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    }
    line += prefix;
    const std::string bytes = IsStringType(value.type) ? StringHexBytes(value, format) : value.data;
    static const char kDigits[] = "0123456789abcdef";
    size_t column = line.size();
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(bytes[i]);
      line += kDigits[byte >> 4];
      line += kDigits[byte & 15];
      column += 2;
      if (i + 1 == bytes.size()) break;
      line += ',';
      ++column;
      if (column > kWrapColumn) {
        line += "\\\r\n  ";
        column = 2;
      }
    }
  }
  *out += line;
  *out += "\r\n";
}

}  // namespace

const char* RegFileFaultText(RegFileFault fault) {
  switch (fault) {
    case RegFileFault::kNone:
      break;
    case RegFileFault::kHeader:
      return "the first line must be \"%1\" or \"%2\"";
    case RegFileFault::kHeaderUtf16:
      return "the first line must be \"%1\" or \"%2\"; this looks like UTF-16 without its byte "
             "order mark";
    case RegFileFault::kHeaderShown:
      return "the first line must be \"%1\" or \"%2\", not \"%3\"";
    case RegFileFault::kCutUtf16:
      return "the file ends in the middle of a UTF-16 character";
    case RegFileFault::kNeitherKeyNorValue:
      return "this is neither a [key] line nor a value line";
    case RegFileFault::kBadBackslash:
      return "a backslash in a quoted string must be doubled (\\\\) or escape a quote (\\\")";
    case RegFileFault::kNoClosingQuote:
      return "the closing quote is missing";
    case RegFileFault::kNotAHexByte:
      return "'%1' is not a byte in hex";
    case RegFileFault::kNoClosingBracket:
      return "the closing ] of the key name is missing";
    case RegFileFault::kKeyNameBlank:
      return "the key name starts with a blank";
    case RegFileFault::kInvalidKeyName:
      return "invalid key name '%1'";
    case RegFileFault::kUnknownRoot:
      return "unknown root key '%1'";
    case RegFileFault::kRootDeleted:
      return "a root key cannot be deleted";
    case RegFileFault::kNoEquals:
      return "'=' must follow the value name";
    case RegFileFault::kValueBeforeKey:
      return "a value comes before any [key] line";
    case RegFileFault::kValueUnderDeletedKey:
      return "a value stands under a key that the file deletes";
    case RegFileFault::kKeyLineUnread:
      return "the value's key line %1 could not be read";
    case RegFileFault::kValueNameTooLong:
      return "the value name is longer than %1 characters";
    case RegFileFault::kTextAfterQuote:
      return "unexpected text after the closing quote";
    case RegFileFault::kBadDword:
      return "dword: must be followed by one to 8 hex digits";
    case RegFileFault::kBadData:
      return "the data must be a quoted string, dword:, hex: or hex(type):, or - to delete";
    case RegFileFault::kNoColonAfterHex:
      return "':' must follow hex or hex(type)";
    case RegFileFault::kBadHexType:
      return "hex( must hold a type number of up to 8 hex digits and a closing )";
    case RegFileFault::kBackslashNotAfterComma:
      return "a continuation backslash must follow a comma";
    case RegFileFault::kHexCutByEntry:
      return "the hex data goes on with a backslash, but line %1 starts a new entry";
  }
  return "";
}

std::optional<RegFileContents> ReadRegFile(std::string_view bytes, RegFileError* error) {
  std::string text;
  bool cut_character = false;
  if (bytes.substr(0, kUtf16Bom.size()) == kUtf16Bom) {
    bytes.remove_prefix(kUtf16Bom.size());
    cut_character = bytes.size() % 2 != 0;
    text = Utf16LeToUtf8(bytes.substr(0, bytes.size() & ~size_t{1}));
  } else if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    text = ValidUtf8(bytes.substr(kUtf8Bom.size()));
  } else {
    // Without a byte order mark a file is read in the ANSI code page, as the registry editor
    // reads a REGEDIT4 file.
    text = Cp1252ToUtf8(bytes);
  }
  std::vector<std::string> lines = SplitLines(text);
  const std::string_view header = TrimControl(lines.front());
  if (header != kUnicodeHeader && header != kRegedit4Header) {
    error->line = 1;
    std::vector<std::string> parts = {std::string(kUnicodeHeader), std::string(kRegedit4Header)};
    if (header.find('\0') != std::string_view::npos) {
      Fault(error, RegFileFault::kHeaderUtf16, std::move(parts));
    } else if (!header.empty()) {
      // Quoted for people: control characters (a file with other line ends) become '?'.
      std::string shown(header.substr(0, 60));
      for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 32) c = '?';
      }
      parts.push_back(std::move(shown));
      Fault(error, RegFileFault::kHeaderShown, std::move(parts));
    } else {
      Fault(error, RegFileFault::kHeader, std::move(parts));
    }
    return std::nullopt;
  }
  // The last line of a UTF-16 file cut in the middle of a character is not trusted.
  const int last = static_cast<int>(lines.size());
  if (cut_character && last > 1) lines.back().clear();
  RegFileContents contents = Parser(std::move(lines), header == kUnicodeHeader).Run();
  if (cut_character) {
    RegFileError cut;
    cut.line = last;
    Fault(&cut, RegFileFault::kCutUtf16);
    contents.skipped.push_back(std::move(cut));
  }
  return contents;
}

std::optional<std::vector<RegFileOp>> ParseRegFile(std::string_view bytes, RegFileError* error) {
  std::optional<RegFileContents> contents = ReadRegFile(bytes, error);
  if (!contents) return std::nullopt;
  if (!contents->skipped.empty()) {
    *error = contents->skipped.front();
    return std::nullopt;
  }
  return std::move(contents->ops);
}

std::optional<BrokenName> FirstNameWithLineBreak(const std::vector<RegFileKey>& keys) {
  const auto breaks = [](const std::string& name) {
    return name.find_first_of("\r\n") != std::string::npos;
  };
  const auto shown = [](std::string name) {
    for (char& c : name) {
      if (c == '\r' || c == '\n') c = '?';
    }
    return name;
  };
  for (const RegFileKey& key : keys) {
    const std::string key_name = FullKeyName(key.root, key.path);
    if (breaks(key.path)) return BrokenName{shown(key_name), std::nullopt};
    for (const RegValue& value : key.values) {
      if (breaks(value.name)) return BrokenName{key_name, shown(value.name)};
    }
  }
  return std::nullopt;
}

std::optional<std::string> NameWithLineBreak(const std::vector<RegFileKey>& keys) {
  const std::optional<BrokenName> name = FirstNameWithLineBreak(keys);
  if (!name) return std::nullopt;
  if (!name->value) return "the key " + name->key;
  return "the value \"" + *name->value + "\" of " + name->key;
}

std::optional<std::string> OutsideRegedit4(const std::vector<RegFileKey>& keys) {
  const auto fits = [](std::string_view text) { return Utf8ToCp1252(text).has_value(); };
  for (const RegFileKey& key : keys) {
    const std::string key_name = FullKeyName(key.root, key.path);
    if (!fits(key_name)) return "the key " + key_name;
    for (const RegValue& value : key.values) {
      if (!fits(value.name)) return "the value \"" + value.name + "\" of " + key_name;
      // String data that is no UTF-16 (an odd length) has no code page form either.
      if (IsStringType(value.type) &&
          (value.data.size() % 2 != 0 || !fits(Utf16LeToUtf8(value.data)))) {
        return "the data of " +
               (value.name.empty() ? std::string("(Default)") : "\"" + value.name + "\"") + " in " +
               key_name;
      }
    }
  }
  return std::nullopt;
}

std::string WriteRegFile(const std::vector<RegFileKey>& keys, RegFileFormat format) {
  std::string text(format == RegFileFormat::kUnicode ? kUnicodeHeader : kRegedit4Header);
  text += "\r\n\r\n";
  for (const RegFileKey& key : keys) {
    text += "[" + FullKeyName(key.root, key.path) + "]\r\n";
    for (const RegValue& value : key.values) AppendValue(value, format, &text);
    text += "\r\n";
  }
  if (format == RegFileFormat::kRegedit4) {
    // Names that the code page cannot hold (see OutsideRegedit4) keep their UTF-8, marked, so that
    // at least this reader reads them back.
    const std::optional<std::string> cp1252 = Utf8ToCp1252(text);
    return cp1252 ? *cp1252 : std::string(kUtf8Bom) + text;
  }
  return std::string(kUtf16Bom) + Utf8ToUtf16Le(text);
}

}  // namespace vantorel::regfile
