// The windows' side of the program's 8-bit texts: every text is Windows-1252 bytes; a widget shows
// it decoded and hands back what the user typed encoded again.
#pragma once

#include <QString>
#include <string>

#include "platform/ansi.h"

namespace vantorel {

inline QString FromAnsi(const std::string& ansi) {
  return QString::fromStdString(AnsiToUtf8(ansi));
}
inline std::string ToAnsi(const QString& text) { return Utf8ToAnsi(text.toStdString()); }

}  // namespace vantorel
