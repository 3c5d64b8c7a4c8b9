#include "app/sensors/accessory_service.h"

#include "shared/core/json_coding.h"

namespace avrine {

void to_json(nlohmann::json& j, const AccessoryBattery& a) {
  j = nlohmann::json::object();
  j["id"] = a.id;
  j["name"] = a.name;
  j["percent"] = a.percent;
}

void from_json(const nlohmann::json& j, AccessoryBattery& a) {
  a.id = json::require<std::string>(j, "id");
  a.name = json::require<std::string>(j, "name");
  a.percent = json::require<int>(j, "percent");
}

AccessoryService::AccessoryService(Defaults& defaults) : defaults_(defaults) {}

void AccessoryService::refresh(Date now, double minimumInterval) {
  if (now - lastRefresh_ < minimumInterval) return;
  lastRefresh_ = now;
  accessories.set({});
  if (onUpdate) onUpdate(accessories.value());
}

}  // namespace avrine
