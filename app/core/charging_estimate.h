#pragma once

#include "app/core/estimator_records.h"
#include "shared/records/estimate.h"
#include "shared/records/reading.h"

namespace avrine {

// Hours from `mah` to `maxMah` when the charge current `current` (mA, measured now) stays flat up to the
// charge target and then falls linearly with the charge down to `taperEndFactor` of itself at full.
double taperModelHours(const EstimatorConfig& config, double mah, double maxMah, double current);

// The estimate's charging figures: charging power, time to the charge target and time to full. Updates
// the `to80` and `full` display states of `state`.
void chargingEstimate(EstimatorState& state, Estimate& estimate, const Reading& reading, const EstimatorConfig& config,
                      bool settling, bool force, Date now);

}  // namespace avrine
