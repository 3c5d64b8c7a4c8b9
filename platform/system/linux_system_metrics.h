#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/system_metrics.h"
#include "shared/core/clock.h"

namespace avrine {

// System metrics on Linux:
//  - CPU ticks from the "cpu" line of <proc>/stat: user; system with irq, softirq and steal; idle with
//    iowait; nice;
//  - load averages from getloadavg;
//  - thermal state: the highest of what the thermal zones say (a zone at or above one of its active trip
//    points is fair, passive serious, hot or critical critical) and serious while the CPUs' thermal
//    throttle counters have risen within the last `throttleWindow` seconds;
//  - Low Power Mode: power-profiles-daemon's active profile is "power-saver", or, without the daemon,
//    <sys>/firmware/acpi/platform_profile reads the profile the helper switches to ("low-power", or
//    "quiet" where the firmware offers that and no "low-power").
class LinuxSystemMetrics : public SystemMetrics {
 public:
  struct Options {
    std::filesystem::path procRoot = "/proc";
    std::filesystem::path sysRoot = "/sys";
    std::function<int(double*, int)> loadavg;  // getloadavg when empty
    bool powerProfilesDaemon = true;           // ask the daemon on the system bus first
    const Clock* clock = nullptr;              // the system clock when null
    double throttleWindow = 60;
  };

  LinuxSystemMetrics();
  explicit LinuxSystemMetrics(Options options);
  ~LinuxSystemMetrics() override;

  std::optional<CPUTicks> cpuTicks() override;
  std::optional<std::array<double, 3>> loadAverages() override;
  int thermalState() override;
  // Known where a thermal zone reads its temperature and has a trip point, or a CPU has a throttle counter.
  bool thermalStateKnown() override;
  bool lowPowerMode() override;

  // Parses the text of /proc/stat; none without a well-formed "cpu" line.
  static std::optional<CPUTicks> parseStat(const std::string& text);

 private:
  // The zones' state; `known` tells whether any zone had a trip point to compare with.
  int zoneState(bool& known) const;
  int throttleState();
  const std::vector<std::filesystem::path>& throttleCounters();
  std::optional<std::string> powerProfile();

  Options options_;
  std::mutex m_;
  std::map<std::filesystem::path, std::uint64_t> throttleCounts_;  // each counter file's last count
  std::optional<double> lastThrottle_;  // monotonic seconds
  // Whether the last thermalState() had a zone's trip point or a throttle counter to go by.
  bool thermalKnown_ = false;
  // The CPUs' counter files as listed while <sys>/devices/system/cpu/online read `countersOnline_`.
  std::vector<std::filesystem::path> counterFiles_;
  std::optional<std::string> countersOnline_;
  struct Bus;
  std::unique_ptr<Bus> bus_;
};

}  // namespace avrine
