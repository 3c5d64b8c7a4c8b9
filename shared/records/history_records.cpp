/*
 * Cuts battery sessions at a point in time and projects when battery health falls to a threshold.
 * Clipping returns a changed copy and interpolates the charge at the cut. The projection turns
 * daily capacities into health ratios, fits a line by least squares and follows it forward,
 * leaving early with another result when the data can't carry a date.
 */
#include "shared/records/history_records.h"

namespace avrine {

const char* toString(BatterySession::Kind kind) {
  switch (kind) {
    case BatterySession::Kind::battery: return "battery";
    case BatterySession::Kind::charging: return "charging";
  }
  return "battery";
}

std::optional<BatterySession::Kind> batterySessionKindFromString(std::string_view text) {
  if (text == "battery") return BatterySession::Kind::battery;
  if (text == "charging") return BatterySession::Kind::charging;
  return std::nullopt;
}

std::optional<BatterySession> BatterySession::clippedFrom(Date t) const {
  // After these two checks t lies strictly between start and end, so the division below can't be
  // by zero.
  if (end <= t) return std::nullopt;
  if (start >= t) return *this;
  BatterySession out = *this;
  out.start = t;
  // Interpolates back from the end. A session from 10:00 at 0.80 to 12:00 at 0.60, cut at 11:00,
  // starts at 0.60 + 0.20 × 1/2 = 0.70. The average watts stay those of the whole session.
  out.startFraction = endFraction + (startFraction - endFraction) * (end - t) / (end - start);
  return out;
}

std::optional<BatterySession> BatterySession::clippedTo(Date t) const {
  // A session that starts exactly at t has no part before it; clippedFrom returns that one whole,
  // so cutting at the same t never counts a stretch twice.
  if (start >= t) return std::nullopt;
  if (end <= t) return *this;
  BatterySession out = *this;
  out.end = t;
  out.endFraction = startFraction + (endFraction - startFraction) * (t - start) / (end - start);
  return out;
}

namespace HealthProjection {

namespace {

constexpr double kDay = 86400.0;
constexpr std::size_t kMinimumPoints = 14;
constexpr double kMinimumSpanDays = 30;
constexpr double kMinimumFit = 0.5;    // r²
constexpr double kHorizonDays = 5475;  // 15 years: further away reads as no decline

}  // namespace

Result project(const std::vector<DailyStat>& daily, double threshold) {
  struct Point {
    double x, y;
  };
  std::vector<Point> points;
  points.reserve(daily.size());
  for (const auto& d : daily) {
    // Only days with both capacities and a positive design capacity count, which also keeps the
    // ratio below from dividing by zero.
    if (!d.maxMah || !d.designMah || *d.designMah <= 0) continue;
    // x is in days, so the slope is health lost or gained per day and differences in x compare
    // directly with the limits in days.
    points.push_back({d.day.unix() / kDay, static_cast<double>(*d.maxMah) / static_cast<double>(*d.designMah)});
  }
  if (points.empty()) return Result::needsHistory();
  // Tested before the history minimums, so even a single day at or under the threshold gives
  // alreadyBelow.
  if (threshold >= points.back().y) return Result::alreadyBelow();
  // The span is last minus first, which relies on the input being oldest first.
  if (points.size() < kMinimumPoints || points.back().x - points.front().x < kMinimumSpanDays)
    return Result::needsHistory();

  const double n = static_cast<double>(points.size());
  double mx = 0, my = 0;
  for (const auto& p : points) {
    mx += p.x;
    my += p.y;
  }
  mx /= n;
  my /= n;
  double sxx = 0, syy = 0, sxy = 0;
  for (const auto& p : points) {
    sxx += (p.x - mx) * (p.x - mx);
    syy += (p.y - my) * (p.y - my);
    sxy += (p.x - mx) * (p.y - my);
  }
  // No spread in time or in health would make a divisor below zero; written negated so that NaN
  // ends here too.
  if (!(sxx > 0) || !(syy > 0)) return Result::steady();

  const double slope = sxy / sxx;
  const double r2 = sxy * sxy / (syy * sxx);
  if (!(slope < 0 && r2 >= kMinimumFit)) return Result::steady();

  const double xLast = points.back().x;
  // The fitted line passes through the mean point, so this is its value on the last day. It can
  // lie under the threshold even when the last measured ratio doesn't.
  const double fitted = my + slope * (xLast - mx);
  if (fitted <= threshold) return Result::alreadyBelow();

  // Both terms are negative, giving positive days: threshold 0.80, fitted 0.88 and slope -0.0002
  // give -0.08 / -0.0002 = 400. They count from the last day with data, not from the present.
  const double days = (threshold - fitted) / slope;
  if (days >= kHorizonDays) return Result::steady();
  return Result::reaches(Date::fromUnix((xLast + days) * kDay));
}

}  // namespace HealthProjection

}  // namespace avrine
