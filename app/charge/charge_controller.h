#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/charge/charge_helping.h"
#include "app/charge/helper_client.h"
#include "app/core/settings_store.h"
#include "platform/defaults/defaults.h"
#include "shared/core/clock.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"
#include "shared/records/charge_control_status.h"
#include "shared/records/charge_model.h"
#include "shared/records/reading.h"

namespace avrine {

// Charge control as the rest of the app reaches it. The policy is not run yet: every tick reports
// `off` and sends nothing; the restores on sleep and on quit already go to the helper. Main thread only.
class ChargeController {
 public:
  static constexpr const char* kMayBeEngagedKey = "charge.mayBeEngaged";
  static constexpr double kRestoreTimeout = 2;

  struct Services {
    HelperClient* helper = nullptr;
    ChargeHelping* transport = nullptr;  // the same client, as the controller's transport
    SettingsStore* settings = nullptr;
    Defaults* defaults = nullptr;  // the standard user defaults
    const Clock* clock = nullptr;
  };

  ChargeController(Services services, std::function<bool()> isApproved, double callTimeout);
  ~ChargeController();
  ChargeController(const ChargeController&) = delete;
  ChargeController& operator=(const ChargeController&) = delete;

  HelperClient& helper;
  ChargeHelping& transport;
  // Whether the helper's registration is enabled.
  std::function<bool()> isApproved;
  const double callTimeout;

  Observable<ChargeControlStatus> status{ChargeControlStatus::off()};
  Observable<std::optional<std::string>> lastError;
  std::optional<ChargeCommand> applied;
  Date appliedAt = Date::distantPast();
  std::optional<Reading> lastReading;
  bool asleep = false;
  bool inFlight = false;
  bool lowPowerInFlight = false;
  // Charging may still be held back or the adapter switched off by an earlier run.
  bool adapterMayBeOff = false;

  // The charge tick of one sample; publishes and returns the status.
  ChargeControlStatus update(const Reading& reading);
  void willSleep();
  // Asks the helper to restore normal charging when charge control is or may still be engaged,
  // waiting at most kRestoreTimeout.
  void restoreOnQuit();
  void turnOnLowPowerModeNow();
  void startTopUp(double hours);
  void stopTopUp();

 private:
  bool consent() const;

  SettingsStore& settings_;
  Defaults& defaults_;
  const Clock& clock_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
