// Parsing of vreg's command line and its usage texts.
#include "vreg/command_line.h"

#include <set>

#include "platform/unicode.h"

namespace vantorel::vreg {

namespace {

// One row per verb. VerbName and ParseCommandLine both read these rows, so a verb without one can
// be neither typed nor named in an error hint.
struct VerbInfo {
  const char* name;
  Verb verb;
  // The exact number of arguments taken before switches begin: fewer is a syntax error, and one
  // more is read as a switch.
  size_t positionals;
};

// The names are in capitals because VerbName returns them for printing; typed verbs are matched
// without regard to case. EXPORT alone needs two positionals, the key and then the file. A new row
// also needs its switches in SwitchesOf and its text in PrintUsage.
constexpr VerbInfo kVerbs[] = {
    {"ADD", Verb::kAdd, 1},         {"DELETE", Verb::kDelete, 1},
    {"QUERY", Verb::kQuery, 1},     {"IMPORT", Verb::kImport, 1},
    {"EXPORT", Verb::kExport, 2},   {"RENAME", Verb::kRename, 1},
    {"PROTECT", Verb::kProtect, 1}, {"UNPROTECT", Verb::kUnprotect, 1},
};

// Only two-character arguments count, so "-?" and "/H" ask for help, while "/help" is treated as
// an ordinary positional or switch.
bool IsHelp(const std::string& arg) {
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') &&
         (arg[1] == '?' || arg[1] == 'h' || arg[1] == 'H');
}

// Changes ASCII letters only. The bytes of a longer UTF-8 sequence lie outside A to Z and pass
// through unchanged, whatever the locale.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The space belongs to the verb, so kAdd gives "VREG ADD /?" and kNone gives "VREG /?" with no
// double space.
void PrintUsageHint(Verb verb, std::ostream& err) {
  const std::string name = VerbName(verb);
  err << "Type \"VREG " << (name.empty() ? "" : name + " ") << "/?\" for usage.\n";
}

// Shows the argument as typed, with its prefix and case, so callers pass the original text and not
// the lowered switch name.
void PrintInvalidOption(Verb verb, const std::string& arg, std::ostream& err) {
  err << "ERROR: Invalid argument/option - '" << arg << "'.\n";
  PrintUsageHint(verb, err);
}

// Where a switch's value or flag goes, per verb. Switches of Windows' 32/64-bit registry views
// are taken and ignored: the stand-in machine has one view, and scripts pass them out of habit.
struct Switch {
  // Without the prefix and in lower case, since the parser compares it with a stripped and lowered
  // argument; a capital here would never match.
  const char* name;
  // Pointers to members let a single loop in the parser fill any field of Command. When both are
  // null the switch is accepted without storing anything through the table: that is the case for
  // the registry views, and for "ve", which the parser handles by name.
  std::optional<std::string> Command::*text = nullptr;  // a switch that takes a value
  bool Command::*flag = nullptr;                        // a switch that is a flag
};

// The same letter can mean different things: "s" takes a separator for ADD but is a flag for
// QUERY. A switch absent from its verb's list is refused as an invalid option, so this list
// decides what each verb accepts.
std::vector<Switch> SwitchesOf(Verb verb) {
  const Switch view32{"reg:32"};
  const Switch view64{"reg:64"};
  switch (verb) {
    case Verb::kAdd:
      return {{"v", &Command::value_name},
              {"ve"},
              {"t", &Command::type},
              {"s", &Command::separator},
              {"d", &Command::data},
              {"f", nullptr, &Command::force},
              view32,
              view64};
    // "va" exists for DELETE alone; for other verbs it can never enter the parser's set of seen
    // switches, so the shared exclusion check needs no test of the verb.
    case Verb::kDelete:
      return {{"v", &Command::value_name},     {"ve"}, {"va", nullptr, &Command::all_values},
              {"f", nullptr, &Command::force}, view32, view64};
    case Verb::kQuery:
      return {
          {"v", &Command::value_name}, {"ve"}, {"s", nullptr, &Command::recurse}, view32, view64};
    case Verb::kImport:
      return {{"strict", nullptr, &Command::strict}, view32, view64};
    // /y fills the same field as /f does elsewhere, so code that reads Command::force need not
    // know which letter was typed.
    case Verb::kExport:
      return {{"y", nullptr, &Command::force}, {"a", nullptr, &Command::regedit4}, view32, view64};
    // Both switches are mandatory, which this table cannot express; ParseCommandLine checks it
    // after its loop. The view switches are not accepted here.
    case Verb::kRename:
      return {{"v", &Command::value_name}, {"n", &Command::new_name}};
    // PROTECT and UNPROTECT end up here: with an empty list, anything after the key except a help
    // request is an invalid option.
    default:
      return {};
  }
}

}  // namespace

// Returns a string literal, so the pointer stays valid for the whole run. kNone has no row and
// falls through to the empty string, which PrintUsageHint relies on.
const char* VerbName(Verb verb) {
  for (const VerbInfo& info : kVerbs) {
    if (info.verb == verb) return info.name;
  }
  return "";
}

void PrintSyntaxError(Verb verb, std::ostream& err) {
  err << "ERROR: Invalid syntax.\n";
  PrintUsageHint(verb, err);
}

// Works in one pass from left to right: the verb, its fixed number of positionals, then switches
// to the end, and last the rules that involve several switches. For example, "add HKCU\X /V n -f"
// gives kAdd, one positional, value_name "n" and force set. A help request returns at once,
// leaving whatever was filled in before it.
std::optional<Command> ParseCommandLine(const std::vector<std::string>& args, std::ostream& err) {
  Command command;
  if (args.empty()) {
    PrintSyntaxError(Verb::kNone, err);
    return std::nullopt;
  }
  // The verb is still kNone here, which selects the general usage. Arguments after the help
  // request are not looked at.
  if (IsHelp(args[0])) {
    command.help = true;
    return command;
  }
  // The loop needs no early exit because the names in the table differ, so at most one row
  // matches.
  const VerbInfo* info = nullptr;
  for (const VerbInfo& candidate : kVerbs) {
    if (EqualsNoCase(args[0], candidate.name)) info = &candidate;
  }
  if (info == nullptr) {
    PrintInvalidOption(Verb::kNone, args[0], err);
    return std::nullopt;
  }
  // Set before the remaining arguments are read, so that later help requests and errors refer to
  // this verb's usage.
  command.verb = info->verb;
  size_t next = 1;
  // Positionals are taken without looking at their prefix, so a POSIX path such as /tmp/a.reg
  // works as a file name. The price is that order matters: in "ADD /f HKCU\X" the key becomes
  // "/f", and HKCU\X is then refused as an invalid option.
  for (; next < args.size() && command.positionals.size() < info->positionals; ++next) {
    if (IsHelp(args[next])) {
      command.help = true;
      return command;
    }
    command.positionals.push_back(args[next]);
  }
  // Reached when the arguments run out early, as in "EXPORT HKCU\X", which has one of the two it
  // needs.
  if (command.positionals.size() < info->positionals) {
    PrintSyntaxError(command.verb, err);
    return std::nullopt;
  }
  // Must outlive the loop below, since `match` points into this vector.
  const std::vector<Switch> switches = SwitchesOf(command.verb);
  // Holds names without prefix and in lower case, so "/F" and "-f" count as the same switch. It
  // serves the duplicate check and the combination rules after the loop.
  std::set<std::string> seen;
  for (; next < args.size(); ++next) {
    const std::string& arg = args[next];
    // Help is recognised only where a switch is expected. In "/d /?" the second argument has
    // already been consumed as data, and an error further left is reported before any help request
    // is seen.
    if (IsHelp(arg)) {
      command.help = true;
      return command;
    }
    const Switch* match = nullptr;
    // Text without a prefix, and a lone "/" or "-", become an empty name. No switch has an empty
    // name, so these end as invalid options, as does a surplus positional.
    const std::string name =
        arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') ? Lower(arg.substr(1)) : "";
    // The whole name must match; abbreviations such as "/str" for "/strict" are not accepted.
    for (const Switch& candidate : switches) {
      if (name == candidate.name) match = &candidate;
    }
    if (match == nullptr) {
      PrintInvalidOption(command.verb, arg, err);
      return std::nullopt;
    }
    // A repeated switch is an error even when it would change nothing, as in "/f -F". "/reg:32
    // /reg:64" passes because the two names differ.
    if (!seen.insert(name).second) {
      PrintSyntaxError(command.verb, err);
      return std::nullopt;
    }
    // The next argument is the value whatever it looks like: "/v /f" names the value "/f" and
    // leaves force unset.
    if (match->text != nullptr) {
      // Only a missing argument fails here. An empty one is kept, so an empty /d is an engaged
      // optional and can be told apart from no /d.
      if (next + 1 >= args.size()) {
        PrintSyntaxError(command.verb, err);
        return std::nullopt;
      }
      // The increment steps onto the value and the loop's own increment then steps past it, so the
      // value is never read as a switch.
      command.*(match->text) = args[++next];
    } else if (match->flag != nullptr) {
      command.*(match->flag) = true;
    } else if (name == "ve") {
      // An engaged empty string means the default value, while nullopt means that no value was
      // named. The result equals that of /v with an empty argument. The view switches match none
      // of these branches and leave no trace in the command.
      command.value_name = "";
    }
  }
  // One value at a time: /v, /ve and /va exclude each other.
  const int value_switches = seen.count("v") + seen.count("ve") + seen.count("va");
  // Tested after the loop because /v and /n may come in either order. Only their presence counts:
  // an empty new name passes.
  const bool rename_incomplete =
      command.verb == Verb::kRename && (!seen.count("v") || !seen.count("n"));
  // "/v A /va" counts two and is refused. A count of zero is allowed, and for DELETE it means the
  // whole key. An unknown or repeated switch has already been reported by the loop.
  if (value_switches > 1 || rename_incomplete) {
    PrintSyntaxError(command.verb, err);
    return std::nullopt;
  }
  // Only the form has been checked: an unknown type after /t or a key with no valid root gets this
  // far, and is left to the code that runs the verb.
  return command;
}

// The texts are written by hand and not built from kVerbs or SwitchesOf, so a change to a verb or
// switch has to be made here too. There is no default case: a verb without one prints nothing.
void PrintUsage(Verb verb, std::ostream& out) {
  switch (verb) {
    case Verb::kNone:
      out << "\n"
             "VREG Operation [Parameter List]\n"
             "\n"
             "  Operation  [ QUERY   | ADD     | DELETE  | IMPORT  |\n"
             "               EXPORT  | RENAME  | PROTECT | UNPROTECT ]\n"
             "\n"
             "Return Code:\n"
             "\n"
             "  0 - Successful\n"
             "  1 - Failed\n"
             "\n"
             "For help on a specific operation type:\n"
             "\n"
             "  VREG Operation /?\n"
             "\n"
             "  /?, /h or -H after VREG or an operation prints its help.\n"
             "\n"
             "VREG works on the registry of the machine folder named by VANTOREL_MACHINE\n"
             "(default: $XDG_DATA_HOME/vantorel/machine, or ~/.local/share/vantorel/machine).\n"
             "Operations and switches may be written in any case, switches with / or -.\n"
             "\n"
             "Where VREG differs from reg.exe:\n"
             "\n"
             "  - IMPORT refuses a file whose first line is no known header (exit code 1;\n"
             "    reg.exe exits with 0 and imports nothing).\n"
             "  - QUERY lines end in LF, not CR LF.\n"
             "  - EXPORT writes a REG_SZ whose bytes are not plain text ending in one NUL\n"
             "    as hex(1):, so that it imports back byte for byte.\n"
             "  - EXPORT refuses a tree in which a key or value name holds a line break\n"
             "    (exit code 1, no file), as a .reg file cannot hold one.\n"
             "  - RENAME, PROTECT, UNPROTECT, EXPORT /a and IMPORT /strict are its own;\n"
             "    COPY, SAVE, RESTORE, LOAD, UNLOAD, COMPARE and FLAGS are not there.\n"
             "  - /reg:32 and /reg:64 are taken and ignored: the machine has one view.\n";
      return;
    // Backslashes must be doubled throughout. With "fax\0mail" the literal would contain a real
    // NUL, and streaming a const char* stops at the first NUL, cutting off the rest of the text.
    case Verb::kAdd:
      out << "\n"
             "VREG ADD KeyName [{/v ValueName | /ve}] [/t Type] [/s Separator] [/d Data] [/f]\n"
             "\n"
             "  KeyName  ROOTKEY\\SubKey\n"
             "           ROOTKEY  [ HKLM | HKCU | HKCR | HKU | HKCC ]\n"
             "           SubKey   The full name of a registry key under the selected ROOTKEY.\n"
             "\n"
             "  /v       The value name, under the selected Key, to add.\n"
             "\n"
             "  /ve      Adds an empty value name (Default) for the key.\n"
             "\n"
             "  /t       RegKey data types\n"
             "           [ REG_SZ    | REG_MULTI_SZ | REG_EXPAND_SZ |\n"
             "             REG_DWORD | REG_QWORD    | REG_BINARY    | REG_NONE |\n"
             "             REG_DWORD_BIG_ENDIAN | REG_DWORD_LITTLE_ENDIAN ]\n"
             "           If omitted, REG_SZ is assumed.\n"
             "\n"
             "  /s       Specify one character that you use as the separator in your data\n"
             "           string for REG_MULTI_SZ. If omitted, use \"\\0\" as the separator.\n"
             "           One separator at the end is dropped: \"a#\" with /s # is the one\n"
             "           string a, and a lone separator is an empty list.\n"
             "\n"
             "  /d       The data to assign to the registry ValueName being added.\n"
             "           REG_DWORD takes a decimal or 0x hexadecimal number and needs /d.\n"
             "           REG_QWORD takes the same or a negative number (-1 is all ones);\n"
             "           without /d it is 0.\n"
             "           REG_BINARY takes hexadecimal digits; an odd count pads the first\n"
             "           byte (abc is 0A BC).\n"
             "           REG_NONE takes text and stores it as UTF-16 with its NUL; without\n"
             "           /d it holds one NUL character.\n"
             "           REG_DWORD_BIG_ENDIAN is stored little-endian, as reg.exe stores it;\n"
             "           only its type number differs from REG_DWORD.\n"
             "\n"
             "  /f       Force overwriting the existing registry entry without prompt.\n"
             "\n"
             "  Without /v or /ve the key's (Default) value is set: to the data of /d, or\n"
             "  to an empty REG_SZ, also when the key exists already. A value at the root\n"
             "  of a hive (HKCU\\) is refused.\n"
             "\n"
             "Examples:\n"
             "\n"
             "  VREG ADD HKLM\\Software\\MyCo\n"
             "    Adds a key HKLM\\Software\\MyCo with an empty (Default) value\n"
             "\n"
             "  VREG ADD HKLM\\Software\\MyCo /v Data /t REG_BINARY /d fe340ead\n"
             "    Adds a value (name: Data, type: REG_BINARY, data: fe340ead)\n"
             "\n"
             "  VREG ADD HKLM\\Software\\MyCo /v MRU /t REG_MULTI_SZ /d fax\\0mail\n"
             "    Adds a value (name: MRU, type: REG_MULTI_SZ, data: fax\\0mail\\0\\0)\n";
      return;
    // The braces show the exclusive choice that ParseCommandLine enforces by counting /v, /ve and
    // /va.
    case Verb::kDelete:
      out << "\n"
             "VREG DELETE KeyName [{/v ValueName | /ve | /va}] [/f]\n"
             "\n"
             "  KeyName  ROOTKEY\\SubKey\n"
             "           ROOTKEY  [ HKLM | HKCU | HKCR | HKU | HKCC ]\n"
             "           SubKey   The full name of a registry key under the selected ROOTKEY.\n"
             "\n"
             "  ValueName  The value name, under the selected Key, to delete.\n"
             "             When omitted, all subkeys and values under the Key are deleted.\n"
             "\n"
             "  /ve      Delete the value of empty value name (Default).\n"
             "\n"
             "  /va      Delete all values under this key.\n"
             "\n"
             "  /f       Forces the deletion without prompt.\n"
             "\n"
             "Examples:\n"
             "\n"
             "  VREG DELETE HKLM\\Software\\MyCo\n"
             "    Deletes the key MyCo with all its subkeys and values\n"
             "\n"
             "  VREG DELETE HKLM\\Software\\MyCo /v MTU\n"
             "    Deletes the registry value MTU under MyCo\n";
      return;
    // /s takes no value here, unlike in ADD, so an argument following it is parsed as the next
    // switch.
    case Verb::kQuery:
      out << "\n"
             "VREG QUERY KeyName [{/v ValueName | /ve}] [/s]\n"
             "\n"
             "  KeyName  ROOTKEY\\SubKey\n"
             "           ROOTKEY  [ HKLM | HKCU | HKCR | HKU | HKCC ]\n"
             "           SubKey   The full name of a registry key under the selected ROOTKEY.\n"
             "\n"
             "  /v       Queries for a specific registry key value.\n"
             "           If omitted, all values for the key are queried.\n"
             "\n"
             "  /ve      Queries for the default value or empty value name (Default).\n"
             "\n"
             "  /s       Queries all subkeys and values recursively.\n"
             "\n"
             "  A key that holds only subkeys prints no block of its own, as with reg.exe.\n"
             "  Lines end in LF, as text does on this system, not in CR LF.\n"
             "\n"
             "Examples:\n"
             "\n"
             "  VREG QUERY HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\n"
             "    Displays the values and the subkeys of the key Run\n"
             "\n"
             "  VREG QUERY HKCU\\Software\\MyCo /s\n"
             "    Displays all subkeys and values under the key MyCo\n";
      return;
    case Verb::kImport:
      out << "\n"
             "VREG IMPORT FileName [/strict]\n"
             "\n"
             "  FileName  The name of the .reg file to import, in either form the registry\n"
             "            editor writes: \"Windows Registry Editor Version 5.00\" (UTF-16) or\n"
             "            \"REGEDIT4\" (8-bit). Lines starting with ; or # are comments, and\n"
             "            so is a ; after a value's data.\n"
             "\n"
             "  /strict   All or nothing: a file with any line that cannot be read is\n"
             "            refused, every such line is named, and nothing is imported.\n"
             "\n"
             "  Without /strict, a line that cannot be read (and a value below a key line\n"
             "  that cannot be read, or below a key the file deletes) is skipped with one\n"
             "  warning on standard error naming the file, the line and why; the rest is\n"
             "  imported and the exit code is 0, as with reg.exe. Either way, an import\n"
             "  that the registry refuses (a protected key) changes nothing.\n"
             "\n"
             "  A file whose first line is not one of the two headers above (\"REGEDIT\",\n"
             "  \"REGEDIT 4\", ...) is refused with exit code 1. reg.exe ends such a file with\n"
             "  0 and imports nothing; the 1 tells a script that nothing happened.\n"
             "\n"
             "Examples:\n"
             "\n"
             "  VREG IMPORT AppBkUp.reg\n"
             "    Imports registry entries from the file AppBkUp.reg\n";
      return;
    case Verb::kExport:
      out << "\n"
             "VREG EXPORT KeyName FileName [/y] [/a]\n"
             "\n"
             "  KeyName  ROOTKEY[\\SubKey]\n"
             "           ROOTKEY  [ HKLM | HKCU | HKCR | HKU | HKCC ]\n"
             "           SubKey   The full name of a registry key under the selected ROOTKEY.\n"
             "\n"
             "  FileName  The name of the .reg file to export into.\n"
             "\n"
             "  /y       Force overwriting the existing file without prompt.\n"
             "\n"
             "  /a       Write the 8-bit \"REGEDIT4\" form instead of\n"
             "           \"Windows Registry Editor Version 5.00\" (UTF-16).\n"
             "\n"
             "  A REG_SZ whose bytes are not plain text ending in one NUL (no NUL at the\n"
             "  end, a NUL inside, a line break) is written as hex(1): rather than as a\n"
             "  quoted string, so that it imports back byte for byte.\n"
             "\n"
             "Examples:\n"
             "\n"
             "  VREG EXPORT HKLM\\Software\\MyCo\\MyApp AppBkUp.reg\n"
             "    Exports all subkeys and values of the key MyApp to the file AppBkUp.reg\n";
      return;
    // /v and /n stand without brackets because the parser refuses the command when either is
    // missing.
    case Verb::kRename:
      out << "\n"
             "VREG RENAME KeyName /v ValueName /n NewName\n"
             "\n"
             "  KeyName  ROOTKEY\\SubKey\n"
             "           ROOTKEY  [ HKLM | HKCU | HKCR | HKU | HKCC ]\n"
             "           SubKey   The full name of a registry key under the selected ROOTKEY.\n"
             "\n"
             "  /v       The value to rename.\n"
             "\n"
             "  /n       Its new name. The renamed value then comes last in the key, as after\n"
             "           a rename in the registry editor.\n"
             "\n"
             "Examples:\n"
             "\n"
             "  VREG RENAME HKCU\\Software\\MyCo /v Old /n New\n"
             "    Renames the value Old under MyCo to New\n";
      return;
    // One text names both verbs, so asking for help on either prints the same page.
    case Verb::kProtect:
    case Verb::kUnprotect:
      out << "\n"
             "VREG PROTECT KeyName\n"
             "VREG UNPROTECT KeyName\n"
             "\n"
             "  KeyName  ROOTKEY\\SubKey\n"
             "           ROOTKEY  [ HKLM | HKCU | HKCR | HKU | HKCC ]\n"
             "           SubKey   The full name of a registry key under the selected ROOTKEY.\n"
             "\n"
             "  PROTECT makes the key and everything below it read-only for the user: it can\n"
             "  still be read, but opening it for writing fails with \"Access is denied.\".\n"
             "  UNPROTECT makes it writable again.\n"
             "\n"
             "Examples:\n"
             "\n"
             "  VREG PROTECT HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\n"
             "    Keeps the key Run and its subkeys from being changed\n";
      return;
  }
}

}  // namespace vantorel::vreg
