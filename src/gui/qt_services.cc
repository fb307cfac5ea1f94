// Qt beep and dialogs; see qt_services.h.
#include "gui/qt_services.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <sstream>
#include <vector>

#include "gui/qt_text.h"

namespace vantorel {
namespace {

// Puts the program's beep, questions, errors and file choices on screen through Qt. Texts pass
// through UiText on the way in, and a picked file name comes back through ChosenFileName. Both
// file dialogs first convert their filter with QtFilterFromProgramFilter, which cuts it with Split
// and tidies the pieces with Trimmed. The message boxes take their button labels from the members
// SetButtonTexts fills, so a new label shows from the next box on.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline reports no empty part after a final separator: "a|" would give one part instead of
  // two.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  // An all-blank text ends here; substr would throw if given npos as its start.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void QtBeeper::Beep() { QApplication::beep(); }

bool QtDialogs::Confirm(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, UiText(caption), UiText(text),
                  QMessageBox::Ok | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Ok);
  // Escape or closing the box counts as Cancel, so Confirm then returns false.
  box.setEscapeButton(QMessageBox::Cancel);
  box.button(QMessageBox::Ok)->setText(UiText(ok_));
  box.button(QMessageBox::Cancel)->setText(UiText(cancel_));
  return box.exec() == QMessageBox::Ok;
}

std::optional<std::string> QtDialogs::OpenFile(const std::string& filter) {
  const QString chosen = QFileDialog::getOpenFileName(nullptr, QString(), QString(),
                                                      UiText(QtFilterFromProgramFilter(filter)));
  return ChosenFileName(chosen);
}

std::optional<std::string> QtDialogs::SaveFile(const std::string& filter,
                                               const std::string& suggested) {
  const QString chosen = QFileDialog::getSaveFileName(nullptr, QString(), UiText(suggested),
                                                      UiText(QtFilterFromProgramFilter(filter)));
  return ChosenFileName(chosen);
}

std::optional<std::string> ChosenFileName(const QString& chosen) {
  if (chosen.isEmpty()) return std::nullopt;
  return ProgramText(chosen);
}

void QtDialogs::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), UiText(text),
                  QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(UiText(ok_));
  box.exec();
}

std::string QtFilterFromProgramFilter(const std::string& filter) {
  const std::vector<std::string> parts = Split(filter, '|');
  std::string result;
  // Parts pair up as description and patterns; a last description without patterns gets "*".
  // "Text|*.txt;*.log|All" becomes "Text (*.txt *.log);;All (*)".
  for (size_t i = 0; i < parts.size(); i += 2) {
    std::string description = parts[i];
    // Qt takes the patterns from the parentheses, so the ones the description shows go.
    const auto open = description.rfind('(');
    // Only the last parenthesis goes: "Log (old) (*.log)" keeps "Log (old)".
    if (open != std::string::npos && description.find(')', open) != std::string::npos) {
      description = description.substr(0, open);
    }
    description = Trimmed(description);
    std::string patterns = i + 1 < parts.size() ? parts[i + 1] : "*";
    for (char& c : patterns) {
      if (c == ';') c = ' ';
    }
    patterns = Trimmed(patterns);
    if (patterns.empty()) patterns = "*";
    if (!result.empty()) result += ";;";
    // Without a description the patterns stand alone, as Qt also accepts a bare pattern list.
    result += description.empty() ? patterns : description + " (" + patterns + ")";
  }
  return result;
}

}  // namespace vantorel
