/*
 * Runs the app's entry in the desktop's tray: it picks the kind of tray item unless one is passed
 * in, supplies its label, tooltip and menu, and turns clicks and menu choices into app actions.
 * The label view pulls the tooltip text and the pixel ratio through callbacks, while changes of
 * the charge settings reach the menu through updateMenu(). A choice in the tray's own menu and one
 * in the Qt popup both end in choose(). The label has to exist before setShown() or toolTip()
 * runs, so the constructor creates it before it applies the show setting.
 */
#include "app/ui/menubar/tray/tray_item.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "app/core/app_container.h"
#include "app/core/intent_handlers.h"
#include "app/ui/window/frame/scene_windows.h"
#include "platform/runloop/gui_thread.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"

namespace avrine {

std::string trayToolTip(const Estimate& estimate, Date now, Simulation simulation) {
  // The percent and the headline, and under them the status line when there is one.
  std::optional<std::string> percent;
  // Without a battery the percent stays unset, so the first line carries no made-up figure beside
  // the headline.
  if (estimate.state != PowerState::noBattery) percent = StatusText::percentText(estimate.percent());
  std::string text = StatusText::joined({percent, StatusText::headline(estimate, now)}, StatusText::lineSeparator);
  if (auto line = StatusText::subline(estimate, now)) text += "\n" + *line;
  if (auto note = simulationNote(simulation)) text += "\n" + *note;
  return text;
}

std::unique_ptr<StatusItem> makeDesktopStatusItem(RunLoop& main) {
  if (statusNotifierHostPresent()) {
    StatusNotifierOptions options;
    const std::string host = statusNotifierHostProgram();
    // Whether the label can stand beside the icon depends on the host program, so it is asked for
    // before the item is made.
    options.showsLabel = hostShowsLabels(host);
    Logger::app().info(
        "tray: status notifier item shown by " + (host.empty() ? std::string("an unknown host") : host) +
        (options.showsLabel ? ", with its label beside the icon" : ", the menu-bar text in its tooltip"));
    return makeStatusNotifierItem(main, "avrine", "Avrine", std::move(options));
  }
  Logger::app().info("tray: system tray icon, the menu-bar text in its tooltip");
  return makeSystemTrayItem();
}

namespace TrayMenu {

// Builds the list from its arguments and the current language alone, so updateMenu() can compare
// two lists to see whether anything changed.
std::vector<StatusMenuEntry> entries(bool chargeControlOn, bool toppingUp, bool canTopUp, bool controllable,
                                     bool simulatedBattery) {
  auto command = [](Entry id, std::string label) { return StatusMenuEntry{id, std::move(label), true, std::nullopt}; };
  auto check = [](Entry id, std::string label, bool enabled, bool on) {
    return StatusMenuEntry{id, std::move(label), enabled, on};
  };
  // Id 0 lies outside Entry, which starts at 1, and the empty label is what updateMenu()
  // recognises a separator by.
  const StatusMenuEntry separator{0, "", true, std::nullopt};
  // Top Up needs charge control on, and then either an action to run or a top-up already under
  // way. With control on, canTopUp false and toppingUp true it is enabled and checked; with
  // control off it is disabled whatever the other two say.
  return {command(openApp, L10n::tr("Open Avrine")),
          command(panel, L10n::tr("Show Panel")),
          separator,
          // In the Charging page's words: the entry could only fail.
          controllable ? check(chargeControl, L10n::tr("Charge Control"), true, chargeControlOn)
                       : StatusMenuEntry{chargeControl,
                                         simulatedBattery
                                             ? L10n::tr("Charge Control isn’t available with a simulated battery")
                                             : L10n::tr("Charge Control isn’t available on this laptop"),
                                         false, std::nullopt},
          check(topUp, L10n::tr("Top Up"), chargeControlOn && (canTopUp || toppingUp), toppingUp),
          separator,
          command(settings, L10n::tr("Settings…")),
          command(quit, L10n::tr("Quit Avrine"))};
}

}  // namespace TrayMenu

TrayItem::TrayItem(AppContainer& container, OpenWindowProxy& router, ApplicationActivation& activation,
                   SceneWindows& scenes, std::function<void()> quit, std::unique_ptr<StatusItem> item)
    : container_(container),
      router_(router),
      activation_(activation),
      scenes_(scenes),
      quit_(std::move(quit)),
      item_(item ? std::move(item) : makeDesktopStatusItem(container.mainLoop())) {
  item_->onMenuEntry = [this](int id) { choose(id); };
  // onClick is looked up at each click, so it can be set or replaced after construction.
  item_->onActivate = [this](std::optional<ScreenPoint> at) {
    if (onClick)
      onClick(at);
    else
      openApp();
  };
  // Where the tray shows our menu itself, a right click never reaches us.
  item_->onContextMenu = [this](std::optional<ScreenPoint> at) {
    // Whether Top Up can be used comes from the topUp callback, which can change without a
    // settings change, so the menu is brought up to date just before it opens.
    updateMenu();
    menu_.popup(at ? QPoint(at->x, at->y) : QCursor::pos());
  };

  MenuBarLabelView::Inputs inputs{container_.monitor(),
                                  container_.settings(),
                                  container_.mainLoop(),
                                  container_.clock(),
                                  [this] { return motion_.reduceMotion(); },
                                  [this] {
                                    // Reads the estimate and the clock at each call, so a text
                                    // made later tells the state of that moment.
                                    return trayToolTip(container_.monitor().estimate.value(), container_.clock().now(),
                                                       container_.simulation());
                                  },
                                  [] {
                                    const QScreen* screen = QGuiApplication::primaryScreen();
                                    return screen ? screen->devicePixelRatio() : 1.0;
                                  }};
  // The view keeps a reference to the item. item_ and motion_ are declared before label_, so they
  // are destroyed after it.
  label_ = std::make_unique<MenuBarLabelView>(std::move(inputs), *item_);
  showSetting_ = container_.settings().showInMenuBar.subscribe([this](bool on) { setShown(on); });
  chargeSetting_ = container_.settings().charge.subscribe([this](const ChargeSettings&) { updateMenu(); });
  consentSetting_ = container_.settings().chargeConsent.subscribe([this](bool) { updateMenu(); });
  // Both calls apply the settings as they stand now; the subscriptions above are there for later
  // changes.
  updateMenu();
  setShown(container_.settings().showInMenuBar.value());
}

TrayItem::~TrayItem() { item_->hide(); }

QString TrayItem::toolTip() const {
  const StatusItemLook& look = label_->look();
  return QString::fromStdString(look.toolTipBody.empty() ? look.toolTipTitle
                                                         : look.toolTipTitle + "\n" + look.toolTipBody);
}

// Hiding leaves the router's action installed. That action holds a reference to the scenes and not
// to this object, so it does not depend on the tray item staying alive, only on the SceneWindows.
void TrayItem::setShown(bool shown) {
  requireGuiThread("TrayItem::setShown");
  shown_ = shown;
  if (shown) {
    label_->refresh();
    router_.install([&scenes = scenes_](std::string_view id) { scenes.open(id); });
  } else {
    label_->hide();
  }
}

void TrayItem::updateMenu() {
  const SettingsStore& settings = container_.settings();
  // Charge control counts as on only with the setting and the consent together; choose() uses the
  // same rule, so entry and action agree.
  const bool on = settings.charge->enabled && settings.chargeConsent.value();
  std::function<void(bool)> canTopUp = topUp ? topUp() : nullptr;
  auto entries = TrayMenu::entries(on, settings.charge->topUpUntil.has_value(), static_cast<bool>(canTopUp),
                                   container_.chargeHardware().chargeVia != "none",
                                   container_.chargeHardware().simulatedBattery);
  // entries_ starts empty and the built list never is, so the first call always goes on to fill
  // both menus.
  if (entries == entries_) return;
  entries_ = std::move(entries);
  // The same list goes to the tray item and to menu_, the popup that onContextMenu opens.
  trayShowsMenu_ = item_->setMenu(entries_);
  menu_.clear();
  for (const StatusMenuEntry& e : entries_) {
    if (e.label.empty()) {
      menu_.addSeparator();
      continue;
    }
    QAction* a = menu_.addAction(QString::fromStdString(e.label));
    a->setEnabled(e.enabled);
    // An unset value means a plain command, while a set false still makes a check item, only
    // unchecked.
    if (e.checked) {
      a->setCheckable(true);
      a->setChecked(*e.checked);
    }
    // The id is copied because e refers into entries_, which the next rebuild replaces.
    QObject::connect(a, &QAction::triggered, [this, id = e.id] { choose(id); });
  }
}

void TrayItem::choose(int id) {
  switch (id) {
    case TrayMenu::openApp: openApp(); break;
    case TrayMenu::panel:
      // Unlike a click on the item, this has no fallback to the main window, and no click position
      // to pass on.
      if (onClick) onClick(std::nullopt);
      break;
    case TrayMenu::chargeControl: {
      // choose() is public and takes any id, so the condition that disables the entry is tested
      // here again.
      if (container_.chargeHardware().chargeVia == "none") break;
      const SettingsStore& settings = container_.settings();
      const bool on = settings.charge->enabled && settings.chargeConsent.value();
      // Without the helper it could only fail: the Charging page says why and installs it.
      if (!on && container_.charge().helper.status.value() != ServiceStatus::enabled) {
        // Only turning on needs the helper; turning off skips this branch. The page is set before
        // the window opens, so the request is already waiting when it does.
        container_.navigation().pending.set(SidebarItem::charging);
        openApp();
        break;
      }
      // As the desktop's control does: the app's own action, which asks for consent where it must.
      if (IntentHandlers* handlers = IntentHandlers::installed())
        handlers->toggle(!on, [](const IntentReply& reply) {
          if (reply.status != IntentReply::Status::answered)
            Logger::app().notice("tray: charge control: " + reply.text);
        });
      break;
    }
    case TrayMenu::topUp:
      // The action is fetched afresh, since it may have gone after the menu was built. It receives
      // the opposite of the current state: with topUpUntil set it gets false, without it true.
      if (auto action = topUp ? topUp() : nullptr) action(!container_.settings().charge->topUpUntil.has_value());
      break;
    case TrayMenu::settings:
      activation_.activateIgnoringOtherApps();
      scenes_.openSettings();
      break;
    case TrayMenu::quit:
      // Nothing after it: the quit may take the item with it.
      if (quit_) quit_();
      return;
    default: break;
  }
  // Reached after every choice but Quit, unknown ids included, to pick up changes that no settings
  // subscription reports.
  updateMenu();
}

void TrayItem::openApp() {
  activation_.setActivationPolicy(ApplicationActivation::Policy::regular);
  scenes_.open("main");
  activation_.activateIgnoringOtherApps();
}

}  // namespace avrine
