#pragma once

// The charge policy: for one battery sample, what charge control is doing and what the battery
// controller must be told. A pure function; the controller owns the state it passes back in.

#include "shared/records/charge_control_status.h"
#include "shared/records/charge_model.h"
#include "shared/records/reading.h"

namespace avrine {

struct ChargePolicyResult {
  ChargeControlStatus status;
  ChargeCommand command;
  ChargePolicyState state;

  bool operator==(const ChargePolicyResult&) const = default;
};

// Below this the resume point never falls, however wide the band.
inline constexpr int kMinimumResumePercent = 20;
// How far the battery must cool below the heat threshold before a heat pause ends.
inline constexpr double kHeatHysteresisCelsius = 2.0;

// `reading.date` serves as the current time; `asleep` is true between the system's sleep notice and
// the next wake. Never fails.
ChargePolicyResult evaluateChargePolicy(const ChargeSettings& settings, const Reading& reading, bool asleep,
                                        const ChargePolicyState& previous);

}  // namespace avrine
