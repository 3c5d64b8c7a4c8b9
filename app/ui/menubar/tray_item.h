#pragma once

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "app/core/app_container.h"
#include "app/core/open_window_proxy.h"
#include "shared/core/observable.h"
#include "shared/records/estimate.h"

namespace avrine {

class SceneWindows;

// The tooltip: the status line, and under it a note while the battery is the simulated one, so that a
// battery that could not be read is never taken for a working one.
std::string trayToolTip(const Estimate& estimate, Date now, Simulation simulation);

// A plain battery: an outline with a tip, filled to `percent`, drawn for the tray at `size` pixels.
QIcon batteryIcon(std::int64_t percent, bool onPower, int size = 32);

// The menu-bar extra as a system-tray item: the battery icon, the status line as its tooltip, a click
// that opens the main window and a menu with Open and Quit. Shown while the setting showInMenuBar is on;
// while shown it hands the window router its window-opening action (the first one stays). Main thread.
class TrayItem {
 public:
  // `quit` asks the app to quit (the quit decision still applies).
  TrayItem(AppContainer& container, OpenWindowProxy& router, ApplicationActivation& activation, SceneWindows& scenes,
           std::function<void()> quit);
  ~TrayItem();
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  bool shown() const { return shown_; }
  QString toolTip() const { return icon_.toolTip(); }
  QSystemTrayIcon& icon() { return icon_; }

  // What the panel's open-app button does: a regular app, the main window, in front.
  void openApp();

 private:
  void setShown(bool shown);
  void refresh();

  AppContainer& container_;
  OpenWindowProxy& router_;
  ApplicationActivation& activation_;
  SceneWindows& scenes_;
  std::function<void()> quit_;
  QSystemTrayIcon icon_;
  QMenu menu_;
  bool shown_ = false;
  Subscription estimate_;
  Subscription showSetting_;
};

}  // namespace avrine
