#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "shared/core/date.h"
#include "shared/records/network_records.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"

namespace avrine {

// What one sampling tick hands to the history store.
struct Sample {
  Reading reading;
  SystemLoad load;
  std::optional<NetworkDelta> network;  // none when no delta was measured
};

// One local calendar day of the history's daily summary.
struct DailyStat {
  Date day;  // start of the local day
  std::optional<std::int64_t> maxMah;
  std::optional<std::int64_t> designMah;
  std::optional<std::int64_t> cycles;
  double minFraction = 0;
  double maxFraction = 0;
  std::optional<double> averageFraction;  // time-weighted; absent without counted minutes
  double batteryMinutes = 0;
  double above90Minutes = 0;
  double hotMinutes = 0;
  double chargingHotMinutes = 0;
  std::optional<double> maxTemperature;

  Date id() const { return day; }
  bool operator==(const DailyStat&) const = default;
};

// One uninterrupted stretch on battery or charging.
struct BatterySession {
  enum class Kind { battery, charging };

  Kind kind = Kind::battery;
  Date start;
  Date end;
  double startFraction = 0;
  double endFraction = 0;
  std::optional<double> averageWatts;  // absent when no sample had a power figure

  Date id() const { return start; }
  bool operator==(const BatterySession&) const = default;

  // The part at or after `t`, with the start charge interpolated; none when
  // nothing is left.
  std::optional<BatterySession> clippedFrom(Date t) const;
  // The part before `t`, with the end charge interpolated; none when nothing is
  // left.
  std::optional<BatterySession> clippedTo(Date t) const;
};

const char* toString(BatterySession::Kind kind);
// "battery" or "charging"; any other text gives none.
std::optional<BatterySession::Kind> batterySessionKindFromString(std::string_view text);

// One bucket of the load and temperature chart.
struct LoadPoint {
  Date date;                          // start of the bucket
  std::optional<double> cpu;          // mean busy fraction
  std::optional<double> temperature;  // mean battery temperature, °C
  std::optional<double> cpuTemp;      // highest, °C
  std::optional<double> gpuTemp;      // highest, °C
  std::optional<double> fanRPM;       // highest
  bool throttling = false;            // highest thermal state 2 or more

  Date id() const { return date; }
  bool operator==(const LoadPoint&) const = default;
};

// When battery health (full-charge over design capacity, from the daily
// summaries) is projected to fall to a threshold, by a straight-line fit.
namespace HealthProjection {

struct Result {
  enum class Kind { reaches, needsHistory, alreadyBelow, steady };

  Kind kind = Kind::needsHistory;
  Date date;  // reaches only

  static Result reaches(Date d) { return {Kind::reaches, d}; }
  static Result needsHistory() { return {Kind::needsHistory, {}}; }
  static Result alreadyBelow() { return {Kind::alreadyBelow, {}}; }
  static Result steady() { return {Kind::steady, {}}; }

  bool operator==(const Result& o) const { return kind == o.kind && (kind != Kind::reaches || date == o.date); }
};

// `daily` oldest first, as the history store returns it.
Result project(const std::vector<DailyStat>& daily, double threshold);

}  // namespace HealthProjection

}  // namespace avrine
