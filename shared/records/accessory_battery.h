#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shared/core/date.h"

namespace avrine {

// One accessory that reports its battery level.
struct AccessoryBattery {
  static constexpr int kLowPercent = 20;
  static constexpr int kRearmPercent = 25;  // above this, a low alert may come again
  static constexpr double kReloadInterval = 1800;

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
  // Whether the accessories widget must be drawn again after the list went from `previous` (none
  // before the first list) to `current`: at once for other ids or low flags, for other levels only
  // once kReloadInterval has passed since `lastReload`.
  static bool shouldReload(const std::optional<std::vector<AccessoryBattery>>& previous,
                           const std::vector<AccessoryBattery>& current, Date now, Date lastReload);
};

void to_json(nlohmann::json& j, const AccessoryBattery& a);
void from_json(const nlohmann::json& j, AccessoryBattery& a);

}  // namespace avrine
