// Building windows the way a form designer lays them out: each control named as designed and
// placed at a fixed position and size on its parent, which owns it.
#pragma once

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

}  // namespace vantorel
