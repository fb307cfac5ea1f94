// The windows' side of the program's 8-bit texts: every text is Windows-1252 bytes; a widget shows
// it decoded and hands back what the user typed encoded again.
#pragma once

#include <QByteArray>
#include <QListWidgetItem>
#include <QString>
#include <QVariant>
#include <stdexcept>
#include <string>

#include "platform/ansi.h"
#include "reporting/one_line.h"

namespace vantorel {

inline QString FromAnsi(const std::string& ansi) {
  return QString::fromStdString(AnsiToUtf8(ansi));
}
inline std::string ToAnsi(const QString& text) { return Utf8ToAnsi(text.toStdString()); }

// What the user typed into a field, as the program stores it. A character that Windows-1252 has
// no form for would be stored as '?' and name another key, file or program than the one typed, so
// such a text is refused: raises std::runtime_error naming the field and the character, and the
// handler that asked changes nothing.
inline std::string TypedAnsi(const QString& text, const std::string& field) {
  std::string ansi = ToAnsi(text);
  if (FromAnsi(ansi) == text) return ansi;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString one = text.mid(i, length);
    if (FromAnsi(ToAnsi(one)) != one) {
      throw std::runtime_error(field + " cannot hold the character '" + one.toStdString() +
                               "': it has no form in the Windows-1252 code page. Nothing was "
                               "changed.");
    }
    i += length - 1;
  }
  throw std::runtime_error(field + " holds text that cannot be stored. Nothing was changed.");
}

// How much of one line a list or a one-line edit draws. A report can carry a value of megabytes;
// laying out all of it took gigabytes and seconds per repaint, and nobody reads past its first
// screens. The widget keeps the whole line all the same (LineItem, and TForm1's current message).
inline constexpr size_t kDrawnChars = 4096;

// The text drawn for a line: the whole line, or its first kDrawnChars characters and " ...". A
// control character is drawn as '?', as the journal writes it (OneLine): a line break in a value's
// data would otherwise draw a line of its own, which can look like another report.
inline QString DrawnText(const std::string& ansi) {
  QString text = ansi.size() <= kDrawnChars
                     ? FromAnsi(ansi)
                     : FromAnsi(ansi.substr(0, kDrawnChars)) + QStringLiteral(" ...");
  for (QChar& c : text) {
    if (IsLineControl(c.unicode())) c = QLatin1Char('?');
  }
  return text;
}

// A list row for a line: it draws DrawnText(line) and keeps the whole line (LineOfItem).
inline QListWidgetItem* LineItem(const std::string& line) {
  auto* item = new QListWidgetItem(DrawnText(line));
  if (line.size() > kDrawnChars) {
    item->setData(Qt::UserRole, QByteArray(line.data(), static_cast<qsizetype>(line.size())));
  }
  return item;
}

// The whole line of a row made by LineItem (or the text of any other row).
inline std::string LineOfItem(const QListWidgetItem& item) {
  const QVariant whole = item.data(Qt::UserRole);
  if (whole.isValid()) {
    const QByteArray bytes = whole.toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  return ToAnsi(item.text());
}

// A line as a tooltip shows it: broken every kTipWidth characters, since a tooltip is one line
// of text that would otherwise run off the screen.
inline constexpr qsizetype kTipWidth = 100;
inline QString TipText(const QString& line) {
  QString tip;
  for (qsizetype at = 0; at < line.size(); at += kTipWidth) {
    if (at > 0) tip += QLatin1Char('\n');
    tip += line.mid(at, kTipWidth);
  }
  return tip;
}

}  // namespace vantorel
