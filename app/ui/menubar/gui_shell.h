#pragma once

#include <functional>
#include <memory>

#include "app/core/app_delegate.h"
#include "app/core/open_window_proxy.h"

namespace avrine {

class AppContainer;

// Everything the app shows: the scene windows, the tray item, the delegate's fallback windows and the
// quit confirmation. Built once the GUI event loop exists. Main thread only.
class GuiShell {
 public:
  // `quit` asks the app to quit through its quit decision.
  GuiShell(AppContainer& container, OpenWindowProxy& router, ApplicationActivation& activation,
           std::function<void()> quit);
  ~GuiShell();
  GuiShell(const GuiShell&) = delete;
  GuiShell& operator=(const GuiShell&) = delete;

  FallbackWindowFactory fallbackWindows() const;
  std::function<bool(bool chargeControlOn)> confirmQuit() const;

  bool trayShown() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace avrine
