#pragma once

#include <functional>
#include <memory>

#include "app/core/app_delegate.h"
#include "app/core/open_window_proxy.h"
#include "platform/tray/status_item.h"

namespace avrine {

class AppContainer;
class PanelWindow;

// Everything the app shows: the scene windows, the tray item, the delegate's fallback windows and the
// quit confirmation. Built once the GUI event loop exists. Main thread only.
class GuiShell {
 public:
  // `quit` asks the app to quit through its quit decision and answers whether the quit goes ahead.
  // `item`: none takes this desktop's tray item.
  GuiShell(AppContainer& container, OpenWindowProxy& router, ApplicationActivation& activation,
           std::function<bool()> quit, std::unique_ptr<StatusItem> item = {});
  ~GuiShell();
  GuiShell(const GuiShell&) = delete;
  GuiShell& operator=(const GuiShell&) = delete;

  FallbackWindowFactory fallbackWindows() const;
  std::function<bool(bool chargeControlOn)> confirmQuit() const;

  bool trayShown() const;
  // The panel, once the tray item was clicked; none before.
  PanelWindow* panel() const;
  // What a click on the tray item does: opens the panel there, or closes it.
  void togglePanel(std::optional<ScreenPoint> click);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace avrine
