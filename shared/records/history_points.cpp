/*
 * Writes the chart points and per-app energy to JSON objects and reads them back, with one pair of
 * functions per type and the same keys in both. The readers assign straight into the caller's
 * object member by member, so an exception part way leaves the members read earlier already
 * replaced.
 */
#include "shared/records/history_points.h"

#include "shared/core/json_coding.h"

namespace avrine {

void to_json(nlohmann::json& j, const HistoryPoint& p) {
  j = nlohmann::json::object();
  json::put(j, "date", p.date);
  json::put(j, "fraction", p.fraction);
  json::put(j, "watts", p.watts);
  json::put(j, "onBattery", p.onBattery);
}

void from_json(const nlohmann::json& j, HistoryPoint& p) {
  json::require(j, "date", p.date);
  json::require(j, "fraction", p.fraction);
  // Read as optional because a bucket without a sample discharging on battery has no average
  // power.
  json::optional(j, "watts", p.watts);
  json::require(j, "onBattery", p.onBattery);
}

void to_json(nlohmann::json& j, const AppEnergy& e) {
  j = nlohmann::json::object();
  json::put(j, "app", e.app);
  json::put(j, "joules", e.joules);
}

void from_json(const nlohmann::json& j, AppEnergy& e) {
  json::require(j, "app", e.app);
  json::require(j, "joules", e.joules);
}

void to_json(nlohmann::json& j, const ThermalPoint& p) {
  j = nlohmann::json::object();
  json::put(j, "date", p.date);
  json::put(j, "cpu", p.cpu);
  json::put(j, "gpu", p.gpu);
  json::put(j, "throttling", p.throttling);
}

void from_json(const nlohmann::json& j, ThermalPoint& p) {
  json::require(j, "date", p.date);
  json::optional(j, "cpu", p.cpu);
  json::optional(j, "gpu", p.gpu);
  json::require(j, "throttling", p.throttling);
}

}  // namespace avrine
