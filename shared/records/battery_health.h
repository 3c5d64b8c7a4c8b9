#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace avrine {

struct Reading;
struct ServicePolicy;
struct ServiceVerdict;

// The battery-health part of the snapshot.
struct BatteryHealth {
  std::optional<double> capacity;  // full-charge over design capacity (may exceed 1)
  std::optional<std::int64_t> cycles;
  std::optional<std::int64_t> designCycles;
  std::optional<double> temperature;         // °C
  std::optional<std::int64_t> adapterWatts;  // only while on external power
  std::optional<std::string> condition;      // the battery's own condition text

  bool operator==(const BatteryHealth&) const = default;

  // From one reading: capacity only when the design capacity is at least 1, the adapter's rating
  // only while on external power, the rest copied as it stands.
  static BatteryHealth fromReading(const Reading& reading);

  // Whether the battery is due for service. The first rule that applies wins: an abnormal reported
  // condition, a capacity below the floor, no cycle count, cycles past the design count, cycles nearing it.
  static ServiceVerdict assess(const BatteryHealth& health, const ServicePolicy& policy);
};

// Every field is written only when present and read as none when absent or null.
void to_json(nlohmann::json& j, const BatteryHealth& h);
void from_json(const nlohmann::json& j, BatteryHealth& h);

// The thresholds of the service verdict. The app uses `standard()` only.
struct ServicePolicy {
  std::int64_t designCycles = 1000;  // assumed when the battery reports none
  double nearingFraction = 0.85;
  double capacityFloor = 0.8;
  std::set<std::string> normalConditions = {"good", "normal"};

  static const ServicePolicy& standard();
};

struct ServiceVerdict {
  enum class Kind { condition, pastCycles, nearingCycles, lowCapacity, normal, unknown };

  Kind kind = Kind::unknown;
  std::string text;         // condition: the reported text, trimmed
  std::int64_t cycles = 0;  // pastCycles, nearingCycles
  std::int64_t design = 0;  // pastCycles, nearingCycles

  static ServiceVerdict makeCondition(std::string text) { return {Kind::condition, std::move(text), 0, 0}; }
  static ServiceVerdict makePastCycles(std::int64_t cycles, std::int64_t design) {
    return {Kind::pastCycles, {}, cycles, design};
  }
  static ServiceVerdict makeNearingCycles(std::int64_t cycles, std::int64_t design) {
    return {Kind::nearingCycles, {}, cycles, design};
  }
  static ServiceVerdict makeLowCapacity() { return {Kind::lowCapacity, {}, 0, 0}; }
  static ServiceVerdict makeNormal() { return {Kind::normal, {}, 0, 0}; }
  static ServiceVerdict makeUnknown() { return {Kind::unknown, {}, 0, 0}; }

  bool operator==(const ServiceVerdict&) const = default;
};

}  // namespace avrine
