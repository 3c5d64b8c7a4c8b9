#pragma once

#include "shared/records/battery_health.h"
#include "shared/records/reading.h"

namespace avrine {

// The battery-health part of the snapshot from one reading: capacity is full-charge over design
// capacity (absent when either is missing or the design capacity is below 1); the adapter's watts
// only while on external power.
BatteryHealth batteryHealth(const Reading& reading);

}  // namespace avrine
