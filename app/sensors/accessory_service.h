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

namespace avrine {

// One accessory that reports its battery level.
struct AccessoryBattery {
  static constexpr int kLowPercent = 20;
  static constexpr int kRearmPercent = 25;  // above this, a low alert may come again

  std::string id;  // serial number, else device address, else name
  std::string name;
  int percent = 0;

  bool operator==(const AccessoryBattery&) const = default;
  bool isLow() const { return percent <= kLowPercent; }

  // A record from what the accessory source found: none without a product name that is more than
  // white space, or without a level from 0 to 100.
  static std::optional<AccessoryBattery> fromProperties(const nlohmann::json& properties);
  // The records of what was found: the first of each id, sorted by name as file browsers sort
  // (letter case ignored, digit runs by value), equal names in the order found.
  static std::vector<AccessoryBattery> list(const std::vector<nlohmann::json>& found);
  // The accessories that have just become low, and the alerted ids afterwards: at 20 % or less an id
  // is added (and newly low when it was not there), above 25 % it is removed, between it stays as it is.
  static std::pair<std::vector<AccessoryBattery>, std::set<std::string>> selectNewlyLow(
      const std::vector<AccessoryBattery>& accessories, std::set<std::string> alerted);
};

void to_json(nlohmann::json& j, const AccessoryBattery& a);
void from_json(const nlohmann::json& j, AccessoryBattery& a);

// Batteries of connected accessories, read from the accessory source at most once per minimum
// interval. Main thread only.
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
