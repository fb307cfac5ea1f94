// Building windows the way a form designer lays them out: each control named as designed and
// placed at a fixed position and size on its parent, which owns it.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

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
