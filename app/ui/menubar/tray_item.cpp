#include "app/ui/menubar/tray_item.h"

#include <QAction>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "app/core/app_container.h"
#include "app/ui/window/scene_windows.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"

namespace avrine {

std::string trayToolTip(const Estimate& estimate, Date now, Simulation simulation) {
  // The percent and the headline, and under them the status line when there is one.
  std::optional<std::string> percent;
  if (estimate.state != PowerState::noBattery) percent = StatusText::percentText(estimate.percent());
  std::string text = StatusText::joined({percent, StatusText::headline(estimate, now)}, StatusText::lineSeparator);
  if (auto line = StatusText::subline(estimate, now)) text += "\n" + *line;
  switch (simulation) {
    case Simulation::none: break;
    case Simulation::asked: text += "\n" + L10n::tr("Simulated battery"); break;
    case Simulation::fallback:
      text += "\n" + L10n::tr("Simulated battery: this machine's battery could not be read");
      break;
  }
  return text;
}

QIcon batteryIcon(std::int64_t percent, bool onPower, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal unit = size / 32.0;
  const QRectF body(2 * unit, 9 * unit, 25 * unit, 14 * unit);
  const QRectF tip(body.right(), 13 * unit, 3 * unit, 6 * unit);
  const QColor ink(Qt::black);
  p.setPen(QPen(ink, 2 * unit));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(body, 3 * unit, 3 * unit);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRoundedRect(tip, unit, unit);
  const double level = std::clamp<double>(static_cast<double>(percent) / 100.0, 0, 1);
  if (level > 0) {
    const QRectF inner = body.adjusted(3 * unit, 3 * unit, -3 * unit, -3 * unit);
    const QColor fill = onPower ? QColor(0x2e, 0x9e, 0x44) : (percent <= 20 ? QColor(0xd0, 0x30, 0x30) : ink);
    p.setBrush(fill);
    p.drawRect(QRectF(inner.left(), inner.top(), inner.width() * level, inner.height()));
  }
  return QIcon(pixmap);
}

TrayItem::TrayItem(AppContainer& container, OpenWindowProxy& router, ApplicationActivation& activation,
                   SceneWindows& scenes, std::function<void()> quit)
    : container_(container), router_(router), activation_(activation), scenes_(scenes), quit_(std::move(quit)) {
  QAction* open = menu_.addAction(QString::fromStdString(L10n::tr("Open Avrine")));
  QObject::connect(open, &QAction::triggered, [this] { openApp(); });
  menu_.addSeparator();
  QAction* quitAction = menu_.addAction(QString::fromStdString(L10n::tr("Quit Avrine")));
  QObject::connect(quitAction, &QAction::triggered, [this] {
    if (quit_) quit_();
  });
  icon_.setContextMenu(&menu_);
  QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) openApp();
  });

  refresh();
  estimate_ = container_.monitor().estimate.subscribe([this](const Estimate&) { refresh(); });
  showSetting_ = container_.settings().showInMenuBar.subscribe([this](bool on) { setShown(on); });
  setShown(container_.settings().showInMenuBar.value());
}

TrayItem::~TrayItem() { icon_.hide(); }

void TrayItem::setShown(bool shown) {
  shown_ = shown;
  icon_.setVisible(shown);
  if (shown) router_.install([&scenes = scenes_](std::string_view id) { scenes.open(id); });
}

void TrayItem::refresh() {
  const Estimate& e = container_.monitor().estimate.value();
  const bool onPower = e.state != PowerState::discharging && e.state != PowerState::noBattery;
  icon_.setIcon(batteryIcon(e.state == PowerState::noBattery ? 0 : e.percent(), onPower));
  icon_.setToolTip(QString::fromStdString(trayToolTip(e, container_.clock().now(), container_.simulation())));
}

void TrayItem::openApp() {
  activation_.setActivationPolicy(ApplicationActivation::Policy::regular);
  scenes_.open("main");
  activation_.activateIgnoringOtherApps();
}

}  // namespace avrine
