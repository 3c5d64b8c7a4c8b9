#include "shared/records/shared_snapshot.h"

#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"

namespace avrine {

const SharedSnapshot& SharedSnapshot::empty() {
  static const SharedSnapshot snapshot;
  return snapshot;
}

std::string SharedSnapshot::encode() const { return json::encode(*this); }

std::optional<SharedSnapshot> SharedSnapshot::decode(std::string_view text) {
  return json::decode<SharedSnapshot>(text);
}

void to_json(nlohmann::json& j, const SharedSnapshot& s) {
  j = nlohmann::json::object();
  json::put(j, "written", s.written);
  json::put(j, "estimate", s.estimate);
  json::put(j, "recent", s.recent);
  json::put(j, "topApps", s.topApps);
  json::put(j, "health", s.health);
  json::put(j, "load", s.load);
  json::put(j, "historyUpdated", s.historyUpdated);
  json::put(j, "batteryJoules", s.batteryJoules);
  json::put(j, "batterySeconds", s.batterySeconds);
  json::put(j, "thermals", s.thermals);
  json::put(j, "accessories", s.accessories);
  json::put(j, "network", s.network);
}

void from_json(const nlohmann::json& j, SharedSnapshot& s) {
  // Lists that a reader can do without read as empty when absent or null.
  const auto list = [&j]<class T>(const char* key, std::vector<T>& out) {
    out = json::optional<std::vector<T>>(j, key).value_or(std::vector<T>{});
  };
  json::require(j, "written", s.written);
  json::require(j, "estimate", s.estimate);
  list("recent", s.recent);
  list("topApps", s.topApps);
  json::optional(j, "health", s.health);
  json::optional(j, "load", s.load);
  json::optional(j, "historyUpdated", s.historyUpdated);
  json::optional(j, "batteryJoules", s.batteryJoules);
  json::optional(j, "batterySeconds", s.batterySeconds);
  list("thermals", s.thermals);
  json::optional(j, "accessories", s.accessories);
  json::optional(j, "network", s.network);
}

}  // namespace avrine
