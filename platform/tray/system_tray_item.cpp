/*
 * Puts a status item in the system tray through QSystemTrayIcon. Each show() pushes a changed icon
 * or tooltip to Qt and remembers the look for the next comparison. Clicks travel the other way:
 * the activated signal is turned into onContextMenu or onActivate, along with the icon's centre
 * when its geometry is known.
 */
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "platform/tray/status_item.h"

namespace avrine {

namespace {

// Null sizes give a null QIcon; otherwise each entry adds one pixmap, leaving Qt to pick the best
// size.
QIcon iconOf(const IconSizes& sizes) {
  QIcon icon;
  if (!sizes) return icon;
  for (const auto& px : *sizes) {
    QImage image(px.width, px.height, QImage::Format_ARGB32);
    // Source rows are packed without gaps, so at width 16 row 2 starts at element 32.
    for (int y = 0; y < px.height; ++y)
      std::copy_n(px.argb.begin() + static_cast<std::ptrdiff_t>(y) * px.width, px.width,
                  reinterpret_cast<QRgb*>(image.scanLine(y)));
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

class SystemTrayItem final : public StatusItem {
 public:
  SystemTrayItem() {
    QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
      const auto at = point();
      // Every reason other than Context, double and middle clicks included, goes to onActivate.
      if (reason == QSystemTrayIcon::Context) {
        if (onContextMenu) onContextMenu(at);
      } else if (onActivate) {
        onActivate(at);
      }
    });
  }
  ~SystemTrayItem() override { icon_.hide(); }

  Kind kind() const override { return Kind::systemTray; }
  bool showsLabel() const override { return false; }

  void show(const StatusItemLook& look) override {
    if (!sameIcon(look.icon, look_.icon)) icon_.setIcon(iconOf(look.icon));
    const QString tip = QString::fromStdString(look.toolTipBody.empty() ? look.toolTipTitle
                                                                        : look.toolTipTitle + "\n" + look.toolTipBody);
    if (tip != icon_.toolTip()) icon_.setToolTip(tip);
    // Must follow the icon comparison above, which needs the previous look.
    look_ = look;
    icon_.show();
  }
  void hide() override { icon_.hide(); }
  bool isShown() const override { return icon_.isVisible(); }

  // QSystemTrayIcon's own menu is left unset: a right click comes back as onContextMenu.
  bool setMenu(const std::vector<StatusMenuEntry>&) override { return false; }

  std::optional<ScreenRect> geometry() const override {
    const QRect g = icon_.geometry();
    if (g.isEmpty()) return std::nullopt;
    return ScreenRect{g.x(), g.y(), g.width(), g.height()};
  }

 private:
  std::optional<ScreenPoint> point() const {
    // Integer centre: x 100 with width 25 gives 112.
    if (auto g = geometry()) return ScreenPoint{g->x + g->width / 2, g->y + g->height / 2};
    return std::nullopt;
  }

  QSystemTrayIcon icon_;
  StatusItemLook look_;
};

}  // namespace

std::unique_ptr<StatusItem> makeSystemTrayItem() { return std::make_unique<SystemTrayItem>(); }

}  // namespace avrine
