/*
 * Judges the plugged-in charger from one reading and one estimate, keeping no state. Being
 * unplugged or discharging on purpose ends the check early; otherwise the power state picks the
 * rule, slow while charging or can't keep up while discharging on the adapter, and other states
 * give no verdict.
 */
#include "shared/records/charger_verdict.h"

#include <cmath>
#include <cstdlib>

namespace avrine {

namespace {

constexpr double kSlowBelowFraction = 0.8;
constexpr double kSlowBelowWatts = 10;
constexpr std::int64_t kWeakAdapterWatts = 45;

// Charge control itself runs the battery down while plugged in; that is no fault of the charger.
bool dischargingOnPurpose(const std::optional<ChargeControlStatus>& control) {
  if (!control) return false;
  if (control->kind() == ChargeControlStatus::Case::dischargingToLimit) return true;
  // Only the discharge step of a calibration counts; during charge and hold the charger is still
  // judged.
  if (const auto* c = std::get_if<ChargeControlStatus::Calibrating>(&control->value))
    return c->step == CalibrationStep::discharge;
  return false;
}

}  // namespace

std::optional<ChargerVerdict> ChargerVerdict::make(const Reading& reading, const Estimate& estimate) {
  if (!reading.external) return std::nullopt;
  if (dischargingOnPurpose(estimate.control)) return std::nullopt;
  switch (estimate.state) {
    case PowerState::charging: {
      // The negated less-than also turns a NaN wattage into no verdict.
      if (estimate.settling || estimate.fraction >= kSlowBelowFraction || !estimate.watts ||
          !(*estimate.watts < kSlowBelowWatts))
        return std::nullopt;
      const bool weakAdapter = reading.adapterWatts && *reading.adapterWatts < kWeakAdapterWatts;
      const bool slowReason = reading.slowChargingReason && *reading.slowChargingReason != 0;
      if (weakAdapter || slowReason) return slow(reading.adapterWatts, *estimate.watts);
      return std::nullopt;
    }
    case PowerState::acDischarging: {
      if (!reading.adapterWatts || !reading.mv || !reading.ma) return std::nullopt;
      // Milliamps times millivolts over a million is watts, with the current's sign dropped: -1500
      // mA at 12000 mV is 18 W, and with 60 W of input the laptop needs 78 W.
      const double battery = std::fabs(static_cast<double>(*reading.ma)) * static_cast<double>(*reading.mv) / 1e6;
      const double input = reading.systemPowerIn ? *reading.systemPowerIn : static_cast<double>(*reading.adapterWatts);
      return cantKeepUp(*reading.adapterWatts, battery + input);
    }
    default: return std::nullopt;
  }
}

}  // namespace avrine
