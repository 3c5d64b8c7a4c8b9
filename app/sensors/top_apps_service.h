#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/process_table.h"
#include "shared/core/date.h"
#include "shared/core/serial_executor.h"
#include "shared/records/history_points.h"

namespace avrine {

// Per-app energy since the previous measurement, on an executor of its own. Measuring per-process
// energy is not available yet: every scan reports no apps, and names are the process's command name.
class TopAppsService {
 public:
  explicit TopAppsService(std::unique_ptr<ProcessTable> processes = makeLinuxProcessTable())
      : processes_(std::move(processes)) {}
  TopAppsService(const TopAppsService&) = delete;
  TopAppsService& operator=(const TopAppsService&) = delete;

  // Runs on the service's executor; `done` receives the apps (largest first) on that executor.
  void scanAsync(Date now, double maxGap, std::function<void(std::vector<AppEnergy>)> done);
  std::vector<AppEnergy> scan(Date now, double maxGap);
  std::string appName(int pid) const;

  void waitIdle() { executor_.waitIdle(); }

 private:
  std::unique_ptr<ProcessTable> processes_;
  std::optional<Date> lastScan_;
  SerialExecutor executor_;
};

}  // namespace avrine
