#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "shared/core/date.h"
#include "shared/records/property_map.h"

namespace avrine {

// One battery sample: what the battery controller (the registry dictionary) and the system's
// power-source service (the power-source dictionary) say at one moment, reduced to typed fields.
// Everything downstream works from Readings, never from the raw dictionaries.
struct Reading {
  Date date;                              // the caller's clock reading
  std::optional<std::int64_t> mah;        // charge now, mAh
  std::optional<std::int64_t> maxMah;     // full-charge capacity, mAh
  std::optional<std::int64_t> designMah;  // design capacity, mAh
  std::optional<std::int64_t> mv;         // battery voltage, mV
  std::optional<std::int64_t> ma;         // battery current, mA, signed as the registry reports it
  bool external = false;                  // external power connected
  bool charging = false;
  bool fullyCharged = false;
  std::optional<std::int64_t> osMinutesToEmpty;
  std::optional<std::int64_t> osMinutesToFull;
  std::optional<std::int64_t> osPercent;  // the percent the system shows
  std::optional<std::int64_t> cycleCount;
  std::optional<std::int64_t> designCycleCount;
  std::optional<double> temperature;         // °C
  std::optional<std::int64_t> adapterWatts;  // the adapter's rating, reported even while unplugged
  std::optional<std::int64_t> slowChargingReason;
  std::optional<double> systemPowerIn;  // W
  std::optional<std::string> condition;
  bool gap = false;  // first sample after a sleep; set by the caller

  // Never fails: a missing or ill-typed key only leaves its field absent.
  static Reading fromRegistry(const PropertyMap& registry, const PropertyMap& powerSource, Date date, bool gap);

  // The one definition of the charge fraction: mah / maxMah clamped to 0…1, else the system's percent
  // (not clamped), else none.
  std::optional<double> fraction() const;

  bool operator==(const Reading&) const = default;
};

void to_json(nlohmann::json& j, const Reading& r);
void from_json(const nlohmann::json& j, Reading& r);

}  // namespace avrine
