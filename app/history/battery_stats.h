#pragma once

#include <optional>
#include <vector>

#include "shared/calendar/calendar.h"
#include "shared/core/date.h"
#include "shared/records/history_points.h"
#include "shared/records/history_records.h"

namespace avrine {

// The figures of recent battery use that the overview and the charging page show.
struct BatteryStats {
  double onBatteryToday = 0;             // seconds since the start of the day
  double usedToday = 0;                  // fraction of a full charge used on battery today
  std::optional<double> averageDraw;     // W, duration-weighted over the last 7 days' battery sessions
  std::optional<double> fullChargeLife;  // seconds a full charge lasts at `averageDraw`
  int chargesThisWeek = 0;               // charging sessions that ended in the last 7 days
  std::optional<BatterySession> longestOnBattery;
  std::optional<double> peakDraw;              // W, highest of the last 8 hours
  std::optional<double> batteryShareThisWeek;  // 0…1

  bool operator==(const BatteryStats&) const = default;

  // A pure function of its inputs: `sessions` of the last 30 days, newest first, both kinds; `points` of
  // the last 8 hours; only the start of the day depends on `calendar`.
  static BatteryStats compute(const std::vector<BatterySession>& sessions, const std::vector<HistoryPoint>& points,
                              std::optional<double> capacityWattHours, Date now,
                              const cal::Calendar& calendar = cal::Calendar::current());
};

}  // namespace avrine
