// Building windows from named controls: each control named as designed, owned by its parent, and
// placed either at a fixed position (Make) or by a layout that gives it room for its caption and
// lets lists and fields grow with the window (Row, Column).
#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>
#include <initializer_list>

namespace vantorel {

template <typename W>
W* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
  W* widget = new W(parent);
  widget->setObjectName(name);
  widget->setGeometry(x, y, w, h);
  return widget;
}

template <typename W>
W* MakeCaptioned(QWidget* parent, const char* name, const char* caption, int x, int y, int w,
                 int h) {
  W* widget = Make<W>(parent, name, x, y, w, h);
  widget->setText(caption);
  return widget;
}

// A piece of a row or column: a control with its stretch factor (0 keeps its size hint), or, with
// no control, an empty space that takes what is left.
struct Cell {
  Cell(QWidget* w, int s = 0) : widget(w), stretch(s) {}  // NOLINT: a control is a cell
  Cell(QLayout* l, int s = 0) : layout(l), stretch(s) {}  // NOLINT: so is a nested layout
  static Cell Space() { return Cell(static_cast<QWidget*>(nullptr), 1); }
  QWidget* widget = nullptr;
  QLayout* layout = nullptr;
  int stretch = 0;
};

inline QBoxLayout* FillBox(QBoxLayout* box, std::initializer_list<Cell> cells) {
  for (const Cell& cell : cells) {
    if (cell.widget != nullptr) {
      box->addWidget(cell.widget, cell.stretch);
    } else if (cell.layout != nullptr) {
      box->addLayout(cell.layout, cell.stretch);
    } else {
      box->addStretch(cell.stretch);
    }
  }
  return box;
}

// Controls side by side, or one below the other; with a parent the layout becomes its layout.
inline QBoxLayout* Row(std::initializer_list<Cell> cells, QWidget* parent = nullptr) {
  return FillBox(new QHBoxLayout(parent), cells);
}
inline QBoxLayout* Column(std::initializer_list<Cell> cells, QWidget* parent = nullptr) {
  return FillBox(new QVBoxLayout(parent), cells);
}

// The look the program's windows are designed with: "MS Sans Serif" (the platform substitutes
// its nearest font) at the given pixel size, on a silver background.
inline void ApplyDesignedLook(QWidget* window, int font_pixels) {
  QFont font("MS Sans Serif");
  font.setPixelSize(font_pixels);
  window->setFont(font);
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, QColor(192, 192, 192));
  window->setPalette(palette);
  window->setAutoFillBackground(true);
}

}  // namespace vantorel
