#pragma once

#include <deque>
#include <mutex>

#include "platform/system/system_metrics.h"
#include "shared/core/clock.h"

namespace avrine {

// Scripted system metrics for tests and the simulated machine.
//
// CPU ticks come from the script, one entry per read (an absent entry is a failed read); once the script
// is used up, a steady load (when set) derives them from the clock, else the last entry repeats.
class SimSystemMetrics : public SystemMetrics {
 public:
  std::optional<CPUTicks> cpuTicks() override;
  std::optional<std::array<double, 3>> loadAverages() override;
  int thermalState() override;
  bool thermalStateKnown() override;
  bool lowPowerMode() override;

  void scriptTicks(std::deque<std::optional<CPUTicks>> ticks);
  // Ticks at 100 per second of the clock's monotonic time, `busy` of them (0...1) spent working.
  void setSteadyLoad(const Clock& clock, double busy);
  void setLoadAverages(std::optional<std::array<double, 3>> values);
  void setThermalState(int state);
  // A system that tells nothing of its heat (known by default).
  void setThermalStateKnown(bool known);
  void setLowPowerMode(bool on);

 private:
  std::mutex m_;
  std::deque<std::optional<CPUTicks>> script_;
  std::optional<CPUTicks> last_;
  const Clock* clock_ = nullptr;
  double busy_ = 0;
  std::optional<std::array<double, 3>> load_ = std::array<double, 3>{0.5, 0.4, 0.3};
  int thermal_ = 0;
  bool thermalKnown_ = true;
  bool lowPower_ = false;
};

}  // namespace avrine
