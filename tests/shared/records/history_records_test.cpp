/*
 * Exercises the projection of falling battery health onto a date and the cutting of battery
 * sessions at a given time. The `day` and `decline` helpers build artificial daily summaries with
 * known slopes, so the expected date or outcome can be worked out by hand. The session tests cut
 * one sloping hour from either side and compare the interpolated charge.
 */
#include "shared/records/history_records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace avrine::test_history_records {
namespace {

using Result = HealthProjection::Result;

constexpr double kDay = 86400;
const double kFirstDay = 1735689600;  // 2025-01-01 00:00 UTC, Unix seconds

// A day's summary whose health (full-charge over design capacity) is `health`.
DailyStat day(double index, double health, std::optional<std::int64_t> design = 10000) {
  // With the default design of 10,000 mAh, health is kept to four decimals: 0.79 becomes a maxMah
  // of 7,900. A slope of whole 0.0001 steps with one point a day therefore stays free of rounding.
  DailyStat d;
  d.day = Date::fromUnix(kFirstDay + index * kDay);
  d.designMah = design;
  d.maxMah = std::llround(health * 10000);
  return d;
}

// `count` days spread evenly over `spanDays`, health falling linearly from `from` by `perDay`.
std::vector<DailyStat> decline(int count, double spanDays, double from, double perDay) {
  std::vector<DailyStat> out;
  for (int i = 0; i < count; ++i) {
    // The first point falls on day 0 and the last on `spanDays`. A single point has no gap to
    // divide by, so it goes on day 0.
    const double x = count == 1 ? 0 : spanDays * i / (count - 1);
    out.push_back(day(x, from - perDay * x));
  }
  return out;
}

// Both limits include their own value: 13 points fail even over 60 days, 14 points fail over 29
// days and pass over 30.
TEST(HealthProjectionTest, NeedsFourteenPointsOverThirtyDays) {
  EXPECT_EQ(HealthProjection::project(decline(13, 60, 0.95, 0.001), 0.8), Result::needsHistory());
  EXPECT_EQ(HealthProjection::project(decline(14, 29, 0.95, 0.001), 0.8), Result::needsHistory());
  EXPECT_EQ(HealthProjection::project(decline(14, 30, 0.95, 0.001), 0.8).kind, Result::Kind::reaches);
  EXPECT_EQ(HealthProjection::project({}, 0.8), Result::needsHistory());
}

TEST(HealthProjectionTest, EvenDeclineReachesTheThresholdOnTheFittedDate) {
  // 0.950 down to 0.944 by 0.0002 a day: 0.144 more to lose at that pace is 720 days.
  const auto daily = decline(31, 30, 0.950, 0.0002);
  const auto result = HealthProjection::project(daily, 0.8);
  ASSERT_EQ(result.kind, Result::Kind::reaches);
  // The days are counted from the last summary, not the first; the tolerance is about 0.09
  // seconds.
  EXPECT_NEAR((result.date - daily.back().day) / kDay, 720, 1e-6);
}

TEST(HealthProjectionTest, OutcomesOtherThanADate) {
  struct Row {
    const char* name;
    std::vector<DailyStat> daily;
    Result expected;
  };
  // Four points over three days are too few for a projection, yet alreadyBelow is expected: the
  // latest health is judged before the amount of history.
  std::vector<DailyStat> lowLast = decline(3, 2, 0.85, 0);
  lowLast.push_back(day(3, 0.79));
  std::vector<DailyStat> noisy;
  // The trend drops about 0.02 over 39 days while neighbouring points lie some 0.06 apart, so the
  // line explains too little to name a date.
  for (int i = 0; i < 40; ++i) noisy.push_back(day(i, 0.9 - 0.0005 * i + (i % 2 ? 0.03 : -0.03)));
  std::vector<DailyStat> noDesign;
  // Odd days have no design capacity and even days have 0; neither allows a health value, so these
  // 40 days count as none.
  for (int i = 0; i < 40; ++i) noDesign.push_back(day(i, 0.9 - 0.001 * i, i % 2 ? std::optional<std::int64_t>() : 0));
  // Falls steeply, then one day reads high again: the last point is above the threshold, the line is not.
  std::vector<DailyStat> fitBelow = decline(30, 29, 0.95, 0.01);
  // Day 29 reads 0.66, so a single 0.83 on day 35 cannot lift the fitted line back to 0.8.
  fitBelow.push_back(day(35, 0.83));

  const Row rows[] = {
      {"latest health below the threshold", lowLast, Result::alreadyBelow()},
      {"latest health below, long history", decline(60, 59, 0.85, 0.001), Result::alreadyBelow()},
      {"rising", decline(40, 39, 0.85, -0.001), Result::steady()},
      {"flat", decline(40, 39, 0.9, 0), Result::steady()},
      {"decline with a poor fit", noisy, Result::steady()},
      {"decline too slow to matter", decline(40, 39, 0.95, 0.00002), Result::steady()},
      {"days without design capacity are ignored", noDesign, Result::needsHistory()},
      {"fitted line already below", fitBelow, Result::alreadyBelow()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HealthProjection::project(row.daily, 0.8), row.expected);
  }
}

TEST(BatterySessionTest, ClippingInterpolatesTheChargeAtTheCut) {
  const Date ten = Date::fromUnix(kFirstDay + 10 * 3600);
  // The charge falls by 0.20 in one hour, so it is 0.70 after half an hour and 0.75 after a
  // quarter.
  const BatterySession s{BatterySession::Kind::battery, ten, ten + 3600, 0.80, 0.60, 9.5};

  auto from = s.clippedFrom(ten + 1800);
  ASSERT_TRUE(from);
  EXPECT_EQ(from->start, ten + 1800);
  EXPECT_NEAR(from->startFraction, 0.70, 1e-12);
  EXPECT_EQ(from->end, s.end);
  EXPECT_EQ(from->endFraction, 0.60);
  EXPECT_EQ(from->averageWatts, 9.5);

  auto to = s.clippedTo(ten + 900);
  ASSERT_TRUE(to);
  EXPECT_EQ(to->end, ten + 900);
  EXPECT_NEAR(to->endFraction, 0.75, 1e-12);
  EXPECT_EQ(to->start, s.start);

  // A cut that leaves no time gives nullopt, not a session of zero length; a cut that removes
  // nothing returns the session unchanged.
  EXPECT_EQ(s.clippedFrom(ten + 3600), std::nullopt);
  EXPECT_EQ(s.clippedFrom(ten + 7200), std::nullopt);
  EXPECT_EQ(s.clippedTo(ten), std::nullopt);
  EXPECT_EQ(s.clippedTo(ten - 60), std::nullopt);
  EXPECT_EQ(s.clippedFrom(ten), s);
  EXPECT_EQ(s.clippedFrom(ten - 60), s);
  EXPECT_EQ(s.clippedTo(ten + 3600), s);
  // The second cut works on the shortened session, 0.80 to 0.70 over 1,800 seconds, and still
  // finds 0.75 because the charge is taken to run in a straight line.
  const auto middle = s.clippedTo(ten + 1800)->clippedFrom(ten + 900);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->start, ten + 900);
  EXPECT_EQ(middle->end, ten + 1800);
  EXPECT_NEAR(middle->startFraction, 0.75, 1e-12);
  EXPECT_NEAR(middle->endFraction, 0.70, 1e-12);
}

TEST(BatterySessionTest, KindIsMadeOnlyFromItsRawText) {
  EXPECT_EQ(batterySessionKindFromString("battery"), BatterySession::Kind::battery);
  EXPECT_EQ(batterySessionKindFromString("charging"), BatterySession::Kind::charging);
  EXPECT_EQ(batterySessionKindFromString("Charging"), std::nullopt);
  EXPECT_EQ(batterySessionKindFromString(""), std::nullopt);
  EXPECT_STREQ(toString(BatterySession::Kind::charging), "charging");
}

}  // namespace
}  // namespace avrine::test_history_records
