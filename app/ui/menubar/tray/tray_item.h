#pragma once

#include <QMenu>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/app_container.h"
#include "app/core/open_window_proxy.h"
#include "app/ui/menubar/tray/menu_bar_label.h"
#include "platform/tray/motion_preference.h"
#include "platform/tray/status_item.h"
#include "shared/core/observable.h"
#include "shared/records/estimate.h"

namespace avrine {

class SceneWindows;

// The tooltip: the status line, and under it a note while the battery is the simulated one, so that a
// battery that could not be read is never taken for a working one.
std::string trayToolTip(const Estimate& estimate, Date now, Simulation simulation);

// The item this desktop's tray takes: our StatusNotifierItem (symbolic icon, menu, and the label where
// the host shows labels) where a tray host watches for one, else QSystemTrayIcon (icon and tooltip).
std::unique_ptr<StatusItem> makeDesktopStatusItem(RunLoop& main);

// The item's menu: Open Avrine, the panel, Charge Control and Top Up as check items with their state,
// Settings… and Quit. Top Up can be chosen while charge control is on and `canTopUp`. On a laptop whose
// charging cannot be controlled (`controllable` false) the Charge Control entry says so and cannot be chosen;
// chosen without the helper, it opens the Charging page, which says what is missing. The simulated battery,
// shown because no battery of this machine could be read, is named as the reason.
namespace TrayMenu {
enum Entry { openApp = 1, panel, chargeControl, topUp, settings, quit };
std::vector<StatusMenuEntry> entries(bool chargeControlOn, bool toppingUp, bool canTopUp, bool controllable = true,
                                     bool simulatedBattery = false);
}  // namespace TrayMenu

// The menu-bar extra as an item in the desktop's tray: the label (glyph or symbol and the menu-bar
// text), the status line as its tooltip, a click that runs `onClick` (the panel; the main window until
// one is set) and the menu of TrayMenu. Shown while the setting showInMenuBar is on; while shown
// it hands the window router its window-opening action (the first one stays). Main thread.
class TrayItem {
 public:
  // `quit` asks the app to quit (the quit decision still applies). `item`: none takes this desktop's.
  TrayItem(AppContainer& container, OpenWindowProxy& router, ApplicationActivation& activation, SceneWindows& scenes,
           std::function<void()> quit, std::unique_ptr<StatusItem> item = {});
  ~TrayItem();
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  bool shown() const { return shown_; }
  // The tooltip as the tray shows it: title, then body.
  QString toolTip() const;
  StatusItem& item() { return *item_; }
  MenuBarLabelView& label() { return *label_; }

  // What a click on the item does; the point is where the tray reported the click, if it did.
  std::function<void(std::optional<ScreenPoint>)> onClick;

  // What the panel's open-app button does: a regular app, the main window, in front.
  void openApp();

  // Top Up as the menu may use it now; empty while it may not (set by the shell, as for the panel).
  std::function<std::function<void(bool)>()> topUp;
  // Runs what the menu entry `id` (a TrayMenu::Entry) does.
  void choose(int id);
  // Brings the menu in line with the settings.
  void updateMenu();
  const std::vector<StatusMenuEntry>& menuEntries() const { return entries_; }

 private:
  void setShown(bool shown);

  AppContainer& container_;
  OpenWindowProxy& router_;
  ApplicationActivation& activation_;
  SceneWindows& scenes_;
  std::function<void()> quit_;
  std::unique_ptr<StatusItem> item_;
  MotionPreference motion_;
  std::unique_ptr<MenuBarLabelView> label_;
  QMenu menu_;
  std::vector<StatusMenuEntry> entries_;
  bool trayShowsMenu_ = false;
  bool shown_ = false;
  Subscription showSetting_, chargeSetting_, consentSetting_;
};

}  // namespace avrine
