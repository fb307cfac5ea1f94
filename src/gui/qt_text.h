// The windows' side of the program's texts: the program keeps UTF-8, Qt UTF-16; every text goes
// both ways whole, whatever its script.
#pragma once

#include <QByteArray>
#include <QListWidgetItem>
#include <QString>
#include <QVariant>
#include <string>

#include "reporting/one_line.h"

namespace vantorel {

inline QString UiText(const std::string& text) { return QString::fromStdString(text); }
// What the user typed or chose, as the program keeps it.
inline std::string ProgramText(const QString& text) { return text.toStdString(); }

// How much of one line a list or a one-line edit draws. A report can carry a value of megabytes;
// laying out all of it took gigabytes and seconds per repaint, and nobody reads past its first
// screens. The widget keeps the whole line all the same (LineItem, and TForm1's current message).
inline constexpr size_t kDrawnChars = 4096;

// The text drawn for a line: the whole line, or its first kDrawnChars characters and " ...". A
// control character is drawn as '?', as the journal writes it (OneLine): a line break in a value's
// data would otherwise draw a line of its own, which can look like another report.
inline QString DrawnText(const std::string& line) {
  QString text;
  if (line.size() <= kDrawnChars) {
    text = UiText(line);
  } else {
    // Cut before a character, never inside one.
    size_t cut = kDrawnChars;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    text = UiText(line.substr(0, cut)) + QStringLiteral(" ...");
  }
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
  return ProgramText(item.text());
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
