#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/defaults/defaults.h"
#include "shared/core/date.h"
#include "shared/core/observable.h"

namespace avrine {

// One accessory that reports its battery level.
struct AccessoryBattery {
  std::string id;  // serial number, else device address, else name
  std::string name;
  int percent = 0;

  bool operator==(const AccessoryBattery&) const = default;
};

void to_json(nlohmann::json& j, const AccessoryBattery& a);
void from_json(const nlohmann::json& j, AccessoryBattery& a);

// Batteries of connected accessories. No accessory source is read yet: every refresh finds none, and
// the hooks are called as they will be once there is one. Main thread only.
class AccessoryService {
 public:
  explicit AccessoryService(Defaults& defaults);
  AccessoryService(const AccessoryService&) = delete;
  AccessoryService& operator=(const AccessoryService&) = delete;

  Observable<std::vector<AccessoryBattery>> accessories;

  // Hooks installed by the composition root.
  std::function<bool()> alertsEnabled = [] { return true; };
  std::function<void(const AccessoryBattery&)> onLow;
  std::function<void(const std::vector<AccessoryBattery>&)> onUpdate;

  // Reads the accessories again unless the last read is less than `minimumInterval` seconds old.
  void refresh(Date now, double minimumInterval);

  Date lastRefresh() const { return lastRefresh_; }

 private:
  Defaults& defaults_;
  Date lastRefresh_ = Date::distantPast();
};

}  // namespace avrine
