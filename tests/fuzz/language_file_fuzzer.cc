// Language files: the body read into captions and texts, the listing of a folder, and the copy of
// a body over "main.lng". Beyond not crashing: no place is applied twice, every text name is one
// the message texts know, a window text keeps the places of its English text (a translation that
// lost one is not taken) and says every part, a listed file is exactly one whose first line is the
// header, and "main.lng" written from a file applies what that file's body applies.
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
  WindowTexts windows;
  for (const LangAssignment& a : applied) {
    fuzz::Check(places.insert(std::to_string(static_cast<int>(a.target)) + a.name).second,
                "a place applied twice: " + a.name);
    if (a.target == LangTarget::kMessageText) {
      fuzz::Check(SetMessageText(a.name, a.text, &kinds, &browser, &windows),
                  "an unknown text: " + a.name);
    }
  }
  // A window text holds the places of its English text whatever the file says, so filling it in
  // loses no part.
  for (size_t id = 0; id < static_cast<size_t>(WindowText::kCount); ++id) {
    const WindowText text = static_cast<WindowText>(id);
    fuzz::Check(PlacesOf(windows[text]) == PlacesOf(WindowTexts::BuiltIn(text)),
                std::string("a window text lost its places: ") + WindowTexts::Name(text));
    const std::string said = windows.Say(text, {"\x01", "\x02", "\x03", "\x04"});
    for (int p = 1; p <= 4; ++p) {
      if (PlacesOf(windows[text]) & (1u << p)) {
        fuzz::Check(said.find(std::string(1, static_cast<char>(p))) != std::string::npos,
                    std::string("a part was not said: ") + WindowTexts::Name(text));
      }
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
