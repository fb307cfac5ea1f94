// Test doubles of the services; see fake_services.h.
#include "support/fake_services.h"

#include <stdexcept>

namespace vantorel {
namespace {

// Implements the fakes too long for the header: the tray with its icons, and the fixed clock.
// CreateIcon makes one shared Icon record, keeps it in `icons` and returns a TrayIcon that writes
// to the same record. So a test can still read the record after the program has destroyed its
// object.
class FakeTrayIcon : public TrayIcon {
 public:
  explicit FakeTrayIcon(std::shared_ptr<FakeTray::Icon> icon) : icon_(std::move(icon)) {}
  ~FakeTrayIcon() override {
    icon_->in_area = false;
    icon_->released = true;
  }
  void LoadPicture(const std::string& file) override {
    CheckPictureFile(file);
    icon_->picture = file;
    icon_->pictures.push_back(file);
    icon_->in_area = true;
  }
  void Deactivate() override { icon_->in_area = false; }
  void ShowMessage(const std::string& title, const std::string& text) override {
    // A message sent while the icon is out of the area is dropped, so `messages` holds only what a
    // user could have seen.
    if (icon_->in_area) icon_->messages.push_back(title + ": " + text);
  }

 private:
  std::shared_ptr<FakeTray::Icon> icon_;
};

}  // namespace

std::unique_ptr<TrayIcon> FakeTray::CreateIcon(std::function<void()> on_click,
                                               std::function<void()> on_double_click) {
  // Thrown before a record is made, so a refused icon leaves `icons` unchanged.
  if (!available) throw std::runtime_error("No notification area is available");
  auto icon = std::make_shared<Icon>();
  icon->on_click = std::move(on_click);
  icon->on_double_click = std::move(on_double_click);
  icons.push_back(icon);
  return std::make_unique<FakeTrayIcon>(icon);
}

int FakeTray::InArea() const {
  int n = 0;
  for (const auto& icon : icons) n += icon->in_area ? 1 : 0;
  return n;
}

// A fixed moment, so that entries built in tests carry a known time stamp.
FakeClock::FakeClock() {
  now.tm_year = 2026 - 1900;
  now.tm_mon = 2;  // March
  now.tm_mday = 14;
  now.tm_hour = 9;
  now.tm_min = 26;
  now.tm_sec = 53;
  now.tm_wday = 6;   // a Saturday
  now.tm_yday = 72;  // 31 + 28 + 14 - 1
  now.tm_isdst = 0;
}

}  // namespace vantorel
