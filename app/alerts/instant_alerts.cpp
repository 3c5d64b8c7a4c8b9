/*
 * Decides from one sample of estimate, reading and system load which single instant alert to
 * raise, and converts the state that carries over between samples to and from JSON. An evaluation
 * first updates that state from the power source and the temperatures, then tries the alerts in a
 * fixed order until one is chosen. Repeats are held back in two ways: armed flags, which a change
 * of power source sets anew, and cooldowns measured from the last firing. The caller has to feed
 * the returned state into the next call, or the same alert would be raised again.
 */
#include "app/alerts/instant_alerts.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"

namespace avrine {

void to_json(nlohmann::json& j, const InstantAlertState& s) {
  j = nlohmann::json::object();
  j["lastFired"] = s.lastFired;
  j["lowBatteryArmed"] = s.lowBatteryArmed;
  json::put(j, "wasExternal", s.wasExternal);
  j["plugNoticePending"] = s.plugNoticePending;
  j["lowPercentArmed"] = s.lowPercentArmed;
  j["limitArmed"] = s.limitArmed;
  j["fullArmed"] = s.fullArmed;
  json::put(j, "tempAboveSince", s.tempAboveSince);
}

// Starting from a fresh state lets an absent key fall back to its default rather than keep what
// the target held before. A "lastFired" that is present but not an object rejects the whole
// record.
void from_json(const nlohmann::json& j, InstantAlertState& s) {
  s = InstantAlertState{};
  if (auto fired = json::optional<nlohmann::json>(j, "lastFired")) {
    if (!fired->is_object()) throw json::DecodeError("lastFired: expected an object");
    for (const auto& [key, date] : fired->items()) s.lastFired[key] = json::decodeValue<Date>(date, "lastFired");
  }
  if (auto v = json::optional<bool>(j, "lowBatteryArmed")) s.lowBatteryArmed = *v;
  // Absence has a meaning here: with no value, the next evaluation handles the power source as
  // changed and sets the armed flags for it.
  s.wasExternal = json::optional<bool>(j, "wasExternal");
  if (auto v = json::optional<bool>(j, "plugNoticePending")) s.plugNoticePending = *v;
  if (auto v = json::optional<bool>(j, "lowPercentArmed")) s.lowPercentArmed = *v;
  if (auto v = json::optional<bool>(j, "limitArmed")) s.limitArmed = *v;
  if (auto v = json::optional<bool>(j, "fullArmed")) s.fullArmed = *v;
  s.tempAboveSince = json::optional<Date>(j, "tempAboveSince");
}

// The cooldown checks below look up "overheat", "heat", "charger" and "temp" as literals, so a key
// renamed only here would never be found there and its cooldown would stop working.
std::string alertKey(const InstantAlert& alert) {
  struct Key {
    const char* operator()(const InstantAlert::Charger&) const { return "charger"; }
    const char* operator()(const InstantAlert::Hot&) const { return "heat"; }
    const char* operator()(const InstantAlert::LowBattery&) const { return "low"; }
    const char* operator()(const InstantAlert::PluggedIn&) const { return "low"; }
    const char* operator()(const InstantAlert::Overheating&) const { return "overheat"; }
    const char* operator()(const InstantAlert::LowPercent&) const { return "low"; }
    const char* operator()(const InstantAlert::ChargedToLimit&) const { return "charged"; }
    const char* operator()(const InstantAlert::Temperature&) const { return "temp"; }
    const char* operator()(const InstantAlert::FullyCharged&) const { return "charged"; }
  };
  return std::visit(Key{}, alert.value);
}

namespace {

// A key that has never fired counts as cooled down, and the limit is inclusive: with a cooldown of
// 3600, an alert can fire again exactly 3600 seconds later.
bool cooledDown(const InstantAlertState& state, const char* key, double cooldown, Date now) {
  auto it = state.lastFired.find(key);
  return it == state.lastFired.end() || now - it->second >= cooldown;
}

}  // namespace

InstantAlertOutcome evaluateInstantAlerts(const Estimate& estimate, const Reading& reading,
                                          const std::optional<SystemLoad>& load, const InstantAlertSwitches& switches,
                                          InstantAlertState s, Date now, const InstantAlertThresholds& t) {
  const bool ext = reading.external;
  const std::int64_t p = estimate.percent();

  // Power-source bookkeeping.
  if (!s.wasExternal || *s.wasExternal != ext) {
    if (ext) {
      s.lowPercentArmed = false;
      // Armed only when there is still something to reach: with a target of 80, plugging in at 79
      // arms the alert, plugging in at 80 does not.
      s.limitArmed = p < estimate.targetPercent;
      s.fullArmed = p < 100;
      // Needs a known earlier state on battery. An empty wasExternal does not equal false, so a
      // first evaluation that is already plugged in gives no notice.
      if (s.wasExternal == false) s.plugNoticePending = switches.pluggedIn;
      s.lowBatteryArmed = true;
    } else {
      // Unplugging at or below the chosen percent leaves the alert unarmed: with 20 chosen, 25
      // arms it and 15 does not. With none chosen the comparison is against 0, so a percent chosen
      // later in the same discharge can still fire.
      s.lowPercentArmed = switches.lowPercentBelow.value_or(0) < p;
      s.limitArmed = false;
      s.fullArmed = false;
      s.plugNoticePending = false;
    }
  } else if (ext) {
    s.lowBatteryArmed = true;
  } else {
    s.plugNoticePending = false;
  }
  s.wasExternal = ext;

  // Temperature tracking.
  struct Hottest {
    ComponentKind kind;
    double celsius;
  };
  std::optional<Hottest> hottest;
  if (load && switches.tempThreshold && (load->cpuTemp || load->gpuTemp)) {
    if (load->cpuTemp && (!load->gpuTemp || *load->cpuTemp >= *load->gpuTemp)) {
      hottest = Hottest{ComponentKind::cpu, *load->cpuTemp};
    } else {
      hottest = Hottest{ComponentKind::gpu, *load->gpuTemp};
    }
    const double threshold = *switches.tempThreshold;
    // Between the two limits the start time stays as it was. With a threshold of 90 and a
    // hysteresis of 5, the time starts at 90, survives a dip to 87 and is cleared below 85.
    if (hottest->celsius >= threshold) {
      if (!s.tempAboveSince) s.tempAboveSince = now;
    } else if (hottest->celsius < threshold - t.tempHysteresis) {
      s.tempAboveSince.reset();
    }
  } else {
    s.tempAboveSince.reset();
  }

  // An alert that loses to an earlier one usually keeps its armed flag or cooldown untouched, so
  // it can still be raised by the next sample.
  std::optional<InstantAlert> alert;

  // The plugged-in notice waits until the estimate can say when charging ends.
  if (s.plugNoticePending) {
    // Discharging, or charging without a settled end time, leaves the notice pending for a later
    // sample; the last three states drop it.
    switch (estimate.state) {
      case PowerState::discharging: break;
      case PowerState::charging:
        if (!estimate.settling && (estimate.to80 || estimate.full))
          alert = InstantAlert{InstantAlert::PluggedIn{p, estimate.targetPercent, estimate.to80, estimate.full, {}}};
        break;
      case PowerState::hold:
        alert =
            InstantAlert{InstantAlert::PluggedIn{p, estimate.targetPercent, {}, {}, estimate.holdPercent.value_or(p)}};
        break;
      case PowerState::full:
        alert = InstantAlert{InstantAlert::PluggedIn{p, estimate.targetPercent, {}, {}, std::int64_t{100}}};
        break;
      case PowerState::acDischarging:
      case PowerState::notCharging:
      case PowerState::noBattery: s.plugNoticePending = false; break;
    }
    if (alert) {
      const auto& plugged = std::get<InstantAlert::PluggedIn>(alert->value);
      // A notice that reports a held charge already says the limit is reached, so the separate
      // alert is disarmed. A hold at 80 leaves the full-charge alert armed; one at 100 disarms
      // both.
      if (plugged.held) {
        s.limitArmed = false;
        if (*plugged.held >= 100) s.fullArmed = false;
      }
      s.plugNoticePending = false;
    }
  }

  // Charge-control facts.
  std::optional<int> limitBelow100;
  bool calibrating = false;
  if (estimate.control) {
    if (const auto* c = std::get_if<ChargeControlStatus::Charging>(&estimate.control->value)) {
      if (c->limit < 100) limitBelow100 = c->limit;
    } else if (const auto* h = std::get_if<ChargeControlStatus::Held>(&estimate.control->value)) {
      if (h->limit < 100) limitBelow100 = h->limit;
    }
    calibrating = estimate.control->kind() == ChargeControlStatus::Case::calibrating;
  }

  const bool discharging = estimate.state == PowerState::discharging;
  if (!alert && switches.fullyCharged && ext && s.fullArmed && !calibrating &&
      (estimate.state == PowerState::full || p >= 100)) {
    // Full also implies that any lower limit was passed, so both flags are cleared to avoid a
    // second alert for the same charge.
    alert = InstantAlert{InstantAlert::FullyCharged{}};
    s.limitArmed = false;
    s.fullArmed = false;
    s.plugNoticePending = false;
  }
  if (!alert && switches.chargedToLimit && ext && s.limitArmed && limitBelow100 && p >= *limitBelow100) {
    alert = InstantAlert{InstantAlert::ChargedToLimit{*limitBelow100}};
    s.limitArmed = false;
    s.plugNoticePending = false;
  }
  if (!alert && switches.lowBattery && s.lowBatteryArmed && !ext && discharging && !estimate.settling &&
      estimate.until && *estimate.until - now <= t.lowBatteryWithin) {
    // Whole minutes, rounded down but never below 1: 899 seconds give 14, and 100 seconds give 1.
    auto minutes = static_cast<std::int64_t>(std::trunc((*estimate.until - now) / 60));
    if (minutes < 2) minutes = 1;
    alert = InstantAlert{InstantAlert::LowBattery{minutes, p, *estimate.until}};
    s.lowBatteryArmed = false;
    // The time warning silences the percent warning for this discharge. The reverse does not hold:
    // after a percent warning, the time warning can still follow.
    s.lowPercentArmed = false;
  }
  if (!alert && switches.lowPercentBelow && s.lowPercentArmed && !ext && discharging &&
      *switches.lowPercentBelow >= p) {
    alert = InstantAlert{InstantAlert::LowPercent{p, estimate.settling ? std::optional<Date>{} : estimate.until}};
    s.lowPercentArmed = false;
  }
  if (!alert && switches.overheating && load && load->thermal >= 2 &&
      cooledDown(s, "overheat", t.overheatCooldown, now)) {
    alert = InstantAlert{InstantAlert::Overheating{load->cpuTemp, load->fanRPM, load->thermal != 2, {}}};
  }
  if (!alert && switches.heat && reading.temperature &&
      *reading.temperature >= (reading.charging ? t.hotCharging : t.hotOther) &&
      cooledDown(s, "heat", t.heatCooldown, now)) {
    alert = InstantAlert{InstantAlert::Hot{*reading.temperature, reading.charging}};
  }
  if (!alert && switches.charger && cooledDown(s, "charger", t.chargerCooldown, now)) {
    if (auto verdict = ChargerVerdict::make(reading, estimate); verdict && verdict->isCantKeepUp())
      alert = InstantAlert{InstantAlert::Charger{*verdict}};
  }
  if (!alert && hottest && s.tempAboveSince && hottest->celsius >= *switches.tempThreshold &&
      now - *s.tempAboveSince >= t.tempHold && cooledDown(s, "temp", t.tempCooldown, now)) {
    // Reading the threshold is valid because hottest is set only when one is chosen. The current
    // sample must itself be at the threshold, so a dip to 87 under a threshold of 90 delays the
    // alert without restarting the hold time.
    alert = InstantAlert{InstantAlert::Temperature{hottest->kind, hottest->celsius, *switches.tempThreshold}};
  }

  if (alert) s.lastFired[alertKey(*alert)] = now;
  return {alert, s};
}

}  // namespace avrine
