#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/charge/charge_controller.h"
#include "app/core/settings_store.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"

namespace avrine {

// What the charging page's controls do: each writes its field of the charge settings through the
// settings store at once and, where the change should reach the battery now, asks the monitor for a
// sample; the helper is installed, approved and removed through the controller's helper client. It also
// holds the page's view-local flags. Lives as long as the page; main thread only. No Qt, so that the
// decisions are tested on the fake run loop.
class ChargingActions {
 public:
  struct Services {
    ChargeController& charge;
    SettingsStore& settings;
    RunLoop& loop;
    std::function<void()> sample;  // the monitor's immediate sample
  };

  // A limit slider that stops moving without letting go asks for its sample this long after the last step.
  static constexpr double kLimitSettle = 0.3;

  explicit ChargingActions(Services services);
  ~ChargingActions();
  ChargingActions(const ChargingActions&) = delete;
  ChargingActions& operator=(const ChargingActions&) = delete;

  // View-local state; lost when the page is left.
  Observable<bool> askConsent{false};          // the consent sheet is up
  Observable<bool> confirmCalibration{false};  // the calibration confirmation is up
  bool pendingLowPower = false;                // the sheet came from the Low Power Mode toggle
  // Why installing or removing the helper failed, shown on the page until the next attempt.
  Observable<std::optional<std::string>> helperError;
  // A removal is under way.
  Observable<bool> removing{false};

  // Charge Control.
  bool isChargeControlOn() const;
  void setChargeControl(bool on);
  void allowConsent();
  void cancelConsent();
  // Brings the consent sheet up when the helper is enabled and charge control is on without consent.
  void askConsentIfNeeded();
  // The app became active: an approval given meanwhile shows.
  void refreshHelperStatus();
  void installHelper();
  void removeHelper();

  // Limit and Top Up. The slider writes every step it passes; its sample waits for the drag to end.
  void setLimit(double sliderValue);
  void limitDragEnded();
  void setSailing(int sailing);
  void startTopUp();
  void stopTopUp();

  // Schedule.
  void setSchedule(bool on);
  void setFullBy(std::optional<int> hour, std::optional<int> minute);
  void setWeekday(int weekday, bool on);

  // Calibration.
  void requestCalibration();  // "Start…": asks first
  void confirmCalibrationStart();
  void dismissCalibration();  // the confirmation closed, whichever way
  void stopCalibration();

  // Protection, Low Power Mode and the light.
  void setHeatProtection(bool on);
  void setHeatThreshold(double celsius);
  void setStopWhileAsleep(bool on);
  void setDischargeToLimit(bool on);
  void setLowPowerMode(bool on);
  void setLowPowerBelow(int percent);
  void setLight(ChargeLightMode mode);

  bool limitSamplePending() const { return limitSample_.isActive(); }

 private:
  void edit(const std::function<void(ChargeSettings&)>& change);
  void sampleNow();

  Services s_;
  Timer limitSample_;
  bool helperWasEnabled_ = false;
  Subscription helperStatus_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
