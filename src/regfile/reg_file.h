// .reg files as the registry editor reads and writes them, in both forms: "REGEDIT4" (8-bit text
// in the ANSI code page, Windows-1252) and "Windows Registry Editor Version 5.00" (UTF-16LE with a
// byte order mark; UTF-8 with its mark is read as well).
// Reading turns a whole file into a list of operations before anything touches the store. It takes
// what Windows' importer takes: a line it cannot read is left out and named with the reason, and
// the rest of the file still counts; callers choose to import the rest or to refuse the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

namespace vantorel::regfile {

enum class RegFileFormat {
  kUnicode,   // "Windows Registry Editor Version 5.00", UTF-16LE with BOM
  kRegedit4,  // "REGEDIT4", Windows-1252 (see OutsideRegedit4)
};

struct RegFileOp {
  enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue };
  Kind kind = kCreateKey;
  int line = 0;  // the line of the file that asked for it (1-based)
  // The key for kCreateKey and kDeleteKey; the values go to the key of the last kCreateKey.
  Root root = Root::kLocalMachine;
  std::string path;
  // The value for kSetValue and kDeleteValue (UTF-8; empty is the default value).
  std::string name;
  uint32_t type = kRegNone;
  std::string data;  // bytes as the store holds them
};

// What is wrong on a line, by kind, for a window that words it in its own language. The English
// reason (RegFileFaultText) has places "%1", "%2", "%3" that the error's parts fill.
enum class RegFileFault {
  kNone,
  kHeader,       // %1 and %2 the two headers
  kHeaderUtf16,  // the same, and the file looks like UTF-16 without its mark
  kHeaderShown,  // the same, %3 the first line as it stands
  kCutUtf16,     // the file ends in the middle of a UTF-16 character
  kNeitherKeyNorValue,
  kBadBackslash,  // in a quoted string
  kNoClosingQuote,
  kNotAHexByte,  // %1 the text that is no byte
  kNoClosingBracket,
  kKeyNameBlank,
  kInvalidKeyName,  // %1 the key name
  kUnknownRoot,     // %1 the root's name
  kRootDeleted,
  kNoEquals,
  kValueBeforeKey,
  kValueUnderDeletedKey,
  kKeyLineUnread,     // %1 the line of the value's key
  kValueNameTooLong,  // %1 the longest name
  kTextAfterQuote,
  kBadDword,
  kBadData,
  kNoColonAfterHex,
  kBadHexType,
  kBackslashNotAfterComma,
  kHexCutByEntry,  // %1 the line of the new entry
};

struct RegFileError {
  int line = 0;
  std::string reason;  // what is wrong on that line, for people, in English
  RegFileFault fault = RegFileFault::kNone;
  std::vector<std::string> parts;  // what fills the places of the fault's text
};

// The English reason of `fault` with its places open ("'%1' is not a byte in hex").
const char* RegFileFaultText(RegFileFault fault);

struct RegFileContents {
  std::vector<RegFileOp> ops;         // what the readable lines ask for, in file order
  std::vector<RegFileError> skipped;  // the lines left out, in file order
};

// Reads a whole file's bytes. The form is told by the byte order mark (UTF-16LE, or UTF-8 which
// is read as well) and the header line. Besides blank lines, a line starting with ';' or '#' is a
// comment, and so is a ';' after a value's data (also after a continuation backslash); comment
// and blank lines may stand inside a continued hex value, and a continuation at the end of the
// file ends the data. A line that cannot be read, and a value below a key line that cannot be
// read or that deletes its key, goes to `skipped`. A continued hex value counts as its first line.
// Only a file without a recognised header line is refused: then returns nothing and fills *error.
std::optional<RegFileContents> ReadRegFile(std::string_view bytes, RegFileError* error);

// All or nothing: the operations only when every line can be read, else nothing and *error names
// the first line that cannot.
std::optional<std::vector<RegFileOp>> ParseRegFile(std::string_view bytes, RegFileError* error);

// One key of an export: where it is and its values in the store's order.
struct RegFileKey {
  Root root = Root::kLocalMachine;
  std::string path;
  std::vector<RegValue> values;
};

// The bytes of a .reg file holding `keys` in the given order: CR LF line ends, a blank line after
// the header and after each key, hex data wrapped near 80 columns as the registry editor does.
std::string WriteRegFile(const std::vector<RegFileKey>& keys, RegFileFormat format);

// A .reg file has no way to write a line break inside a key or value name: such a name would
// read back as broken lines. The first key or value of `keys` whose name holds one, the breaks
// shown as '?': the key's full name, and the value's name when it is a value. Nothing when every
// name can be written.
struct BrokenName {
  std::string key;
  std::optional<std::string> value;
};
std::optional<BrokenName> FirstNameWithLineBreak(const std::vector<RegFileKey>& keys);
// The same for people, in English: "the key ..." or "the value "..." of ...".
std::optional<std::string> NameWithLineBreak(const std::vector<RegFileKey>& keys);

// A REGEDIT4 file holds Windows-1252 text only. Names the first key or value of `keys` whose name
// or string data has characters outside it, for people, or nothing when all of them fit.
std::optional<std::string> OutsideRegedit4(const std::vector<RegFileKey>& keys);

}  // namespace vantorel::regfile
