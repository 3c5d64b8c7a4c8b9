#include "app/history/battery_stats.h"

#include <algorithm>
#include <cmath>

namespace avrine {

namespace {

constexpr double kWeek = 604800;
constexpr double kShortestShareWindow = 3600;  // an hour of history or less gives no share
constexpr double kLowestDrawForLife = 0.5;     // W; below it a full charge would last implausibly long

double lengthOf(const BatterySession& s) { return s.end - s.start; }

}  // namespace

BatteryStats BatteryStats::compute(const std::vector<BatterySession>& sessions, const std::vector<HistoryPoint>& points,
                                   std::optional<double> capacityWattHours, Date now, const cal::Calendar& calendar) {
  BatteryStats out;
  const Date todayStart = calendar.startOfDay(now);
  const Date weekAgo = now - kWeek;

  std::vector<BatterySession> weekRuns;
  for (const auto& s : sessions) {
    if (s.kind == BatterySession::Kind::charging) {
      if (s.end > weekAgo) ++out.chargesThisWeek;
      continue;
    }
    if (s.end > todayStart) {
      // A session that began yesterday counts with its part after midnight, its charge in proportion.
      const Date clippedStart = std::max(s.start, todayStart);
      const double length = lengthOf(s);
      const double todayShare = length > 0 ? (s.end - clippedStart) / length : 1.0;
      out.onBatteryToday += s.end - clippedStart;
      out.usedToday += std::abs(s.endFraction - s.startFraction) * todayShare;
    }
    if (s.end > weekAgo) weekRuns.push_back(s);
  }

  double weighted = 0, totalLength = 0, weekLength = 0;
  for (const auto& s : weekRuns) {
    weekLength += lengthOf(s);
    // Only strictly longer replaces, so of equal runs the newer one stays.
    if (!out.longestOnBattery || lengthOf(s) > lengthOf(*out.longestOnBattery)) out.longestOnBattery = s;
    if (!s.averageWatts) continue;
    weighted += *s.averageWatts * lengthOf(s);
    totalLength += lengthOf(s);
  }
  if (totalLength > 0) out.averageDraw = weighted / totalLength;
  if (out.averageDraw && *out.averageDraw > kLowestDrawForLife && capacityWattHours)
    out.fullChargeLife = *capacityWattHours / *out.averageDraw * 3600;

  for (const auto& p : points)
    if (p.watts && (!out.peakDraw || *p.watts > *out.peakDraw)) out.peakDraw = p.watts;

  // The share of the week, or of the shorter time since the oldest loaded session began.
  const Date from = std::max(sessions.empty() ? weekAgo : sessions.back().start, weekAgo);
  if (const double window = now - from; window > kShortestShareWindow)
    out.batteryShareThisWeek = std::min(1.0, weekLength / window);
  return out;
}

}  // namespace avrine
