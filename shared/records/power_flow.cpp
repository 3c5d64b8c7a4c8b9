/*
 * Splits one Reading's power between adapter, battery and laptop, leaving a figure absent when the
 * values it needs are absent.
 */
#include "shared/records/power_flow.h"

#include <algorithm>
#include <cmath>

namespace avrine {

PowerFlow PowerFlow::of(const Reading& reading) {
  PowerFlow flow;
  flow.external = reading.external;
  if (reading.mv && reading.ma) {
    // mA times mV is microwatts: 2000 mA at 12000 mV gives 24 W.
    const double watts = static_cast<double>(*reading.ma) * static_cast<double>(*reading.mv) / 1000000.0;
    flow.battery = std::fabs(watts) < 0.3 ? 0.0 : watts;
  }
  if (reading.external) {
    flow.adapter = reading.systemPowerIn;
    if (flow.adapter && flow.battery) flow.system = std::max(*flow.adapter - *flow.battery, 0.0);
  } else if (flow.battery) {
    flow.system = *flow.battery <= 0 ? -*flow.battery : 0.0;
  }
  return flow;
}

}  // namespace avrine
