// The windows' texts; see message_texts.h.
#include "lang/message_texts.h"

#include <iterator>

namespace vantorel {
namespace {

struct Builtin {
  WindowText id;
  const char* name;
  const char* text;
};

// Every window text with its name and English text, in the order of WindowText.
constexpr Builtin kBuiltin[] = {
    {WindowText::kSystemLogBox, "system_log_box", "Send every report to %1"},
    {WindowText::kMonitorStringTitle, "monitor_string_title", "Vantorel Monitor String"},
    {WindowText::kButtonOk, "button_ok", "OK"},
    {WindowText::kButtonCancel, "button_cancel", "Cancel"},
    {WindowText::kQuitCaption, "quit_caption", "Closing Vantorel"},
    {WindowText::kQuitQuestion, "quit_question", "Do you want to quit Vantorel?"},
    {WindowText::kAdminCaption, "admin_caption", "Administrator rights"},
    {WindowText::kAdminNotice, "admin_notice",
     "Machine keys (HKLM) are watched, but without administrator rights Vantorel cannot protect "
     "them: blocking, the fix of incorrect values and \"Delete Last\" are refused there."},
    {WindowText::kAdminQuestion, "admin_question", "Start Vantorel again as administrator?"},
    {WindowText::kJournalNothingYet, "journal_nothing_yet",
     "The journal %1 holds nothing yet: no report has been written to it."},
    {WindowText::kClearCaption, "clear_caption", "Clear LOG"},
    {WindowText::kClearQuestion, "clear_question",
     "Do you want to delete every line of the journal %1?"},
    {WindowText::kFilterText, "filter_text", "Text"},
    {WindowText::kFilterCsv, "filter_csv", "CSV for spreadsheets"},
    {WindowText::kFilterHtml, "filter_html", "Web page"},
    {WindowText::kSaveFailed, "save_failed", "The report was not saved to %1: %2"},
    {WindowText::kPrintEmpty, "print_empty", "The journal %1 is empty: nothing to print."},
    {WindowText::kAutoDeleteCaption, "auto_delete_caption", "Delete autostart entry"},
    {WindowText::kAutoDeleteValue, "auto_delete_value",
     "Do you want to delete the value \"%1\" (%2) from %3?"},
    {WindowText::kAutoDeleteLine, "auto_delete_line",
     "Do you want to delete the line \"%1\" from %2?"},
    {WindowText::kColumnLocation, "column_location", "Location"},
    {WindowText::kColumnName, "column_name", "Name"},
    {WindowText::kColumnType, "column_type", "Type"},
    {WindowText::kColumnData, "column_data", "Data"},
    {WindowText::kColumnStatus, "column_status", "Status"},
    {WindowText::kStatusExists, "status_exists", "exists"},
    {WindowText::kStatusMissing, "status_missing", "missing"},
    {WindowText::kStatusNoPath, "status_no_path", "no path"},
    {WindowText::kStatusVirus, "status_virus", "virus %1"},
    {WindowText::kStatusBlocked, "status_blocked", "blocked %1"},
    {WindowText::kDefaultValueName, "default_value_name", "(Default)"},
    {WindowText::kIniLineType, "ini_line_type", "INI line"},
    {WindowText::kNothingDeleted, "nothing_deleted",
     "Nothing was deleted: no value added since the last start-up is left to delete."},
    {WindowText::kNoAntivirusSet, "no_antivirus_set",
     "No antivirus program is set: choose one on the \"Security\" page of the options."},
    {WindowText::kKeysLeftOut, "keys_left_out",
     "The control list names %1 more existing keys than can be watched: the first 90 keys of "
     "your own in %2 are watched (the places shipped with Vantorel come on top), the %1 after "
     "them are not. Delete keys you no longer need on the \"Keys\" page of the options."},
    {WindowText::kSubkeysLeftOut, "subkeys_left_out",
     "%1 subkeys of keys watched with their subkeys are not watched themselves: your own keys "
     "and their subkeys end at 90, and at most %2 subkeys are watched in all. A new or deleted "
     "subkey is still reported by its key."},
    {WindowText::kNoProgramAtPath, "no_program_at_path",
     "There is no program at '%1': the antivirus path was not changed."},
    {WindowText::kKeyListCut, "key_list_cut",
     "The key list %1 has %2 lines; at most %3 are read from one file, so only its first %4 "
     "lines (whole keys) were added."},
    {WindowText::kKeyPathEmpty, "key_path_empty",
     "Enter the path of the key to put under control, for example "
     "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run."},
    {WindowText::kKeyMissing, "key_missing",
     "The key %1 does not exist; it was not put under control."},
};
static_assert(std::size(kBuiltin) == static_cast<size_t>(WindowText::kCount));

constexpr bool InOrder() {
  for (size_t i = 0; i < std::size(kBuiltin); ++i) {
    if (static_cast<size_t>(kBuiltin[i].id) != i) return false;
  }
  return true;
}
static_assert(InOrder(), "kBuiltin lists the texts in the order of WindowText");

bool IsPlace(std::string_view text, size_t at) {
  return text[at] == '%' && at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9';
}

}  // namespace

unsigned PlacesOf(std::string_view text) {
  unsigned places = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsPlace(text, i)) places |= 1u << (text[i + 1] - '0');
  }
  return places;
}

std::string FillPlaces(std::string_view text, std::initializer_list<std::string_view> parts) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsPlace(text, i)) {
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      if (n < parts.size()) {
        out += parts.begin()[n];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

WindowTexts::WindowTexts() {
  for (const Builtin& b : kBuiltin) texts_[Index(b.id)] = b.text;
}

std::string WindowTexts::Say(WindowText id, std::initializer_list<std::string_view> parts) const {
  return FillPlaces((*this)[id], parts);
}

bool WindowTexts::Set(WindowText id, const std::string& text) {
  if (id == WindowText::kCount) return false;
  if (PlacesOf(text) != PlacesOf(BuiltIn(id))) {
    texts_[Index(id)] = BuiltIn(id);
    return false;
  }
  texts_[Index(id)] = text;
  return true;
}

const char* WindowTexts::Name(WindowText id) {
  return id == WindowText::kCount ? nullptr : kBuiltin[Index(id)].name;
}

WindowText WindowTexts::FromName(std::string_view name) {
  for (const Builtin& b : kBuiltin) {
    if (name == b.name) return b.id;
  }
  return WindowText::kCount;
}

const std::string& WindowTexts::BuiltIn(WindowText id) {
  static const std::array<std::string, static_cast<size_t>(WindowText::kCount)> texts = [] {
    std::array<std::string, static_cast<size_t>(WindowText::kCount)> all;
    for (const Builtin& b : kBuiltin) all[Index(b.id)] = b.text;
    return all;
  }();
  return texts[Index(id)];
}

}  // namespace vantorel
