// The Qt back ends of the services that need the window system: the beep and the dialogs. The
// other services (clock, shell, printer) have Qt-free back ends, which platform/services.h
// declares and platform/posix/ and platform/win32/ define.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "platform/services.h"

namespace vantorel {

class QtBeeper : public Beeper {
 public:
  void Beep() override;
};

// Modal message boxes and the file-open dialog. Never used by tests.
class QtDialogs : public Dialogs {
 public:
  bool Confirm(const std::string& caption, const std::string& text) override;
  std::optional<std::string> OpenFile(const std::string& filter) override;
  std::optional<std::string> SaveFile(const std::string& filter,
                                      const std::string& suggested) override;
  void ShowError(const std::string& text) override;
  void SetButtonTexts(const std::string& ok, const std::string& cancel) override {
    ok_ = ok;
    cancel_ = cancel;
  }

 private:
  std::string ok_ = "OK";
  std::string cancel_ = "Cancel";
};

// The name the file-open dialog answers with, as the program takes it: none for an empty answer
// (the dialog was cancelled), its text (in any script) otherwise.
std::optional<std::string> ChosenFileName(const QString& chosen);

// The program's filter form "Desc (*.x)|*.x|Desc2|*.y;*.z" in Qt's form
// "Desc (*.x);;Desc2 (*.y *.z)": each description keeps its words, and the patterns that follow
// the bar are the ones that count.
std::string QtFilterFromProgramFilter(const std::string& filter);

}  // namespace vantorel
