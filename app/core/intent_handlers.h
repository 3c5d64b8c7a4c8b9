#pragma once

#include <memory>

#include "app/core/open_window_proxy.h"
#include "platform/defaults/defaults.h"
#include "shared/core/observable.h"

namespace avrine {

class AppContainer;

// The in-app side of the two controls: turning charge control on or off, and opening the app. While
// installed, the charge setting's `enabled` is mirrored into the app-group key "chargeControlOn" for the
// control to show. Main thread only.
class IntentHandlers {
 public:
  static constexpr const char* kChargeControlOnKey = "chargeControlOn";

  IntentHandlers(AppContainer& container, OpenWindowProxy& router);
  ~IntentHandlers();
  IntentHandlers(const IntentHandlers&) = delete;
  IntentHandlers& operator=(const IntentHandlers&) = delete;

  // The handlers installed last, or none.
  static IntentHandlers* installed();

  void setChargeControl(bool on);
  void openApp();

 private:
  void mirror(bool on);

  AppContainer& container_;
  OpenWindowProxy& router_;
  Subscription chargeMirror_;
};

// Installs the handlers at launch; they stay installed while the returned object lives.
std::unique_ptr<IntentHandlers> installIntentHandlers(AppContainer& container, OpenWindowProxy& router);

}  // namespace avrine
