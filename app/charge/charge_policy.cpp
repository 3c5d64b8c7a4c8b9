#include "app/charge/charge_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace avrine {

namespace {

std::optional<std::uint8_t> lightFor(ChargeLightMode mode, bool charging) {
  switch (mode) {
    case ChargeLightMode::system: return std::nullopt;
    case ChargeLightMode::off: return ChargeCommand::kLightOff;
    case ChargeLightMode::showLimit: return charging ? ChargeCommand::kLightOrange : ChargeCommand::kLightGreen;
  }
  return std::nullopt;
}

int toInt(std::int64_t v) {
  return static_cast<int>(
      std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

ChargePolicyResult evaluateChargePolicy(const ChargeSettings& settings, const Reading& reading, bool asleep,
                                        const ChargePolicyState& previous) {
  const auto command = [&settings](bool charging, bool adapter) {
    return ChargeCommand{charging, adapter, lightFor(settings.chargeLight, charging)};
  };

  const auto fraction = reading.fraction();
  if (!settings.enabled || !fraction)
    return {ChargeControlStatus::off(), ChargeCommand::neutral(), ChargePolicyState{}};

  // The system's own percent wins even when the capacities are known, so that we agree with what it shows.
  const std::int64_t percent = reading.osPercent ? *reading.osPercent : std::llround(*fraction * 100.0);
  const std::int64_t storedLimit = settings.limit;
  const std::int64_t limit =
      std::clamp<std::int64_t>(storedLimit, ChargeSettings::kMinimumLimit, ChargeSettings::kMaximumLimit);
  const std::int64_t resumeBelow =
      std::max<std::int64_t>(storedLimit - static_cast<std::int64_t>(settings.sailing), kMinimumResumePercent);
  const auto& heat = settings.heatProtection;
  const auto& celsius = reading.temperature;

  // Top Up beats everything but "off"; an expired one or one on battery is the controller's to clear.
  if (settings.topUpUntil && *settings.topUpUntil > reading.date && reading.external)
    return {ChargeControlStatus::topUp(settings.topUpUntil), command(true, true),
            ChargePolicyState{false, previous.heatPaused}};

  if (settings.calibration) {
    const auto step = settings.calibration->step;
    if (step == CalibrationStep::discharge) {
      // Run from the battery while plugged in and awake; the adapter is never switched off during sleep.
      return {ChargeControlStatus::calibrating(step), command(false, !reading.external || asleep), previous};
    }
    // No hysteresis while calibrating: the step resumes as soon as the battery is below the threshold.
    if (heat && celsius && *celsius >= *heat)
      return {ChargeControlStatus::heatPaused(*celsius), command(false, true), previous};
    return {ChargeControlStatus::calibrating(step), command(true, true), previous};
  }

  if (asleep && settings.stopWhileAsleep && reading.external)
    return {ChargeControlStatus::asleep(), command(false, true), previous};

  bool hot = false;
  if (heat && celsius) {
    if (*celsius >= *heat)
      hot = true;
    else if (*celsius <= *heat - kHeatHysteresisCelsius)
      hot = false;
    else
      hot = previous.heatPaused;
  }

  // With the adapter off nothing charges, so this wins over a heat pause; holding makes the battery
  // stay at the limit once it has come down to it.
  if (settings.dischargeToLimit && reading.external && percent > limit)
    return {ChargeControlStatus::dischargingToLimit(toInt(limit)), command(false, false), ChargePolicyState{true, hot}};

  bool holding;
  if (storedLimit >= ChargeSettings::kMaximumLimit)
    holding = false;
  else if (percent >= limit)
    holding = true;
  else if (percent < resumeBelow)
    holding = false;
  else
    holding = previous.holding;

  if (hot) {
    // Keep the holding memory so that a battery at its limit stays held after it has cooled.
    return {ChargeControlStatus::heatPaused(*celsius), command(false, true), ChargePolicyState{holding, true}};
  }
  if (holding)
    return {ChargeControlStatus::held(toInt(limit), toInt(resumeBelow)), command(false, true),
            ChargePolicyState{true, false}};
  return {ChargeControlStatus::charging(toInt(limit)), command(true, true), ChargePolicyState{false, false}};
}

}  // namespace avrine
