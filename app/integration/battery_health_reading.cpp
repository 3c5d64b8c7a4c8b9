/*
 * Derives the battery's health figures from a single reading, keeping no state.
 */
#include "app/integration/battery_health_reading.h"

namespace avrine {

BatteryHealth batteryHealth(const Reading& r) {
  BatteryHealth h;
  // 4000 over 5000 mAh gives 0.8; a ratio above 1 is kept.
  if (r.maxMah && r.designMah && *r.designMah >= 1)
    h.capacity = static_cast<double>(*r.maxMah) / static_cast<double>(*r.designMah);
  h.cycles = r.cycleCount;
  h.designCycles = r.designCycleCount;
  h.temperature = r.temperature;
  if (r.external) h.adapterWatts = r.adapterWatts;
  h.condition = r.condition;
  return h;
}

}  // namespace avrine
