/*
 * Puts the app in the desktop's tray with a label, a status tooltip and a fixed menu of Open and
 * Quit. The constructor fills the menu once, connects the item's callbacks, and then creates the
 * label view, which pulls its tooltip text and pixel ratio through callbacks. The showInMenuBar
 * setting drives setShown(), which refreshes or hides that label, so the label must be created
 * before the setting is applied.
 */
#include "app/ui/menubar/tray_item.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "app/core/app_container.h"
#include "app/ui/window/scene_windows.h"
#include "platform/runloop/gui_thread.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"

namespace avrine {

std::string trayToolTip(const Estimate& estimate, Date now, Simulation simulation) {
  // The percent and the headline, and under them the status line when there is one.
  std::optional<std::string> percent;
  // The percent is left unset without a battery, since there is no charge to tell.
  if (estimate.state != PowerState::noBattery) percent = StatusText::percentText(estimate.percent());
  std::string text = StatusText::joined({percent, StatusText::headline(estimate, now)}, StatusText::lineSeparator);
  if (auto line = StatusText::subline(estimate, now)) text += "\n" + *line;
  // A simulation that was asked for is only named, while the fallback also gives its reason. With
  // a status line present, the fallback note becomes the third line; without one, the second.
  switch (simulation) {
    case Simulation::none: break;
    case Simulation::asked: text += "\n" + L10n::tr("Simulated battery"); break;
    case Simulation::fallback:
      text += "\n" + L10n::tr("Simulated battery: this machine's battery could not be read");
      break;
  }
  return text;
}

std::unique_ptr<StatusItem> makeDesktopStatusItem(RunLoop& main) {
  if (statusNotifierHostPresent()) {
    Logger::app().info("tray: status notifier item, with its label beside the icon");
    return makeStatusNotifierItem(main, "avrine", "Avrine");
  }
  Logger::app().info("tray: system tray icon, the menu-bar text in its tooltip");
  return makeSystemTrayItem();
}

TrayItem::TrayItem(AppContainer& container, OpenWindowProxy& router, ApplicationActivation& activation,
                   SceneWindows& scenes, std::function<void()> quit, std::unique_ptr<StatusItem> item)
    : container_(container),
      router_(router),
      activation_(activation),
      scenes_(scenes),
      quit_(std::move(quit)),
      item_(item ? std::move(item) : makeDesktopStatusItem(container.mainLoop())) {
  QAction* open = menu_.addAction(QString::fromStdString(L10n::tr("Open Avrine")));
  QObject::connect(open, &QAction::triggered, [this] { openApp(); });
  menu_.addSeparator();
  QAction* quitAction = menu_.addAction(QString::fromStdString(L10n::tr("Quit Avrine")));
  QObject::connect(quitAction, &QAction::triggered, [this] {
    // quit_ may be empty, and then the entry does nothing.
    if (quit_) quit_();
  });
  item_->onActivate = [this](std::optional<ScreenPoint> at) {
    // Checked at each click, so a handler set after construction takes over from opening the main
    // window.
    if (onClick)
      onClick(at);
    else
      openApp();
  };
  item_->onContextMenu = [this](std::optional<ScreenPoint> at) {
    // When the tray reports no position, the menu opens at the mouse pointer.
    menu_.popup(at ? QPoint(at->x, at->y) : QCursor::pos());
  };

  MenuBarLabelView::Inputs inputs{container_.monitor(),
                                  container_.settings(),
                                  container_.mainLoop(),
                                  container_.clock(),
                                  [this] { return motion_.reduceMotion(); },
                                  [this] {
                                    return trayToolTip(container_.monitor().estimate.value(), container_.clock().now(),
                                                       container_.simulation());
                                  },
                                  [] {
                                    const QScreen* screen = QGuiApplication::primaryScreen();
                                    // Without a primary screen the icon is drawn at a ratio of
                                    // 1.0.
                                    return screen ? screen->devicePixelRatio() : 1.0;
                                  }};
  label_ = std::make_unique<MenuBarLabelView>(std::move(inputs), *item_);
  showSetting_ = container_.settings().showInMenuBar.subscribe([this](bool on) { setShown(on); });
  // Applies the setting's present value; the subscription above serves later changes.
  setShown(container_.settings().showInMenuBar.value());
}

TrayItem::~TrayItem() { item_->hide(); }

QString TrayItem::toolTip() const {
  const StatusItemLook& look = label_->look();
  // The line break is added only when there is a body, so a title alone leaves no empty second
  // line.
  return QString::fromStdString(look.toolTipBody.empty() ? look.toolTipTitle
                                                         : look.toolTipTitle + "\n" + look.toolTipBody);
}

void TrayItem::setShown(bool shown) {
  requireGuiThread("TrayItem::setShown");
  shown_ = shown;
  if (shown) {
    label_->refresh();
    // The action refers to the scenes, not to this object, and hiding does not withdraw it.
    router_.install([&scenes = scenes_](std::string_view id) { scenes.open(id); });
  } else {
    label_->hide();
  }
}

void TrayItem::openApp() {
  activation_.setActivationPolicy(ApplicationActivation::Policy::regular);
  scenes_.open("main");
  activation_.activateIgnoringOtherApps();
}

}  // namespace avrine
