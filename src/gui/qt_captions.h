// Re-captioning a window's controls by their design names, as language files do.
#pragma once

#include <QString>
#include <QWidget>

namespace vantorel {

// Sets the caption of the control named `name` in `window` (the window itself included): the text
// of a button, check box, label or menu item, or the tab text of a tab page. A button or label
// whose new caption is wider than the control is drawn in a smaller font until it fits (9 pixels
// at least); the control keeps its place and size. False when the window
// has no control of that name, or none that carries a caption.
bool SetControlCaption(QWidget* window, const QString& name, const QString& caption);

}  // namespace vantorel
