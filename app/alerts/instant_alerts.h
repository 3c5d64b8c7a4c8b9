#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "shared/core/date.h"
#include "shared/records/alert_records.h"
#include "shared/records/app_settings.h"
#include "shared/records/estimate.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"

namespace avrine {

// What the instant alerts remember between samples. Every key is read only when present, so an older
// or partial record still loads.
struct InstantAlertState {
  static constexpr const char* kDefaultsKey = "instantAlertState.v1";

  std::map<std::string, Date> lastFired;  // alert key -> when it last fired
  bool lowBatteryArmed = true;
  std::optional<bool> wasExternal;  // external power at the previous evaluation
  bool plugNoticePending = false;   // a plugged-in notice waits for a usable estimate
  bool lowPercentArmed = false;
  bool limitArmed = false;
  bool fullArmed = false;
  std::optional<Date> tempAboveSince;  // the hottest of CPU and GPU at or above the threshold since

  bool operator==(const InstantAlertState&) const = default;
};

void to_json(nlohmann::json& j, const InstantAlertState& s);
void from_json(const nlohmann::json& j, InstantAlertState& s);

struct InstantAlertThresholds {
  double hotCharging = 40.0;  // °C
  double hotOther = 45.0;     // °C
  double lowBatteryWithin = 900;
  double chargerCooldown = 3600;
  double heatCooldown = 7200;
  double overheatCooldown = 1800;
  double tempHold = 120;
  double tempCooldown = 1800;
  double tempHysteresis = 5.0;  // °C
};

// "charger", "heat", "low", "overheat", "temp" or "charged": the cooldown entry and, after "instant-", the
// notification identifier. Alerts that share a key replace each other's notification.
std::string alertKey(const InstantAlert& alert);

struct InstantAlertOutcome {
  std::optional<InstantAlert> alert;
  InstantAlertState state;
};

// The instant alert one sample raises, at most one, and the state after it. Pure.
InstantAlertOutcome evaluateInstantAlerts(const Estimate& estimate, const Reading& reading,
                                          const std::optional<SystemLoad>& load, const InstantAlertSwitches& switches,
                                          InstantAlertState state, Date now,
                                          const InstantAlertThresholds& thresholds = {});

}  // namespace avrine
