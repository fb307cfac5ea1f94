// Language files: the body read into captions and texts, the listing of a folder, and the copy of
// a body over "main.lng". Beyond not crashing: no place is applied twice, every text name is one
// the message texts know, a listed file is exactly one whose first line is the header, and
// "main.lng" written from a file applies what that file's body applies.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lang/language_file.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorel;
  const std::string folder = fuzz::ScratchFolder();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The file is Windows-1252, or UTF-8 after its mark; its lines are taken as UTF-8.
  const std::vector<std::string> lines = SplitTextLines(DecodeDataFile(bytes));

  const std::vector<LangAssignment> applied = LanguageAssignments(lines);
  std::set<std::string> places;
  KindTexts kinds;
  BrowserTexts browser;
  for (const LangAssignment& a : applied) {
    fuzz::Check(places.insert(std::to_string(static_cast<int>(a.target)) + a.name).second,
                "a place applied twice: " + a.name);
    if (a.target == LangTarget::kMessageText) {
      fuzz::Check(SetMessageText(a.name, a.text, &kinds, &browser), "an unknown text: " + a.name);
    }
  }
  fuzz::Check(LanguageAssignments(lines) == applied, "the same body applies differently");

  const std::string file = folder + "/Input.lng";
  fuzz::WriteFile(file, bytes);
  const std::vector<LanguageFile> listed = ListLanguageFiles(folder);
  const bool header = LineAt(lines, 0) == kLanguageHeader;
  fuzz::Check(listed.size() == (header ? 1u : 0u), "listed against its first line");
  if (header) fuzz::Check(listed[0].language == LineAt(lines, 1), "the language name differs");

  const std::string active = folder + "/main.lng";
  CopyLanguageBody(file, active);
  std::string written;
  fuzz::Check(ReadWholeFile(active, &written), "main.lng cannot be read back");
  const std::vector<std::string> body(lines.begin() + std::min<size_t>(3, lines.size()),
                                      lines.end());
  fuzz::Check(SplitTextLines(DecodeDataFile(written)) == body, "main.lng holds another body");
  fuzz::Check(
      LanguageAssignments(SplitTextLines(DecodeDataFile(written))) == LanguageAssignments(body),
      "main.lng applies another body");
  return 0;
}
