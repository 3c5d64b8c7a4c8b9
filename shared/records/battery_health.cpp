/*
 * Turns a raw reading into the health record, saves and loads that record as JSON, and judges from
 * it whether the battery needs service. The verdict depends only on the record and a policy, so a
 * decoded record is judged just like a fresh one. Since the record's fields are optional, assess
 * checks for a value before using it.
 */
#include "shared/records/battery_health.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"
#include "shared/records/reading.h"

namespace avrine {

namespace {

std::string trimBlanks(const std::string& s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto begin = std::find_if_not(s.begin(), s.end(), blank);
  // The backward search stops at begin, so an all-blank string gives an empty result instead of a
  // crossed range.
  auto end = std::find_if_not(s.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
  return std::string(begin, end);
}

std::string lowercased(std::string s) {
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

BatteryHealth BatteryHealth::fromReading(const Reading& r) {
  BatteryHealth h;
  // The lower bound keeps out division by zero; 4500 of 5000 mAh gives 0.9.
  if (r.maxMah && r.designMah && *r.designMah >= 1)
    h.capacity = static_cast<double>(*r.maxMah) / static_cast<double>(*r.designMah);
  h.cycles = r.cycleCount;
  h.designCycles = r.designCycleCount;
  h.temperature = r.temperature;
  if (r.external) h.adapterWatts = r.adapterWatts;
  h.condition = r.condition;
  return h;
}

void to_json(nlohmann::json& j, const BatteryHealth& h) {
  j = nlohmann::json::object();
  json::put(j, "capacity", h.capacity);
  json::put(j, "cycles", h.cycles);
  json::put(j, "designCycles", h.designCycles);
  json::put(j, "temperature", h.temperature);
  json::put(j, "adapterWatts", h.adapterWatts);
  json::put(j, "condition", h.condition);
}

void from_json(const nlohmann::json& j, BatteryHealth& h) {
  json::optional(j, "capacity", h.capacity);
  json::optional(j, "cycles", h.cycles);
  json::optional(j, "designCycles", h.designCycles);
  json::optional(j, "temperature", h.temperature);
  json::optional(j, "adapterWatts", h.adapterWatts);
  json::optional(j, "condition", h.condition);
}

const ServicePolicy& ServicePolicy::standard() {
  static const ServicePolicy policy;
  return policy;
}

ServiceVerdict BatteryHealth::assess(const BatteryHealth& health, const ServicePolicy& policy) {
  if (health.condition) {
    // Blank text counts as no condition. Case is ignored in the comparison only: " Good " passes,
    // while an abnormal text goes into the verdict with its capitals.
    auto trimmed = trimBlanks(*health.condition);
    if (!trimmed.empty() && !policy.normalConditions.count(lowercased(trimmed)))
      return ServiceVerdict::makeCondition(std::move(trimmed));
  }
  if (health.capacity && *health.capacity < policy.capacityFloor) return ServiceVerdict::makeLowCapacity();
  if (!health.cycles) return health.capacity ? ServiceVerdict::makeNormal() : ServiceVerdict::makeUnknown();

  // A reported design count of 0 falls back to the policy's; otherwise any cycle count would be
  // past it.
  const std::int64_t design =
      health.designCycles && *health.designCycles >= 1 ? *health.designCycles : policy.designCycles;
  const std::int64_t cycles = *health.cycles;
  if (cycles >= design) return ServiceVerdict::makePastCycles(cycles, design);
  // With 1000 design cycles this starts at 850; 849 is still normal.
  if (static_cast<double>(cycles) >= static_cast<double>(design) * policy.nearingFraction)
    return ServiceVerdict::makeNearingCycles(cycles, design);
  return ServiceVerdict::makeNormal();
}

}  // namespace avrine
