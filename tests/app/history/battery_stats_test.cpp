#include "app/history/battery_stats.h"

#include <gtest/gtest.h>

namespace avrine::test_battery_stats {
namespace {

using Kind = BatterySession::Kind;

// Thursday 2025-03-06 12:00 UTC; the day starts 12 hours earlier.
constexpr Date kNow = Date::fromUnix(1741262400);
constexpr double kHour = 3600;

BatterySession run(Kind kind, double startHoursAgo, double endHoursAgo, double f0, double f1,
                   std::optional<double> watts = std::nullopt) {
  return {kind, kNow - startHoursAgo * kHour, kNow - endHoursAgo * kHour, f0, f1, watts};
}
BatterySession bat(double s, double e, double f0 = 0.5, double f1 = 0.25, std::optional<double> w = std::nullopt) {
  return run(Kind::battery, s, e, f0, f1, w);
}
BatterySession chg(double s, double e) { return run(Kind::charging, s, e, 0.2, 0.8, 30.0); }

HistoryPoint point(double hoursAgo, std::optional<double> watts) {
  return {kNow - hoursAgo * kHour, 0.5, watts, watts.has_value()};
}

TEST(BatteryStatsTest, FromTablesOfSessionsAndPoints) {
  struct Case {
    const char* name;
    std::vector<BatterySession> sessions;  // newest first
    std::vector<HistoryPoint> points;
    std::optional<double> capacity;
    BatteryStats expected;
  };
  const auto midnight = bat(13, 11, 0.625, 0.375);
  const auto a = bat(2, 1, 0.5, 0.25, 10.0), b = bat(5, 3, 0.75, 0.5, 4.0), c = bat(8, 6, 0.375, 0.25);
  const auto newer = bat(3, 2, 0.5, 0.25, 8.0), older = bat(6, 5, 0.5, 0.25, 8.0);
  const auto tenDays = bat(264, 24);
  const auto recent = bat(0.5, 0.25);
  const Case cases[] = {
      {"nothing loaded: zeros, and a share over the whole week", {}, {}, 50.0, {0, 0, {}, {}, 0, {}, {}, 0.0}},
      {"a session across midnight counts its part of today",
       {midnight},
       {},
       50.0,
       {kHour, 0.125, {}, {}, 0, midnight, {}, 2 * kHour / (13 * kHour)}},
      {"draw weighted by length; a session without power only counts for the longest and the share",
       {a, b, c},
       {point(3, std::nullopt), point(2, 5.0), point(1, 12.0)},
       60.0,
       {5 * kHour, 0.625, 6.0, 36000.0, 0, b, 12.0, 0.625}},
      {"below half a watt a full charge has no life",
       {bat(2, 1, 0.5, 0.25, 0.4)},
       {},
       50.0,
       {kHour, 0.25, 0.4, {}, 0, bat(2, 1, 0.5, 0.25, 0.4), {}, kHour / (2 * kHour)}},
      {"without a capacity neither",
       {bat(2, 1, 0.5, 0.25, 8.0)},
       {},
       std::nullopt,
       {kHour, 0.25, 8.0, {}, 0, bat(2, 1, 0.5, 0.25, 8.0), {}, 0.5}},
      {"8\u00a0W from 50\u00a0Wh",
       {bat(2, 1, 0.5, 0.25, 8.0)},
       {},
       50.0,
       {kHour, 0.25, 8.0, 22500.0, 0, bat(2, 1, 0.5, 0.25, 8.0), {}, 0.5}},
      {"of two equally long runs the newer is the longest",
       {newer, older},
       {point(1, std::nullopt)},
       50.0,
       {2 * kHour, 0.5, 8.0, 22500.0, 0, newer, {}, 2 * kHour / (6 * kHour)}},
      {"half an hour of history gives no share", {recent}, {}, 50.0, {0.25 * kHour, 0.25, {}, {}, 0, recent, {}, {}}},
      {"a ten-day session that ended yesterday caps the share at 1",
       {tenDays},
       {},
       50.0,
       {0, 0, {}, {}, 0, tenDays, {}, 1.0}},
      {"charges that ended within the week", {chg(150, 144), chg(200, 192)}, {}, 50.0, {0, 0, {}, {}, 1, {}, {}, 0.0}},
  };
  const cal::Calendar utc("en_US", "UTC");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BatteryStats::compute(c.sessions, c.points, c.capacity, kNow, utc), c.expected);
  }
}

TEST(BatteryStatsTest, TodayStartsAtLocalMidnight) {
  // 12:00 UTC is 21:00 in Tokyo and 01:00 of the next day in Auckland: a session from 08:00 to 10:00 UTC
  // lies wholly in Tokyo's today and wholly in Auckland's yesterday.
  const std::vector<BatterySession> sessions = {bat(4, 2)};
  EXPECT_EQ(BatteryStats::compute(sessions, {}, {}, kNow, cal::Calendar("en_US", "Asia/Tokyo")).onBatteryToday,
            2 * kHour);
  EXPECT_EQ(BatteryStats::compute(sessions, {}, {}, kNow, cal::Calendar("en_US", "Pacific/Auckland")).onBatteryToday,
            0);
}

}  // namespace
}  // namespace avrine::test_battery_stats
