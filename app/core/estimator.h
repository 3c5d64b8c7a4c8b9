#pragma once

#include "app/core/estimator_records.h"
#include "shared/records/estimate.h"
#include "shared/records/reading.h"

namespace avrine {

// The raw power state of one reading, before debouncing (never noBattery).
PowerState classify(const Reading& reading, const EstimatorConfig& config);

}  // namespace avrine
