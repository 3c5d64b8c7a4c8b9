#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/defaults/defaults.h"
#include "platform/power/accessory_source.h"
#include "shared/core/date.h"
#include "shared/core/observable.h"
#include "shared/records/accessory_battery.h"

namespace avrine {

// Batteries of connected accessories, read from the accessory source at most once per minimum
// interval. Main thread only.
//
// Threads: the source is read in `refresh`, on the caller's (main) thread; `accessories`, `onLow` and
// `onUpdate` are announced there, inside the call.
class AccessoryService {
 public:
  static constexpr const char* kAlertedKey = "accessoryAlerted.v1";

  AccessoryService(Defaults& defaults, std::unique_ptr<AccessorySource> source);
  AccessoryService(const AccessoryService&) = delete;
  AccessoryService& operator=(const AccessoryService&) = delete;

  Observable<std::vector<AccessoryBattery>> accessories;

  // Hooks installed by the composition root.
  std::function<bool()> alertsEnabled = [] { return true; };
  std::function<void(const AccessoryBattery&)> onLow;
  std::function<void(const std::vector<AccessoryBattery>&)> onUpdate;

  // Reads the accessories again unless the last read is less than `minimumInterval` seconds old.
  void refresh(Date now, double minimumInterval);
  // What the source finds now.
  std::vector<nlohmann::json> scan();

  Date lastRefresh() const { return lastRefresh_; }
  const std::set<std::string>& alerted() const { return alerted_; }

 private:
  Defaults& defaults_;
  std::unique_ptr<AccessorySource> source_;
  Date lastRefresh_ = Date::distantPast();
  std::set<std::string> alerted_;
};

}  // namespace avrine
