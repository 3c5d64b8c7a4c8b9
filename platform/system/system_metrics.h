#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace avrine {

// The host's cumulative CPU time in ticks, summed over all CPUs.
struct CPUTicks {
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  std::uint64_t idle = 0;
  std::uint64_t nice = 0;
  bool operator==(const CPUTicks&) const = default;
};

// What the system tells about its load, its thermal state and its power mode.
class SystemMetrics {
 public:
  virtual ~SystemMetrics() = default;

  // The CPU tick counters; none when they cannot be read.
  virtual std::optional<CPUTicks> cpuTicks() = 0;
  // The 1-, 5- and 15-minute load averages; none unless all three are known.
  virtual std::optional<std::array<double, 3>> loadAverages() = 0;
  // 0 nominal, 1 fair, 2 serious (the system slows down to cool), 3 critical.
  virtual int thermalState() = 0;
  // Whether the last thermalState() had anything to go by: a system that tells nothing of its heat reads
  // 0 there without knowing it.
  virtual bool thermalStateKnown() { return true; }
  // The system runs in its power-saving mode (Low Power Mode).
  virtual bool lowPowerMode() = 0;
};

}  // namespace avrine
