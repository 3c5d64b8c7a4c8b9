#include "app/integration/shared_snapshot.h"

#include "shared/core/json_coding.h"
#include "shared/core/logger.h"

namespace avrine {

void to_json(nlohmann::json& j, const SharedSnapshot& s) {
  j = nlohmann::json::object();
  j["written"] = s.written;
  j["estimate"] = s.estimate;
  j["accessories"] = s.accessories;
}

void from_json(const nlohmann::json& j, SharedSnapshot& s) {
  s.written = json::require<Date>(j, "written");
  s.estimate = json::require<Estimate>(j, "estimate");
  s.accessories = json::require<std::vector<AccessoryBattery>>(j, "accessories");
}

void SharedSnapshotStore::save(const SharedSnapshot& snapshot) {
  std::string text;
  try {
    text = json::encode(snapshot);
  } catch (const std::exception& e) {
    Logger::app().error(std::string("snapshot: not encoded: ") + e.what());
    return;
  }
  appGroup_.setString(kDefaultsKey, std::move(text));
}

std::optional<SharedSnapshot> SharedSnapshotStore::load() const {
  auto text = appGroup_.string(kDefaultsKey);
  if (!text) return std::nullopt;
  return json::decode<SharedSnapshot>(*text);
}

}  // namespace avrine
