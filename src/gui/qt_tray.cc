// The Qt tray; see qt_tray.h.
#include "gui/qt_tray.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#ifdef VANTOREL_DESKTOP_NOTIFICATIONS
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#endif
#include <stdexcept>

#include "gui/qt_text.h"
#include "lang/message_texts.h"
#include "platform/unicode.h"

namespace vantorel {
namespace {

class QtTrayIcon : public TrayIcon {
 public:
  // A left click waits for the double-click interval before it counts, so that the first click of
  // a double click does not open the tray menu, which would take the second click for itself.
  QtTrayIcon(std::function<void()> on_click, std::function<void()> on_double_click)
      : icon_(new QSystemTrayIcon), click_wait_(new QTimer(icon_)) {
    click_wait_->setSingleShot(true);
    click_wait_->setInterval(QApplication::doubleClickInterval());
    QObject::connect(click_wait_, &QTimer::timeout, click_wait_, on_click);
    QObject::connect(icon_, &QSystemTrayIcon::activated, icon_,
                     [this, click = std::move(on_click), double_click = std::move(on_double_click)](
                         QSystemTrayIcon::ActivationReason reason) {
                       switch (reason) {
                         case QSystemTrayIcon::Trigger:
                           click_wait_->start();
                           break;
                         case QSystemTrayIcon::Context:
                           click();
                           break;
                         case QSystemTrayIcon::DoubleClick:
                           click_wait_->stop();
                           double_click();
                           break;
                         default:
                           break;
                       }
                     });
  }

  ~QtTrayIcon() override {
    click_wait_->stop();
    icon_->hide();
    QObject::disconnect(icon_, nullptr, nullptr, nullptr);
    QObject::disconnect(click_wait_, nullptr, nullptr, nullptr);
    icon_->deleteLater();
  }

  void LoadPicture(const std::string& file) override {
    CheckPictureFile(file);
    const QString name = QString::fromStdString(file);
    QImageReader reader(name);
    const QPixmap picture = QPixmap::fromImageReader(&reader);
    if (picture.isNull()) {
      throw WindowTextError(WindowText::kIconInvalid, {file});
    }
    icon_->setIcon(QIcon(picture));
    icon_->show();
  }

  void Deactivate() override { icon_->hide(); }
  // Through the desktop's notification service where there is one: its notification stays up
  // when the alarm takes the icon out of the tray a moment later. Otherwise the icon's balloon.
  void ShowMessage(const std::string& title, const std::string& text) override {
    if (!icon_->isVisible()) return;
#ifdef VANTOREL_DESKTOP_NOTIFICATIONS
    QDBusInterface service("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", QDBusConnection::sessionBus());
    if (service.isValid()) {
      const QDBusMessage answer =
          service.call("Notify", QStringLiteral("Vantorel"), static_cast<uint>(notification_id_),
                       QStringLiteral("dialog-warning"), UiText(title),
                       DrawnText(text).toHtmlEscaped(), QStringList(), QVariantMap(), 10000);
      if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
        // The next report replaces this notification instead of stacking up beside it.
        notification_id_ = answer.arguments().first().toUInt();
        return;
      }
    }
#endif
    icon_->showMessage(UiText(title), DrawnText(text), QSystemTrayIcon::Information);
  }

 private:
  QSystemTrayIcon* icon_;
  QTimer* click_wait_;  // owned by icon_
  uint notification_id_ = 0;
};

}  // namespace

bool QtTray::AreaAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

std::unique_ptr<TrayIcon> QtTray::CreateIcon(std::function<void()> on_click,
                                             std::function<void()> on_double_click) {
  // The window says so in the user's language before it asks for an icon (AreaAvailable).
  if (!AreaAvailable()) throw std::runtime_error("No notification area is available");
  return std::make_unique<QtTrayIcon>(std::move(on_click), std::move(on_double_click));
}

}  // namespace vantorel
