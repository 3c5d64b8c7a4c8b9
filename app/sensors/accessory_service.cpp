/*
 * Turns one reading of the accessory source into the published list, the alerts for accessories
 * that have newly gone low, and the stored set of those already alerted.
 */
#include "app/sensors/accessory_service.h"

#include <nlohmann/json.hpp>

namespace avrine {

AccessoryService::AccessoryService(Defaults& defaults, std::unique_ptr<AccessorySource> source)
    : defaults_(defaults), source_(std::move(source)) {
  if (auto stored = defaults_.stringArray(kAlertedKey)) alerted_.insert(stored->begin(), stored->end());
}

std::vector<nlohmann::json> AccessoryService::scan() {
  return source_ ? source_->scan() : std::vector<nlohmann::json>{};
}

void AccessoryService::refresh(Date now, double minimumInterval) {
  if (now - lastRefresh_ < minimumInterval) return;
  lastRefresh_ = now;
  auto list = AccessoryBattery::list(scan());
  accessories.set(list);
  auto [newlyLow, alerted] = AccessoryBattery::selectNewlyLow(list, alerted_);
  // This set moves on even when alerts are off or `onLow` is empty, and it is written only when it
  // changed.
  if (alerted != alerted_) {
    alerted_ = std::move(alerted);
    defaults_.setStringArray(kAlertedKey, StringArray(alerted_.begin(), alerted_.end()));
  }
  if (alertsEnabled && alertsEnabled() && onLow)
    for (const auto& a : newlyLow) onLow(a);
  if (onUpdate) onUpdate(list);
}

}  // namespace avrine
