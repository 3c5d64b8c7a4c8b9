#pragma once

#include <memory>
#include <optional>

#include "app/sensors/thermal_service.h"
#include "platform/system/system_metrics.h"
#include "shared/records/system_load.h"

namespace avrine {

// Builds the system part of every sample. Main thread only.
class SystemLoadService {
 public:
  SystemLoadService(std::shared_ptr<SystemMetrics> system, std::shared_ptr<ThermalService> thermals);

  // Load average, temperatures and fans, CPU busy fraction, thermal state and Low Power Mode, in that
  // order. Never fails: what cannot be read is absent.
  SystemLoad sample();

  // The CPU busy fraction since the previous measurement. The first call only sets the baseline (the
  // container makes it right after construction); a failed read keeps the old baseline; a measurement
  // over no ticks is absent but still moves the baseline.
  std::optional<double> cpuBusy();

  ThermalService& thermals() { return *thermals_; }
  // Whether the last sample's thermal state had anything to go by (see SystemMetrics); false before
  // the first.
  bool thermalStateKnown() const { return thermalStateKnown_; }

 private:
  std::shared_ptr<SystemMetrics> system_;
  std::shared_ptr<ThermalService> thermals_;
  std::optional<CPUTicks> previous_;
  bool thermalStateKnown_ = false;
};

}  // namespace avrine
