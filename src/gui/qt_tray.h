// The tray of the desktop through QSystemTrayIcon. The main window owns each icon it makes; the
// Qt object behind an icon is deleted only once the event loop is back, so that an icon may be
// released by its own click handlers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/services.h"

namespace vantorel {

class QtTray : public Tray {
 public:
  std::unique_ptr<TrayIcon> CreateIcon(std::function<void()> on_click,
                                       std::function<void()> on_double_click) override;
  bool AreaAvailable() const override;
};

}  // namespace vantorel
