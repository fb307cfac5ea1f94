// vreg's command line in reg.exe's language: a verb, its positional arguments, then switches
// written with '/' or '-' in any case. Parsing only checks the form; the verbs check the meaning.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vantorel::vreg {

enum class Verb { kNone, kAdd, kDelete, kQuery, kImport, kExport, kRename, kProtect, kUnprotect };

struct Command {
  Verb verb = Verb::kNone;
  bool help = false;  // "/?", "/h": print the usage of `verb` (kNone: the general usage)
  // Texts as given on the command line (UTF-8): the key, or the file for import; export has the
  // key then the file.
  std::vector<std::string> positionals;
  std::optional<std::string> value_name;  // /v NAME; /ve makes it empty (the default value)
  bool all_values = false;                // /va
  std::optional<std::string> type;        // /t
  std::optional<std::string> separator;   // /s of add
  std::optional<std::string> data;        // /d
  std::optional<std::string> new_name;    // /n of rename
  bool force = false;                     // /f, or /y of export
  bool recurse = false;                   // /s of query
  bool regedit4 = false;                  // /a of export
  bool strict = false;                    // /strict of import
};

// Parses the arguments after the program name. On a malformed line writes reg.exe's error
// ("ERROR: Invalid syntax." and the usage hint) to `err` and returns nothing.
std::optional<Command> ParseCommandLine(const std::vector<std::string>& args, std::ostream& err);

// The verb's name in capitals as usage texts write it ("ADD"); "" for kNone.
const char* VerbName(Verb verb);

// The usage text of a verb, or the general one for kNone.
void PrintUsage(Verb verb, std::ostream& out);

// "ERROR: Invalid syntax." with the hint to the verb's usage.
void PrintSyntaxError(Verb verb, std::ostream& err);

}  // namespace vantorel::vreg
