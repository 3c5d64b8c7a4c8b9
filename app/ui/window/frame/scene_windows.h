#pragma once

#include <QObject>
#include <QWidget>
#include <map>
#include <memory>
#include <string_view>

#include "app/core/open_window_proxy.h"

namespace avrine {

class AppContainer;

// The scene windows "main" and "setup", and the settings window: what the tray item's window-opening action opens. Each
// is built on first use and kept; when one is hidden while the tray item is shown, the app returns to being an
// accessory. Main thread only.
class SceneWindows final : public QObject {
 public:
  SceneWindows(AppContainer& container, ApplicationActivation& activation);
  ~SceneWindows() override;

  // The window-opening action: opens (or brings forward) the window named `id`; other names do nothing.
  void open(std::string_view id);

  QWidget* window(WindowID id) const;

  // Opens (or brings forward) the one settings window.
  void openSettings();
  QWidget* settingsWindow() const { return settings_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AppContainer& container_;
  ApplicationActivation& activation_;
  std::map<WindowID, std::unique_ptr<QWidget>> windows_;
  std::unique_ptr<QWidget> settings_;
};

}  // namespace avrine
