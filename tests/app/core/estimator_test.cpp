/*
 * Feeds the estimator made-up battery readings and compares its answers with figures worked out by
 * hand. classify names the power state of one reading; EstimatorState::step combines the previous
 * state with a reading and returns a new state together with the estimate to display. State
 * travels through the argument and the return value, so a test spanning several samples passes it
 * on itself and can branch twice from the same point. The usual base case is 45 Wh above the
 * reserve at 18 W, or 2.5 hours. The fitted tests add an expected draw by hour of the day, looked
 * up through a UTC calendar.
 */
#include "app/core/estimator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shared/calendar/calendar.h"

namespace avrine::test_estimator {
namespace {

// 2023-11-14 00:00 UTC: on every grid.
constexpr double kMidnight = 1699920000;

Date utc(int hour, int minute, double second = 0) {
  return Date::fromUnix(kMidnight + hour * 3600 + minute * 60 + second);
}

// The displayed form of a raw time more than half an hour ahead.
Date onFiveMinuteGrid(Date raw) { return Date::fromUnix(std::round(raw.unix() / 300) * 300); }

// Negative current means the battery is draining: 1500 mA at 12 V is 18 W. 4000 of 5000 mAh agrees
// with the system's 80 %, so either source gives the same level.
Reading onBattery(Date at, std::int64_t ma = -1500) {
  Reading r;
  r.date = at;
  r.mah = 4000;
  r.maxMah = 5000;
  r.mv = 12000;
  r.ma = ma;
  r.osPercent = 80;
  return r;
}

// The cast cuts off fractions of a mAh: level 0.7875 gives 3937, not 3937.5. At 12.5 V a current
// of -1200 mA is a 15 W drain. osPercent stays absent, so the level comes from the capacities
// unless a test sets it.
Reading plugged(Date at, double level, std::int64_t ma = 0, std::optional<std::int64_t> adapterWatts = 60) {
  Reading r;
  r.date = at;
  r.maxMah = 5000;
  r.mah = static_cast<std::int64_t>(level * 5000);
  r.mv = 12500;
  r.ma = ma;
  r.external = true;
  r.adapterWatts = adapterWatts;
  return r;
}

// A discharge session that began `age` seconds before `now`, with settled averages.
EstimatorState draining(Date now, double age, double watts = 18, double lastSampleAgo = 60) {
  // With weight 1 an average is already full, so one more 60 s sample shifts it by about 3.4 % of
  // the difference. age decides whether the session is still settling, and lastSampleAgo how much
  // time the next sample stands for.
  EstimatorState s;
  s.state = PowerState::discharging;
  s.drainStart = now - age;
  s.lastSample = now - lastSampleAgo;
  s.lastDrainSample = now - lastSampleAgo;
  s.draw = {watts, 1};
  s.drawNow = {watts, 1};
  s.voltage = {12000, 1};
  return s;
}

// Order matters where rules overlap: a battery at 99.9 % that is still charging must not read as
// full. On external power a drain counts as acDischarging when it is large for the adapter, as 15
// W is for 20 W but not for 30 W, or when the adapter's power is unknown. What remains is split by
// level into hold and notCharging, with the threshold itself belonging to hold.
TEST(ClassifyTest, FirstMatchingRuleWins) {
  const EstimatorConfig& config = EstimatorConfig::defaults();
  Reading none;
  none.external = true;
  Reading osFull = none;
  osFull.osPercent = 100;
  Reading charged = plugged(Date(), 0.5);
  charged.fullyCharged = true;
  Reading chargingFlag = plugged(Date(), 0.999);
  chargingFlag.charging = true;
  Reading noAdapterFigure = plugged(Date(), 0.5, -1200, std::nullopt);

  struct Row {
    const char* what;
    Reading reading;
    PowerState state;
  };
  const Row rows[] = {
      {"on battery", onBattery(Date()), PowerState::discharging},
      {"charging wins over the level", chargingFlag, PowerState::charging},
      {"reports fully charged", charged, PowerState::full},
      {"level 99.6\u00a0%", plugged(Date(), 0.996), PowerState::full},
      {"system percent 100 without capacities", osFull, PowerState::full},
      {"15\u00a0W through a 20\u00a0W adapter", plugged(Date(), 0.5, -1200, 20), PowerState::acDischarging},
      {"15\u00a0W through a 30\u00a0W adapter, high", plugged(Date(), 0.8, -1200, 30), PowerState::hold},
      {"15\u00a0W through a 30\u00a0W adapter, low", plugged(Date(), 0.5, -1200, 30), PowerState::notCharging},
      {"draining, adapter unknown", noAdapterFigure, PowerState::acDischarging},
      {"0.75\u00a0W drain is not enough", plugged(Date(), 0.5, -60, 20), PowerState::notCharging},
      {"at the hold threshold", plugged(Date(), 0.75), PowerState::hold},
      {"no level at all", none, PowerState::notCharging},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(classify(row.reading, config), row.state);
  }

  // A reading without a level is compared as level 0. That is below the default threshold and
  // gives notCharging, but it meets a threshold of 0.
  EstimatorConfig holdAlways;
  holdAlways.holdThreshold = 0;
  EXPECT_EQ(classify(none, holdAlways), PowerState::hold);
}

TEST(EstimatorStepTest, FirstDrainingSampleSettlesOnTheInstantDraw) {
  const Date now = utc(10, 2, 10);
  const auto [state, estimate] = EstimatorState::step({}, onBattery(now), EstimatorConfig::defaults());

  EXPECT_EQ(state.state, PowerState::discharging);
  EXPECT_EQ(state.drainStart, now);
  EXPECT_EQ(state.lastSample, now);
  EXPECT_EQ(state.lastDrainSample, now);
  EXPECT_DOUBLE_EQ(*state.draw.mean(), 18);
  EXPECT_DOUBLE_EQ(*state.drawNow.mean(), 18);
  // There is no earlier sample to measure from, so the first one counts as a nominal 60 s.
  EXPECT_NEAR(state.draw.s, 1 - std::exp2(-60.0 / 1200), 1e-15);  // dt = nominal tick
  EXPECT_DOUBLE_EQ(*state.voltage.mean(), 12000);

  EXPECT_EQ(estimate.state, PowerState::discharging);
  EXPECT_TRUE(estimate.settling);
  EXPECT_DOUBLE_EQ(*estimate.watts, 18);
  EXPECT_DOUBLE_EQ(estimate.fraction, 0.8);
  EXPECT_EQ(estimate.displayPercent, 80);
  EXPECT_EQ(estimate.targetPercent, 80);
  // 3750 mAh above the reserve at 12 V is 45 Wh: 2.5 h at 18 W, shown at once on the five-minute grid.
  EXPECT_EQ(estimate.until, utc(12, 30));
  // 8870 s left on display: 85 % ends 12:07:49.5, rounded down; 115 % ends 12:52:10.5, rounded up.
  EXPECT_EQ(estimate.rangeStart, utc(12, 5));
  // The range ends are rounded outwards. Rounding to the nearest mark would give 12:10 and 12:50
  // here and narrow the range.
  EXPECT_EQ(estimate.rangeEnd, utc(12, 55));
  EXPECT_FALSE(estimate.beyondDay);
  EXPECT_FALSE(estimate.control);
}

TEST(EstimatorStepTest, SettledDrainUsesTheAverageDrawAndVoltage) {
  const Date now = utc(10, 0);
  const auto [state, estimate] =
      EstimatorState::step(draining(now, 600, 9), onBattery(now, -1500), EstimatorConfig::defaults());
  EXPECT_FALSE(estimate.settling);
  // The average moved a little towards 18 W over 60 s.
  const double draw = *state.draw.mean();
  // One 60 s sample of 18 W moves the full 9 W average by 3.4 % of the gap, to about 9.31 W. The
  // 45 Wh then last about 4.84 h, shown as 14:50; the instant draw would have given 12:30.
  EXPECT_GT(draw, 9);
  EXPECT_LT(draw, 10);
  EXPECT_EQ(estimate.until, onFiveMinuteGrid(now + 45 / draw * 3600));
}

TEST(EstimatorStepTest, NoTimeToEmptyBeyondADay) {
  const Date now = utc(10, 0);
  struct Row {
    const char* what;
    double averageWatts;
  };
  const Row rows[] = {{"draw below 0.5\u00a0W", 0.4}, {"25 hours", 45.0 / 25}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EstimatorState before = draining(now, 3600, row.averageWatts);
    // A time already on display must be cleared as well, or the old figure would linger beside
    // beyondDay.
    before.until = {now + 3600, 0};
    // The new sample draws what the average already holds.
    const std::int64_t ma = -std::llround(row.averageWatts * 1'000'000 / 12000);
    const auto [state, estimate] = EstimatorState::step(before, onBattery(now, ma), EstimatorConfig::defaults());
    EXPECT_TRUE(estimate.beyondDay);
    EXPECT_FALSE(estimate.until);
    EXPECT_FALSE(estimate.rangeStart);
    EXPECT_FALSE(estimate.rangeEnd);
    EXPECT_FALSE(state.until.shown);
  }
}

TEST(EstimatorStepTest, SystemMinutesWhenThereIsNoOwnFigure) {
  const Date now = utc(10, 0);
  EstimatorState before = draining(now, 600);
  // With both averages empty and no current in the reading, no draw can be worked out, and the
  // system's 200 minutes are used: 12000 s from now, which is already on the five-minute grid.
  before.draw = {};
  before.drawNow = {};
  Reading r = onBattery(now);
  r.ma.reset();  // no draw to average
  r.osMinutesToEmpty = 200;
  auto estimate = EstimatorState::step(before, r, EstimatorConfig::defaults()).estimate;
  EXPECT_EQ(estimate.until, now + 12000);
  EXPECT_FALSE(estimate.watts);

  // Settling: the system's minutes are not used, and without a current there is no instant draw.
  before.drainStart = now - 60;
  estimate = EstimatorState::step(before, r, EstimatorConfig::defaults()).estimate;
  EXPECT_TRUE(estimate.settling);
  EXPECT_FALSE(estimate.until);

  // Average known but no full-charge capacity: no figure at all.
  before = draining(now, 600);
  r = onBattery(now);
  // osPercent still supplies a level, so the battery does not count as missing. The system's
  // minutes do not stand in for the figure in this case.
  r.maxMah.reset();
  r.osMinutesToEmpty = 200;
  estimate = EstimatorState::step(before, r, EstimatorConfig::defaults()).estimate;
  EXPECT_FALSE(estimate.until);
}

TEST(EstimatorStepTest, RangeIsWidenedToWholeFiveMinuteMarks) {
  const Date now = utc(10, 2, 30);
  EstimatorState before = draining(now, 600);
  before.draw = {};
  Reading r = onBattery(now);
  // Without mah the level comes from osPercent and the time from the system's minutes. The range
  // is then taken as 85 % and 115 % of the 7350 s left until the displayed time.
  r.mah.reset();
  r.osMinutesToEmpty = 122;  // 12:04:30, shown as 12:05:00: 7350 s left
  const auto [state, estimate] = EstimatorState::step(before, r, EstimatorConfig::defaults());
  EXPECT_EQ(estimate.until, utc(12, 5));
  EXPECT_EQ(estimate.rangeStart, utc(11, 45));  // 11:46:37.5 rounded down
  EXPECT_EQ(estimate.rangeEnd, utc(12, 25));    // 12:23:22.5 rounded up
}

// These states can appear for a moment while power is being plugged in or out, so one reading
// merely names a candidate and a second in a row adopts it. step1.state is the starting point of
// three branches below: confirmed, interrupted by a draining reading, and replaced by another
// candidate.
TEST(EstimatorStepTest, HoldNotChargingAndAcDrainNeedConfirmation) {
  const EstimatorConfig& config = EstimatorConfig::defaults();
  const Date t0 = utc(10, 0);
  EstimatorState s = draining(t0, 600);

  // One hold reading leaves the state alone.
  auto step1 = EstimatorState::step(s, plugged(t0 + 10, 0.8), config);
  EXPECT_EQ(step1.state.state, PowerState::discharging);
  EXPECT_EQ(step1.state.candidate, PowerState::hold);
  EXPECT_EQ(step1.state.candidateTicks, 1);
  EXPECT_EQ(step1.estimate.state, PowerState::discharging);

  // The next confirms it; the candidate stays until the following sample.
  auto step2 = EstimatorState::step(step1.state, plugged(t0 + 20, 0.8), config);
  EXPECT_EQ(step2.state.state, PowerState::hold);
  EXPECT_EQ(step2.state.candidate, PowerState::hold);
  EXPECT_EQ(step2.state.candidateTicks, 2);
  EXPECT_EQ(step2.estimate.holdPercent, 80);
  auto step3 = EstimatorState::step(step2.state, plugged(t0 + 30, 0.8), config);
  EXPECT_FALSE(step3.state.candidate);
  EXPECT_EQ(step3.state.candidateTicks, 0);

  // A draining reading in between clears the candidate.
  auto back = EstimatorState::step(step1.state, onBattery(t0 + 20), config);
  EXPECT_EQ(back.state.state, PowerState::discharging);
  EXPECT_FALSE(back.state.candidate);
  auto again = EstimatorState::step(back.state, plugged(t0 + 30, 0.8), config);
  EXPECT_EQ(again.state.state, PowerState::discharging);
  EXPECT_EQ(again.state.candidateTicks, 1);

  // A different candidate starts the count anew.
  auto other = EstimatorState::step(step1.state, plugged(t0 + 20, 0.5, -1200, 20), config);
  // Two readings in a row have now disagreed with discharging, but not with the same state, so
  // nothing is confirmed and the count is back at 1.
  EXPECT_EQ(other.state.candidate, PowerState::acDischarging);
  EXPECT_EQ(other.state.candidateTicks, 1);
  EXPECT_EQ(other.state.state, PowerState::discharging);
  auto ac = EstimatorState::step(other.state, plugged(t0 + 30, 0.5, -1200, 20), config);
  EXPECT_EQ(ac.state.state, PowerState::acDischarging);
  // discharging to acDischarging is the same discharge session
  EXPECT_EQ(ac.state.drainStart, s.drainStart);
}

// Discharging and charging take effect on one reading. A first sample has no earlier state to hold
// on to, so even hold is adopted at once and leaves no candidate.
TEST(EstimatorStepTest, ImmediateStatesAndTheFirstSampleNeedNoConfirmation) {
  const EstimatorConfig& config = EstimatorConfig::defaults();
  const Date t0 = utc(10, 0);
  EstimatorState held;
  held.state = PowerState::hold;
  auto unplugged = EstimatorState::step(held, onBattery(t0), config);
  EXPECT_EQ(unplugged.state.state, PowerState::discharging);

  auto first = EstimatorState::step({}, plugged(t0, 0.8), config);
  EXPECT_EQ(first.state.state, PowerState::hold);
  EXPECT_FALSE(first.state.candidate);

  Reading charging = plugged(t0, 0.5, 2000);
  charging.charging = true;
  auto started = EstimatorState::step(held, charging, config);
  EXPECT_EQ(started.state.state, PowerState::charging);
  EXPECT_EQ(started.state.chargeStart, t0);
  EXPECT_DOUBLE_EQ(*started.state.chargeRate.mean(), 2000);
  EXPECT_TRUE(started.estimate.settling);
  EXPECT_DOUBLE_EQ(*started.estimate.watts, 25);
  EXPECT_FALSE(started.estimate.until);

  // Past the settling time the charging figures appear.
  charging.date = t0 + 180;
  auto settled = EstimatorState::step(started.state, charging, config);
  EXPECT_FALSE(settled.estimate.settling);
  // From 50 % to the 80 % target is 1500 mAh, which takes 0.75 h, or 2700 s, at 2000 mA. From
  // 10:03 that ends at 10:48, displayed as 10:50.
  EXPECT_EQ(settled.estimate.to80, onFiveMinuteGrid(t0 + 180 + 2700));
}

// What counts is the time since the last draining sample, t0 here. A pause of 179 s still belongs
// to the old session, while 200 s begins a new one with a new drainStart, empty averages and no
// mismatch on record.
TEST(EstimatorStepTest, DrainResumingWithinTheFlickerWindowContinuesTheSession) {
  const EstimatorConfig& config = EstimatorConfig::defaults();
  const Date t0 = utc(10, 0);
  struct Row {
    double resumeAfter;
    bool continues;
  };
  for (const Row row : {Row{100, true}, Row{179, true}, Row{200, false}}) {
    SCOPED_TRACE(row.resumeAfter);
    EstimatorState s = draining(t0, 3600, 9, 0);
    s.mismatchSince = t0 - 100;
    s.state = PowerState::hold;  // plugged in briefly
    const auto [state, estimate] = EstimatorState::step(s, onBattery(t0 + row.resumeAfter), config);
    EXPECT_EQ(state.state, PowerState::discharging);
    EXPECT_EQ(state.drainStart == s.drainStart, row.continues);
    EXPECT_EQ(state.mismatchSince == s.mismatchSince, row.continues);
    // A kept average stays at full weight. A fresh one holds a single sample, whose time is capped
    // at 120 s, so its weight is at most 1 - 2^-0.1, about 0.07.
    EXPECT_EQ(state.draw.s > 0.9, row.continues);  // old weight kept, or a fresh average from one sample
    EXPECT_EQ(estimate.settling, !row.continues);
    EXPECT_EQ(state.lastSample, t0 + row.resumeAfter);
  }
}

// The time a sample stands for is held between 1 and 120 s. The lower limit keeps a clock that
// went back from giving a negative weight, and the upper one keeps a single sample after a long
// pause from taking over the average. A reading marked as a gap counts as 120 s whatever the clock
// says.
TEST(EstimatorStepTest, ElapsedTimeOfASample) {
  const Date now = utc(10, 0);
  struct Row {
    const char* what;
    double lastSampleAgo;
    bool gap;
    double dt;
  };
  const Row rows[] = {
      {"10\u00a0s", 10, false, 10},          {"0.2\u00a0s", 0.2, false, 1},
      {"30 minutes", 1800, false, 120}, {"clock went back", -50, false, 1},
      {"gap", 10, true, 120},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EstimatorState s = draining(now, 3600, 18, row.lastSampleAgo);
    s.draw = {};  // from empty, the weight of one sample tells its dt
    Reading r = onBattery(now);
    r.gap = row.gap;
    const auto [state, estimate] = EstimatorState::step(s, r, EstimatorConfig::defaults());
    // Solves s = 1 - 2^(-dt / 1200) for dt.
    EXPECT_NEAR(-1200 * std::log2(1 - state.draw.s), row.dt, 1e-9);
  }
}

TEST(EstimatorStepTest, GapOrNewStateReplacesEveryDisplayedTimeAtOnce) {
  const Date now = utc(10, 0);
  EstimatorState s = draining(now, 3600);  // 2.5 h at 18 W
  // The shown time is 240 s later than the raw one. An ordinary sample leaves it as it is, even
  // off the grid, while a gap forces the raw time through without waiting for confirmation.
  s.until = {now + 9000 + 240, 0};         // within the dead band of the new figure
  Reading r = onBattery(now);
  auto quiet = EstimatorState::step(s, r, EstimatorConfig::defaults());
  EXPECT_EQ(quiet.estimate.until, now + 9000 + 240);

  r.gap = true;
  auto woke = EstimatorState::step(s, r, EstimatorConfig::defaults());
  EXPECT_EQ(woke.estimate.until, now + 9000);
}

// A full-charge capacity of 0 gives no level, and there is no system percent to fall back on. step
// then reports noBattery before the external power flag can matter, although classify alone would
// return notCharging. The placeholder keeps its own 80 % target and ignores the configured 90 %.
TEST(EstimatorStepTest, NoChargeLevelWipesTheStateAndPublishesThePlaceholder) {
  EstimatorConfig config;
  config.chargeTarget = 0.9;
  Reading r;
  r.date = utc(10, 0);
  r.external = true;
  r.mv = 12000;
  r.maxMah = 0;
  r.mah = 100;
  const auto [state, estimate] = EstimatorState::step(draining(r.date, 600), r, config);
  EstimatorState wiped;
  wiped.state = PowerState::noBattery;
  EXPECT_EQ(state, wiped);
  EXPECT_EQ(estimate, Estimate::placeholder());
  EXPECT_EQ(estimate.targetPercent, 80);

  // The battery coming back starts from scratch.
  auto back = EstimatorState::step(state, onBattery(r.date + 60), config);
  EXPECT_EQ(back.state.drainStart, r.date + 60);
}

// Percents are rounded to the nearest whole number: a target of 0.855 becomes 86, and 3937 / 5000,
// or 78.74 %, becomes 79. displayPercent follows the system and stays absent without it, except
// that a battery reported as fully charged shows 100 even when the system says 97. holdPercent
// belongs to the hold state, so the full row has none.
TEST(EstimatorStepTest, PercentsOfTheEstimate) {
  struct Row {
    const char* what;
    double chargeTarget;
    bool fullyCharged;
    std::optional<std::int64_t> osPercent;
    std::int64_t targetPercent;
    std::optional<std::int64_t> displayPercent;
    std::optional<std::int64_t> holdPercent;
  };
  const Row rows[] = {
      {"defaults", 0.8, false, 79, 80, 79, 79},
      {"target 0.855", 0.855, false, 79, 86, 79, 79},
      {"fully charged", 0.8, true, 97, 80, 100, std::nullopt},
      {"no system percent", 0.8, false, std::nullopt, 80, std::nullopt, 79},  // 3937 / 5000 rounded
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EstimatorConfig config;
    config.chargeTarget = row.chargeTarget;
    Reading r = plugged(utc(10, 0), 0.7875);
    r.fullyCharged = row.fullyCharged;
    r.osPercent = row.osPercent;
    const auto [state, estimate] = EstimatorState::step({}, r, config);
    EXPECT_EQ(estimate.targetPercent, row.targetPercent);
    EXPECT_EQ(estimate.displayPercent, row.displayPercent);
    EXPECT_EQ(estimate.holdPercent, row.holdPercent);
    EXPECT_EQ(estimate.state, row.fullyCharged ? PowerState::full : PowerState::hold);
  }
}

// The prior is set for hour 14 alone, and now is 14:00 UTC, so a lookup in another hour or time
// zone would find nothing. The fixture is built anew for each test, which lets tests change config
// freely.
class FittedStepTest : public ::testing::Test {
 protected:
  const cal::Calendar utcCalendar{"en_US", "UTC"};
  const Date now = utc(14, 0);
  EstimatorConfig config;

  void SetUp() override {
    config.fittedModel = true;
    config.fitted = FittedParams{};
    config.fitted->hourlyDraw[14] = 10;
  }
  // The displayed time to empty for the 45 Wh above the reserve at `watts`.
  Date expectedUntil(double watts, double correction = 1) {
    return onFiveMinuteGrid(now + correction * 45 / watts * 3600);
  }
};

// The measured draw gains weight with session age, 0.4 at 300 s and 0.8 at 900 s, and the prior of
// 10 W takes the rest. After the ramp a measured draw outside 0.5 to 2 times the prior starts the
// mismatch clock, and at 600 s the weight rises to 0.95: 25 W then blends to 24.25 W instead of 22
// W. Agreement or a missing measurement clears the clock, so the disagreement has to be unbroken.
// The 599 s row shows that the limit is exact.
TEST_F(FittedStepTest, BlendsTheHourlyPriorWithTheMeasuredDraw) {
  struct Row {
    const char* what;
    double sessionAge;
    std::optional<double> measured;
    std::optional<Date> mismatchBefore;
    double draw;
    std::optional<Date> mismatchAfter;
  };
  const Row rows[] = {
      {"ramp: 300\u00a0s gives weight 0.4", 300, 20, now - 50, 10 * 0.6 + 20 * 0.4, std::nullopt},
      {"ramp without a measurement", 300, std::nullopt, std::nullopt, 10, std::nullopt},
      {"after the ramp, agreeing", 900, 15, now - 50, 10 * 0.2 + 15 * 0.8, std::nullopt},
      {"after the ramp, no measurement", 900, std::nullopt, now - 50, 10, std::nullopt},
      {"disagreement starts", 900, 25, std::nullopt, 10 * 0.2 + 25 * 0.8, now},
      {"disagreement held 600\u00a0s hands over", 900, 25, now - 600, 10 * 0.05 + 25 * 0.95, now - 600},
      {"too low also disagrees", 900, 4, now - 599, 10 * 0.2 + 4 * 0.8, now - 599},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EstimatorState s = draining(now, row.sessionAge, row.measured.value_or(0), 60);
    if (!row.measured) s.draw = {};
    s.mismatchSince = row.mismatchBefore;
    Reading r = onBattery(now);
    // Otherwise the 18 W of this reading would be averaged in and shift the blends worked out in
    // the table.
    r.ma.reset();  // keep the measured average as it is
    const auto [state, estimate] = EstimatorState::step(s, r, config, &utcCalendar);
    EXPECT_EQ(state.mismatchSince, row.mismatchAfter);
    EXPECT_EQ(estimate.until, expectedUntil(row.draw));
    EXPECT_EQ(estimate.settling, row.sessionAge < 120);
  }
}

// The order is this hour's draw, then the overall draw, then the measured model. 45 Wh at 12 W is
// 3.75 h, given even though a session 60 s old is still settling; the measured model has to stay
// silent here, having neither an average nor a current.
TEST_F(FittedStepTest, PriorFallsBackToOverallDrawThenToTheMeasuredModel) {
  config.fitted->hourlyDraw[14].reset();
  config.fitted->overallDraw = 12;
  EstimatorState s = draining(now, 60);  // settling: the prior gives a figure all the same
  s.draw = {};
  Reading r = onBattery(now);
  r.ma.reset();
  auto withOverall = EstimatorState::step(s, r, config, &utcCalendar);
  EXPECT_TRUE(withOverall.estimate.settling);
  EXPECT_EQ(withOverall.estimate.until, expectedUntil(12));

  config.fitted->overallDraw.reset();
  auto withoutPrior = EstimatorState::step(s, r, config, &utcCalendar);
  EXPECT_FALSE(withoutPrior.estimate.until);  // settling and no current: no instant figure either
}

TEST_F(FittedStepTest, FittedCorrectionAndRangeReplaceTheConfiguredOnes) {
  config.fitted->energyCorrection = 0.9;
  config.fitted->rangeLow = 0.7;
  config.fitted->rangeHigh = 1.4;
  EstimatorState s = draining(now, 3600, 10);
  Reading r = onBattery(now);
  r.ma.reset();
  auto fitted = EstimatorState::step(s, r, config, &utcCalendar);
  // Prior and measurement are both 10 W, so the blend is 10 W at any weight and the correction
  // alone changes the time. 4.05 h ends at 18:03, displayed as 18:05, and the 14700 s left give a
  // range from 16:50 to 19:45.
  const Date until = expectedUntil(10, 0.9);  // 4.05 h
  ASSERT_EQ(fitted.estimate.until, until);
  const double left = until - now;
  EXPECT_EQ(fitted.estimate.rangeStart, Date::fromUnix(std::floor((now + 0.7 * left).unix() / 300) * 300));
  EXPECT_EQ(fitted.estimate.rangeEnd, Date::fromUnix(std::ceil((now + 1.4 * left).unix() / 300) * 300));

  // Range factors on the wrong side of 1 are pinned to the displayed time.
  config.fitted->rangeLow = 1.2;
  config.fitted->rangeHigh = 0.9;
  auto pinned = EstimatorState::step(s, r, config, &utcCalendar);
  // Multiplying by 1.2 and 0.9 as they stand would start the range after the displayed time and
  // end it before, so the low factor is capped at 1 and the high one raised to 1.
  EXPECT_EQ(pinned.estimate.rangeStart, until);
  EXPECT_EQ(pinned.estimate.rangeEnd, until);

  // Not in use: the stored fit is ignored.
  config.fittedModel = false;
  // The correction of 0.9 goes out of use together with the prior, and the full 45 Wh at 10 W give
  // 4.5 h.
  auto unused = EstimatorState::step(s, r, config, &utcCalendar);
  EXPECT_EQ(unused.estimate.until, expectedUntil(10));
}

}  // namespace
}  // namespace avrine::test_estimator
