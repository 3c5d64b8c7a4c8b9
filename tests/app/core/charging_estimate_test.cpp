/*
 * Checks the charging time forecast from the bare formulas up to the combined estimate. The first
 * tests compare the default taper model and the fitted, bin-by-bin one with sums worked by hand.
 * The fixture then runs chargingEstimate on a half-full 5000 mAh battery and checks which source
 * wins: measured current, system minutes or fitted taper. Results are read both from the estimate
 * and from the display state, which can differ.
 */
#include "app/core/charging_estimate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace avrine::test_charging_estimate {
namespace {

TEST(TaperModelTest, WorkedExamples) {
  struct Row {
    const char* what;
    double chargeTarget;
    double mah;
    double maxMah;
    double current;
    double hours;
  };
  // Up to the target the current is constant; beyond it, it falls linearly to 0.3 of its starting
  // value at full. First row: 1500 mAh at 2000 mA take 0.75 h, and the last 1000 mAh take 0.86 h.
  // In the third row, 90 % is halfway down the slope, so the measured 1000 mA is already 0.65 of
  // the starting current.
  const Row rows[] = {
      {"50\u00a0% at 2000\u00a0mA", 0.8, 2500, 5000, 2000, 0.75 + 1000.0 / 2000 / 0.7 * std::log(1 / 0.3)},
      {"target of 100\u00a0% has no taper", 1.0, 3000, 5000, 2000, 1.0},
      {"above the target", 0.8, 4500, 5000, 1000, 1000 * 0.65 / 1000 / 0.7 * std::log(0.65 / 0.3)},
      {"at full", 0.8, 5000, 5000, 1000, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EstimatorConfig config;
    config.chargeTarget = row.chargeTarget;
    EXPECT_NEAR(taperModelHours(config, row.mah, row.maxMah, row.current), row.hours, 1e-12);
  }
  EXPECT_NEAR(taperModelHours(EstimatorConfig::defaults(), 2500, 5000, 2000), 1.61, 0.005);
  EXPECT_NEAR(taperModelHours(EstimatorConfig::defaults(), 4500, 5000, 1000), 0.72, 0.005);
}

// Past the capacity the linear current would fall below zero and its logarithm be undefined.
TEST(TaperModelTest, ChargeAboveCapacityGivesNoTimeRatherThanNaN) {
  // With the default 80 % target the falling line crosses zero near 5429 mAh, so these charges lie
  // on both sides of that point.
  for (double mah : {5001.0, 5600.0, 6430.0, 9000.0, 1e9}) {
    SCOPED_TRACE(mah);
    const double hours = taperModelHours(EstimatorConfig::defaults(), mah, 5000, 1000);
    EXPECT_TRUE(std::isfinite(hours));
    EXPECT_NEAR(hours, 0, 1e-12);
  }
}

TEST(FittedTaperTest, WalksThePercentMarksWithEachBinsFactor) {
  const EstimatorConfig& config = EstimatorConfig::defaults();  // bins from 70 % in steps of 5 %
  struct Row {
    const char* what;
    std::vector<double> taper;
    double mah;
    double hours;
  };
  // The measured current is divided by the factor at the present charge to get the untapered
  // current, which each later stretch multiplies by its own factor. The last factor holds up to
  // full. With {1.0, 0.5}, 2500 to 3750 mAh runs at 2000 mA and the remaining 1250 mAh at 1000 mA.
  const Row rows[] = {
      {"no taper: constant current", {}, 2500, 2500.0 / 2000},
      {"whole stretch in the last bin", {0.5}, 3500, 1500.0 / 2000},  // I0 = 4000, current 2000 above 70 %
      {"constant then tapered", {0.5}, 2500, 1000.0 / 2000 + 1500.0 / 1000},
      {"two bins", {1.0, 0.5}, 2500, 1250.0 / 2000 + 1250.0 / 1000},
      {"factor never below 0.05", {0.01}, 3500, 1500.0 / (40000 * 0.05)},
      {"already full", {0.5}, 5000, 0},
      {"above capacity", {0.5}, 5600, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_NEAR(FittedParams::taperHours(row.taper, config, row.mah, 5000, 2000), row.hours, 1e-9);
  }
  // Without a capacity there are no percent marks to walk, so the result is 0 rather than a
  // division by zero.
  EXPECT_EQ(FittedParams::taperHours({0.5}, config, 100, 0, 2000), 0);
}

// Percent marks computed from awkward capacities land a hair off the charge itself; the walk must
// still finish and add up.
TEST(FittedTaperTest, WalkEndsForAnyCapacity) {
  const EstimatorConfig& config = EstimatorConfig::defaults();
  for (double c = 997; c < 9000; c += 61.3) {
    // Covers an empty battery, a charge inside the constant stretch, one right on the first bin
    // mark and one just short of full.
    for (double x : {0.0, c * 0.37, c * 0.7, c * 0.99999}) {
      EXPECT_NEAR(FittedParams::taperHours({}, config, x, c, 1500), (c - x) / 1500, 1e-9) << c << " " << x;
    }
  }
}

class ChargingEstimateTest : public ::testing::Test {
 protected:
  // 10:00 UTC, on every grid.
  const Date now = Date::fromUnix(1699920000 + 36000);
  EstimatorConfig config;
  // Carried from one run to the next within a test, so a later run starts with the times shown by
  // the earlier one.
  EstimatorState state;
  Reading reading;
  Estimate estimate;

  void SetUp() override {
    state.chargeRate = {2000, 1};  // mean 2000 mA
    reading.date = now;
    reading.mah = 2500;
    reading.maxMah = 5000;
    reading.mv = 12000;
    reading.external = true;
    reading.charging = true;
    estimate.state = PowerState::charging;
    estimate.fraction = 0.5;
  }
  void run(bool settling = false, bool force = true) {
    chargingEstimate(state, estimate, reading, config, settling, force, now);
  }
};

TEST_F(ChargingEstimateTest, OwnFiguresFromTheMeasuredCurrent) {
  run();
  EXPECT_DOUBLE_EQ(*estimate.watts, 24.0);
  EXPECT_FALSE(estimate.settling);
  EXPECT_EQ(estimate.to80, now + 2700);  // 1500 mAh at 2000 mA
  // 0.75 h + 0.86 h = 5796 s, shown on the five-minute grid
  EXPECT_EQ(estimate.full, now + 5700);
  EXPECT_EQ(state.to80.shown, estimate.to80);
  EXPECT_EQ(state.full.shown, estimate.full);
}

TEST_F(ChargingEstimateTest, ChargeLimitHidesTheTimeToFullButKeepsItsDisplayState) {
  config.chargeLimit = 0.8;
  run();
  EXPECT_EQ(estimate.to80, now + 2700);
  EXPECT_FALSE(estimate.full);
  // The limit hides only the estimate; the display state keeps following the time to full. A limit
  // of 1.0 hides nothing.
  EXPECT_EQ(state.full.shown, now + 5700);

  config.chargeLimit = 1.0;
  run();
  EXPECT_TRUE(estimate.full);
}

TEST_F(ChargingEstimateTest, TimeToTargetNotBeforeFullIsDropped) {
  reading.osMinutesToFull = 30;  // the system says full before our 80 %
  run();
  EXPECT_EQ(estimate.full, now + 1800);
  EXPECT_FALSE(estimate.to80);
  // 30 minutes to full comes before the 45 minutes to 80 %, so the estimate drops the latter while
  // the state keeps it.
  EXPECT_EQ(state.to80.shown, now + 2700);

  reading.osMinutesToFull.reset();
  reading.mah = 3000;
  config.chargeTarget = 1.0;  // both one hour away
  run();
  EXPECT_EQ(estimate.full, now + 3600);
  // Equal times count as not before full, so the target is dropped here too.
  EXPECT_FALSE(estimate.to80);
}

TEST_F(ChargingEstimateTest, SettlingOrUnmeasuredSessionUsesOnlyTheSystemFigure) {
  reading.osMinutesToFull = 95;
  // The measured current is present but ignored while settling; the 95 system minutes give 5700 s.
  run(/*settling=*/true);
  EXPECT_TRUE(estimate.settling);
  EXPECT_FALSE(estimate.to80);
  EXPECT_EQ(estimate.full, now + 5700);

  reading.osMinutesToFull.reset();
  run(true);
  EXPECT_FALSE(estimate.full);
  // With no figure left, the time shown by the previous run is cleared instead of lingering.
  EXPECT_FALSE(state.full.shown);

  state.chargeRate = {};
  run(false);
  EXPECT_FALSE(estimate.watts);
  EXPECT_FALSE(estimate.to80);
  EXPECT_FALSE(estimate.full);

  state.chargeRate = {2000, 1};
  // Without a capacity the target charge can't be worked out, but the system's 40 minutes need
  // none.
  reading.maxMah.reset();
  reading.osMinutesToFull = 40;
  run(false);
  EXPECT_FALSE(estimate.to80);
  EXPECT_EQ(estimate.full, now + 2400);
}

TEST_F(ChargingEstimateTest, FittedTaperReplacesTheSystemFigure) {
  reading.osMinutesToFull = 10;
  config.fitted = FittedParams{};
  config.fitted->taper = std::vector<double>{0.5};
  run();
  // Having fitted parameters is not enough; until fittedModel is set, the system's 10 minutes win.
  EXPECT_EQ(estimate.full, now + 600);  // fitted model not in use: the system's figure

  config.fittedModel = true;
  run();
  EXPECT_EQ(estimate.full, now + 7200);  // 0.5 h to 70 %, 1.5 h tapered
}

TEST_F(ChargingEstimateTest, AboveTargetGivesNoTimeToTarget) {
  reading.mah = 4500;
  // Set together with the charge, because the fixture fills the reading and the estimate
  // separately.
  estimate.fraction = 0.9;
  run();
  EXPECT_FALSE(estimate.to80);
  ASSERT_TRUE(estimate.full);
}

}  // namespace
}  // namespace avrine::test_charging_estimate
