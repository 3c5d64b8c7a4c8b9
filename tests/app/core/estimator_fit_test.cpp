#include <gtest/gtest.h>

#include "app/core/estimator_records.h"
#include "shared/calendar/calendar.h"
#include "tests/app/core/synthetic_trace.h"

namespace avrine::test_estimator_fit {
namespace {

const cal::Calendar kUtc{"en_US", "UTC"};
// 2026-11-01 00:00 UTC
const Date kMidnight = Date::fromUnix(1793491200);

Reading battery(Date d, std::optional<std::int64_t> mah, std::int64_t ma = -1000, std::int64_t mv = 12000) {
  Reading r;
  r.date = d;
  r.mah = mah;
  r.maxMah = 1000;
  r.ma = ma;
  r.mv = mv;
  return r;
}

// A discharge from `from` to `to` (fractions of 1000 mAh), one reading a minute at 300 mA (5 mAh a minute),
// whose measured current is `ratio` times what the charge drop says.
std::vector<Reading> discharge(Date start, double from, double to, double ratio = 1) {
  std::vector<Reading> out;
  int i = 0;
  for (double mah = from * 1000; mah >= to * 1000 - 1e-9; mah -= 5, ++i)
    out.push_back(battery(start + i * 60.0, static_cast<std::int64_t>(std::lround(mah)),
                          -static_cast<std::int64_t>(std::lround(300 * ratio)), 12000));
  return out;
}

TEST(QuantileTest, InterpolatesBetweenOrderStatistics) {
  EXPECT_EQ(quantile({}, 0.5), std::nullopt);
  EXPECT_DOUBLE_EQ(*quantile({4, 1, 3, 2}, 0.25), 1.75);
  EXPECT_DOUBLE_EQ(*quantile({4, 1, 3, 2}, 0.5), 2.5);
  for (double q : {0.0, 0.3, 1.0}) EXPECT_DOUBLE_EQ(*quantile({5}, q), 5);
}

TEST(FitTest, HourDrawPoolsNeighbouringHours) {
  EstimatorConfig config;
  std::array<double, 24> ws{}, s{};
  s[0] = 3600, ws[0] = 3600 * 10;
  s[23] = 1800, ws[23] = 1800 * 4;
  s[1] = 1800, ws[1] = 1800 * 4;
  EXPECT_DOUBLE_EQ(*FittedParams::hourDraw(0, ws, s, config), 7);      // 7200 s pooled
  EXPECT_EQ(FittedParams::hourDraw(2, ws, s, config), std::nullopt);   // hours 1-3: 1800 s
  EXPECT_EQ(FittedParams::hourDraw(23, ws, s, config), std::nullopt);  // hours 22-0: 5400 s
}

TEST(FitTest, EnergyRatiosAndCorrection) {
  const EstimatorConfig config;
  EXPECT_NEAR(*FittedParams::sessionEnergyRatio(discharge(kMidnight, 0.9, 0.04, 1.1), config), 1.1, 0.01);
  struct Row {
    const char* name;
    std::vector<Reading> session;
  };
  std::vector<Reading> zeroCharge = discharge(kMidnight, 0.9, 0.04);
  for (auto& r : zeroCharge) {
    r.osPercent = static_cast<std::int64_t>(std::lround(static_cast<double>(*r.mah) / 10));
    r.mah = 0;
    r.maxMah.reset();
  }
  const Row none[] = {
      {"starts at 45\u00a0%", discharge(kMidnight, 0.45, 0.04)},
      {"never reaches 5\u00a0%", discharge(kMidnight, 0.9, 0.08)},
      {"empty", {}},
      {"no charge to compare: never a division by it", zeroCharge},
  };
  for (const auto& row : none) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FittedParams::sessionEnergyRatio(row.session, config), std::nullopt);
  }

  std::vector<std::vector<Reading>> lists;
  auto sessions = [&](std::initializer_list<double> ratios) {
    lists.clear();
    for (double r : ratios) lists.push_back(discharge(kMidnight, 0.9, 0.04, r));
    return ReadingRuns(lists.begin(), lists.end());
  };
  EXPECT_NEAR(*FittedParams::energyCorrectionFit(sessions({0.9, 1.2, 1.0}), config), 1.0, 0.01);
  EXPECT_DOUBLE_EQ(*FittedParams::energyCorrectionFit(sessions({0.7, 0.8, 0.75}), config), 0.85);
  EXPECT_EQ(FittedParams::energyCorrectionFit(sessions({1.0, 1.0}), config), std::nullopt);
}

TEST(FitTest, DefaultBinFactorsAndUnfinishedCharges) {
  const EstimatorConfig config;
  const std::vector<std::vector<double>> empty(6);
  const double expected[] = {1, 1, 0.9125, 0.7375, 0.5625, 0.3875};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(FittedParams::binFactor(k, empty, config), expected[k], 1e-12) << k;

  // Charges that stop at 95 % are not used for the taper.
  auto trace = test::SyntheticTrace::make(kMidnight, 4);
  std::vector<std::vector<Reading>> stopped;
  for (std::size_t i = 0; i < trace.size();) {
    std::size_t j = i;
    while (j < trace.size() && trace[j].external == trace[i].external) ++j;
    if (trace[i].external) {
      std::vector<Reading> s;
      for (std::size_t k = i; k < j; ++k)
        if (*trace[k].mah < 4750) s.push_back(trace[k]);
      if (s.size() > 10) stopped.push_back(s);
    }
    i = j;
  }
  ASSERT_GE(stopped.size(), 3u);
  EXPECT_EQ(FittedParams::taperFit(ReadingRuns(stopped.begin(), stopped.end()), config), std::nullopt);
}

TEST(FitTest, RecoversHourlyDrawAndTaperOfASyntheticMonth) {
  const EstimatorConfig config;
  auto trace = test::SyntheticTrace::make(kMidnight, 30);
  const Date now = kMidnight + 30 * 86400.0;
  // A discharge under way at the end is left out of everything.
  auto running = trace;
  for (const Reading& r : discharge(now - 3600, 0.99, 0.8)) running.push_back(r);

  const FittedParams fitted = FittedParams::fit(running, now + 60, config, kUtc);
  for (int h = 9; h < 15; ++h) {
    ASSERT_TRUE(fitted.hourlyDraw[h]) << h;
    EXPECT_NEAR(*fitted.hourlyDraw[h], test::SyntheticTrace::drawAt(h), 0.05 * test::SyntheticTrace::drawAt(h)) << h;
  }
  for (int h : {0, 3, 6, 17, 20}) EXPECT_EQ(fitted.hourlyDraw[h], std::nullopt) << h;
  ASSERT_TRUE(fitted.overallDraw);
  EXPECT_NEAR(*fitted.overallDraw, 6 - 0.05, 0.05);
  ASSERT_TRUE(fitted.taper);
  ASSERT_EQ(fitted.taper->size(), test::SyntheticTrace::kTaper.size());
  for (std::size_t k = 0; k < fitted.taper->size(); ++k)
    EXPECT_NEAR((*fitted.taper)[k], test::SyntheticTrace::kTaper[k], 0.05 * test::SyntheticTrace::kTaper[k]) << k;
  EXPECT_EQ(fitted.energyCorrection, std::nullopt);  // no discharge reaches 5 %
  ASSERT_TRUE(fitted.rangeLow && fitted.rangeHigh);
  EXPECT_LE(*fitted.rangeLow, *fitted.rangeHigh);
  EXPECT_EQ(fitted.fittedAt, now + 60);

  FittedParams without = FittedParams::fit(trace, now + 60, config, kUtc);
  EXPECT_EQ(without, fitted);

  // No readings: only the time of the fit.
  FittedParams nothing = FittedParams::fit({}, now, config, kUtc);
  FittedParams onlyTime;
  onlyTime.fittedAt = now;
  EXPECT_EQ(nothing, onlyTime);
}

TEST(BackTestTest, CheckpointsOfOneDischarge) {
  EstimatorConfig config;
  // 90 % to 40 %: only 0.8 lies at least 0.15 above the end.
  auto session = discharge(kMidnight, 0.9, 0.4);
  auto checkpoints = Checkpoint::replay(session, config, kUtc);
  ASSERT_EQ(checkpoints.size(), 1u);
  EXPECT_DOUBLE_EQ(checkpoints[0].level, 0.8);
  EXPECT_EQ(checkpoints[0].date, kMidnight + 20 * 60.0);
  EXPECT_DOUBLE_EQ(checkpoints[0].actual, 80);  // 400 mAh at 5 mAh a minute
  ASSERT_TRUE(checkpoints[0].predicted);
  EXPECT_NEAR(*checkpoints[0].predicted, 80, 8);

  // A sleep on the way (the gap before the first reading after it) is taken off the actual time; more
  // than 30 minutes of it drops the checkpoint.
  for (double sleep : {1200.0, 1800.0}) {
    auto slept = session;
    for (std::size_t i = 50; i < slept.size(); ++i) slept[i].date += sleep;
    slept[50].gap = true;
    checkpoints = Checkpoint::replay(slept, config, kUtc);
    if (sleep + 60 <= config.checkpointMaxSleep) {  // the gap holds the sample spacing as well
      ASSERT_EQ(checkpoints.size(), 1u);
      EXPECT_DOUBLE_EQ(checkpoints[0].actual, 79);
    } else {
      EXPECT_TRUE(checkpoints.empty());
    }
  }

  // The system's minutes are scaled to the charge used; a reading of no charge gives none.
  session = discharge(kMidnight, 1.0, 0.1);
  for (auto& r : session) r.osMinutesToEmpty = 100;
  checkpoints = Checkpoint::replay(session, config, kUtc);
  ASSERT_EQ(checkpoints.size(), 2u);  // 0.2 lies less than 0.15 above the end
  EXPECT_DOUBLE_EQ(checkpoints[1].level, 0.5);
  EXPECT_DOUBLE_EQ(*checkpoints[0].systemEstimate, 100.0 * 700 / 800);
  EXPECT_EQ(Checkpoint::replay({}, config, kUtc), std::vector<Checkpoint>{});
}

TEST(BackTestTest, RangeFromATableOfCheckpoints) {
  EstimatorConfig config;
  auto table = [](std::vector<std::pair<double, std::optional<double>>> rows) {
    std::vector<Checkpoint> out;
    for (auto [actual, predicted] : rows) out.push_back({0.8, Date(0), actual, predicted, {}, {}, {}});
    return out;
  };
  // Unusable rows (no prediction, a prediction of 0 or less) count for nothing.
  std::vector<std::pair<double, std::optional<double>>> rows = {{50, std::nullopt}, {50, 0.0}, {50, -10.0}};
  for (int i = 1; i <= 9; ++i) rows.emplace_back(i * 10.0, 100.0);
  EXPECT_EQ(FittedParams::rangeFit(table(rows), config), std::nullopt);  // 9 ratios
  rows.emplace_back(100.0, 100.0);
  auto range = FittedParams::rangeFit(table(rows), config);
  ASSERT_TRUE(range);
  EXPECT_NEAR(range->first, 0.325, 1e-12);  // quartiles of 0.1 … 1.0
  EXPECT_NEAR(range->second, 0.775, 1e-12);

  // Of 70 ratios only the last 60 count.
  rows.clear();
  for (int i = 0; i < 10; ++i) rows.emplace_back(1000.0, 100.0);
  for (int i = 0; i < 60; ++i) rows.emplace_back(100.0 + i, 100.0);
  range = FittedParams::rangeFit(table(rows), config);
  ASSERT_TRUE(range);
  EXPECT_NEAR(range->first, 1.1475, 1e-12);
  EXPECT_NEAR(range->second, 1.4425, 1e-12);
}

// The back-test asks the calendar for the local hour only now and then; its steps must be the ones the
// calendar gives at every reading, across a change of the clocks (one at midnight too) and in zones a
// quarter or half hour off.
TEST(BackTestTest, ReplayHoursAreTheCalendarsAcrossClockChanges) {
  struct Case {
    const char* zone;
    Date start;
  };
  const Case cases[] = {
      {"Europe/Berlin", Date::fromUnix(1792890000)},       // 2026-10-25 01:00 UTC, clocks go back at 01:00
      {"Australia/Lord_Howe", Date::fromUnix(1775313000)},  // 2026-04-04 14:30 UTC, back half an hour at 15:00
      {"Asia/Kathmandu", Date::fromUnix(1775313000)},       // UTC+5:45 all year
      {"America/Havana", Date::fromUnix(1772938800)},       // 2026-03-08 03:00 UTC, midnight skipped at 05:00
  };
  for (const auto& c : cases) {
    const cal::Calendar calendar("en_US", c.zone);
    EstimatorConfig config;
    config.fittedModel = true;
    config.fitted = FittedParams{};
    for (std::size_t h = 0; h < FittedParams::kHours; ++h) config.fitted->hourlyDraw[h] = 2.0 + static_cast<double>(h);
    // Readings 97 s apart over four hours, so that they fall anywhere in a quarter hour.
    std::vector<Reading> session;
    for (int i = 0; i < 150; ++i) session.push_back(battery(c.start + i * 97.0, 900 - i * 5));

    LocalHours hours(calendar);
    EstimatorState byCalendar, byHours;
    for (const Reading& r : session) {
      ASSERT_EQ(hours(r.date), calendar.hour(r.date)) << c.zone << " " << r.date.unix();
      const EstimatorStep a = EstimatorState::step(byCalendar, r, config, &calendar);
      const EstimatorStep b = EstimatorState::step(byHours, r, config, hours);
      ASSERT_EQ(a.estimate, b.estimate) << c.zone << " " << r.date.unix();
      ASSERT_EQ(a.state, b.state) << c.zone;
      byCalendar = a.state;
      byHours = b.state;
    }
  }
}

}  // namespace
}  // namespace avrine::test_estimator_fit
