#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "app/core/app_intents.h"
#include "app/core/open_window_proxy.h"
#include "shared/core/date.h"
#include "shared/core/observable.h"
#include "shared/records/estimate.h"

namespace avrine {

class AppContainer;

// The in-app side of the widget host's two controls: the charge-control toggle and the time-left button
// that opens the app. While installed it keeps the controls current: whether charge control is in force
// (on, and consented to) is mirrored into the app-group key "chargeControlOn" that the toggle shows, and
// each control is reloaded when what it shows has changed. Main thread only.
class IntentHandlers {
 public:
  static constexpr const char* kChargeControlOnKey = "chargeControlOn";
  static constexpr const char* kChargeControlKind = "AvrineChargeControl";
  static constexpr const char* kTimeLeftKind = "AvrineBatteryTimeLeft";
  // While the power state stays the same, the time-left control is reloaded at most this often.
  static constexpr double kTimeLeftReloadSpacing = 1800;

  IntentHandlers(AppContainer& container, OpenWindowProxy& router);
  ~IntentHandlers();
  IntentHandlers(const IntentHandlers&) = delete;
  IntentHandlers& operator=(const IntentHandlers&) = delete;

  // The handlers installed last, or none: what the controls' actions wait for.
  static IntentHandlers* installed();

  // The toggle: turns charge control on or off as the action does, and answers.
  void toggle(bool on, AppIntents::Done done);
  // The time-left button: opens the main window.
  void open();

  // Stores `on` under kChargeControlOnKey unless it is already there, then reloads the toggle.
  void publishChargeControlOn(bool on);

 private:
  void schedule(bool& scheduled, void (IntentHandlers::*job)());
  void publishMirror();
  void reloadTimeLeftControl();
  void reload(const char* kind);

  AppContainer& container_;
  OpenWindowProxy& router_;
  AppIntents actions_;
  Subscription chargeWatch_;
  Subscription consentWatch_;
  Subscription estimateWatch_;
  bool mirrorScheduled_ = false;
  bool timeLeftScheduled_ = false;
  // The power state and time of the last time-left reload.
  std::optional<std::pair<PowerState, Date>> lastTimeLeftReload_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Installs the handlers at launch; they stay installed while the returned object lives.
std::unique_ptr<IntentHandlers> installIntentHandlers(AppContainer& container, OpenWindowProxy& router);

}  // namespace avrine
