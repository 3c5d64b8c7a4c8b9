/*
 * Gathers one record of load, temperatures, fans and power state from the metrics source and the
 * thermal service. The CPU fraction covers the time between two tick readings, so a call to
 * cpuBusy, sample included, ends one window and starts the next.
 */
#include "app/sensors/system_load_service.h"

#include <algorithm>
#include <utility>

namespace avrine {

SystemLoadService::SystemLoadService(std::shared_ptr<SystemMetrics> system, std::shared_ptr<ThermalService> thermals)
    : system_(std::move(system)), thermals_(std::move(thermals)) {}

SystemLoad SystemLoadService::sample() {
  SystemLoad load;
  if (const auto averages = system_->loadAverages()) load.load1 = (*averages)[0];
  const auto t = thermals_->read();
  load.cpuTemp = t.cpu;
  load.gpuTemp = t.gpu;
  load.ssdTemp = t.ssd;
  load.fanRPM = t.fanRPM;
  load.fanMaxRPM = t.fanMaxRPM;
  load.cpu = cpuBusy();
  load.thermal = system_->thermalState();
  thermalStateKnown_ = system_->thermalStateKnown();
  load.lowPower = system_->lowPowerMode();
  return load;
}

std::optional<double> SystemLoadService::cpuBusy() {
  const auto now = system_->cpuTicks();
  if (!now) return std::nullopt;
  const auto previous = std::exchange(previous_, now);
  if (!previous) return std::nullopt;
  const auto busyOf = [](const CPUTicks& t) {
    return static_cast<double>(t.user) + static_cast<double>(t.system) + static_cast<double>(t.nice);
  };
  const auto totalOf = [&](const CPUTicks& t) { return busyOf(t) + static_cast<double>(t.idle); };
  const double busy = busyOf(*now) - busyOf(*previous);
  const double total = totalOf(*now) - totalOf(*previous);
  // Going from 100 busy and 900 idle ticks to 130 and 970 gives 30 of 100, so 0.3. Without
  // progress there is nothing to divide by.
  if (!(total > 0)) return std::nullopt;
  return std::clamp(busy / total, 0.0, 1.0);
}

}  // namespace avrine
