#include "app/sensors/top_apps_service.h"

namespace avrine {

void TopAppsService::scanAsync(Date now, double maxGap, std::function<void(std::vector<AppEnergy>)> done) {
  executor_.submit([this, now, maxGap, done = std::move(done)] {
    auto apps = scan(now, maxGap);
    if (done) done(std::move(apps));
  });
}

std::vector<AppEnergy> TopAppsService::scan(Date now, double /*maxGap*/) {
  lastScan_ = now;
  return {};
}

std::string TopAppsService::appName(int pid) const {
  if (auto name = processes_->commandName(pid)) return *name;
  return "pid " + std::to_string(pid);
}

}  // namespace avrine
