/*
 * Checks evaluateChargePolicy as a function of four inputs: stored settings, one battery reading,
 * the sleep flag and the memory left by the previous sample. Small builders produce the settings
 * and readings, so a case spells out just what differs from a common base. The first test runs a
 * table of independent cases, each supplying its own previous memory and comparing status,
 * hardware command and new memory. The second test runs a sequence in which the memory returned
 * for one sample becomes the input for the next, so a wrong memory shows up as a wrong status
 * later on.
 */
#include "app/charge/charge_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/core/json_coding.h"

namespace avrine::test_charge_policy {
namespace {

using S = ChargeControlStatus;
using Step = CalibrationStep;

// A fixed instant keeps the rows repeatable. It goes into the reading's date, and the policy call
// is given no other current time, so "ahead" and "expired" are relative to this value: a Top Up
// until kNow + 1 still runs, while one until kNow is already over.
constexpr Date kNow(7.0e8);
// In the expected commands with the light showing the limit, orange goes with charging being on
// and green with charging being off, including while the adapter is cut to discharge. The off byte
// is expected only in rows that select the off mode.
constexpr std::uint8_t kOff = ChargeCommand::kLightOff;
constexpr std::uint8_t kGreen = ChargeCommand::kLightGreen;
constexpr std::uint8_t kOrange = ChargeCommand::kLightOrange;

// Settings as the rows need them: limit 80, band 5, heat protection at 35 °C, the light showing the limit
// (so that every row shows the light byte) unless a row picks another mode.
struct Settings {
  ChargeSettings s;
  // Only the light mode is set here. Limit 80, band 5, heat threshold 35, the enabled flag and
  // stopping while asleep all come from the defaults of ChargeSettings, so changing one of those
  // defaults breaks rows that say nothing about it.
  Settings() { s.chargeLight = ChargeLightMode::showLimit; }
  // Both assignments run before the comma expression yields *this, which is what lets calls be
  // chained. The numbers are stored unclamped, so 120 and 30 reach the policy as they are and the
  // rows test how it treats out-of-range limits.
  Settings& limit(int limit, int band) { return s.limit = limit, s.sailing = band, *this; }
  // Passing nullopt turns heat protection off, which differs from leaving this call out: without
  // it the default threshold stays active.
  Settings& heat(std::optional<double> celsius) { return s.heatProtection = celsius, *this; }
  Settings& disabled() { return s.enabled = false, *this; }
  Settings& dischargeToLimit() { return s.dischargeToLimit = true, *this; }
  Settings& keepChargingAsleep() { return s.stopWhileAsleep = false, *this; }
  Settings& topUpUntil(Date d) { return s.topUpUntil = d, *this; }
  // The two dates only complete the record with plausible past times. The expected calibration
  // statuses carry just the step, so no row depends on 60 or 3600.
  Settings& calibrating(Step step) { return s.calibration = Calibration{step, kNow - 60, kNow - 3600}, *this; }
  Settings& light(ChargeLightMode mode) { return s.chargeLight = mode, *this; }
  // The conversion is implicit so that a chain can stand directly where a ChargeSettings is
  // wanted, in a row or as a call argument. It returns a copy, which matters because the chain
  // works on a temporary that is gone at the end of the full expression.
  operator ChargeSettings() const { return s; }
};

// A reading with the system's percent; capacities are added where a row is about them.
Reading plugged(std::int64_t percent, std::optional<double> celsius = std::nullopt) {
  Reading r;
  r.date = kNow;
  r.osPercent = percent;
  r.external = true;
  // An absent temperature is a case of its own, not a cool reading: with heat protection on and
  // kHot as the previous state, plugged(60) is expected to charge and forget the pause.
  r.temperature = celsius;
  return r;
}
Reading onBattery(std::int64_t percent, std::optional<double> celsius = std::nullopt) {
  // Starting from the plugged reading leaves the power source as the single difference, so
  // plugged(85) and onBattery(85) can be compared directly.
  Reading r = plugged(percent, celsius);
  r.external = false;
  return r;
}
Reading capacities(std::optional<std::int64_t> mah, std::optional<std::int64_t> maxMah,
                   std::optional<std::int64_t> osPercent = std::nullopt) {
  // The 0 is a placeholder that must be overwritten below. If it stayed, the system percent would
  // be present and would win over the ratio the capacity rows are about.
  Reading r = plugged(0);
  r.mah = mah;
  r.maxMah = maxMah;
  // Assigned even when it is nullopt, because that is what forces the ratio to be used. With 795
  // of 1000 the ratio is 79.5 percent, which rounds to 80 and holds; 794 gives 79.4, rounds to 79
  // and charges.
  r.osPercent = osPercent;
  return r;
}

// Passing nullopt for the light means the command leaves the byte unset, which is different from
// sending the off byte.
ChargeCommand cmd(bool charging, bool adapter, std::optional<std::uint8_t> led) { return {charging, adapter, led}; }
// Expected where the policy is disabled or no percent can be worked out. It takes precedence over
// the light mode: those rows expect it even when the light is set to off.
const ChargeCommand kNeutral = ChargeCommand::neutral();

// The four constants cover each combination of the two remembered flags. They serve both as the
// previous state going in and as the expected state coming out.
constexpr ChargePolicyState kClear{false, false};
constexpr ChargePolicyState kHolding{true, false};
// The heat flag matters between the threshold and 2 °C below it. At 34.0 with a threshold of 35, a
// previous kHot stays paused while a previous kClear charges; at 33.0 the pause ends and the flag
// is cleared.
constexpr ChargePolicyState kHot{false, true};
// Both flags can be set although a single status is reported. At 85 percent and 36 °C the status
// is the heat pause, yet holding is remembered too, so a later 78 percent at 32 °C is held at the
// limit instead of charging.
constexpr ChargePolicyState kHoldingHot{true, true};

// One independent case. The rows fill these members by position, so their order here has to match
// the order in the table.
struct Row {
  const char* name;
  ChargeSettings settings;
  Reading reading;
  bool asleep;
  // The memory the policy is told it had. It decides the result inside the band: 77 percent is
  // held after kHolding, whereas 79 percent goes on charging after kClear.
  ChargePolicyState previous;
  // Status, command and new memory, in that order. The new memory is not always recomputed: the
  // calibration rows and the rows asleep on external power expect the previous one back unchanged,
  // while Top Up clears holding but keeps the heat flag at 50 °C.
  ChargePolicyResult want;
};

// Several rows set up competing rules on purpose to pin down which one wins. Disabled beats
// calibration and Top Up, Top Up beats heat and sleep, and discharging to the limit beats the heat
// pause above the limit but not exactly at it. A change to the order of decisions in the policy
// should show up here.
TEST(ChargePolicyTest, DecidesEverySampleByItsRules) {
  // The second number in a held status is the resume point, normally limit minus band: 80 - 5 =
  // 75. Limit 50 with band 40 would give 10, but 20 is expected, so there is a lower bound. A
  // stored limit of 30 acts as 50, yet its resume point comes from the stored value: 30 - 5 = 25,
  // not 45.
  const Row rows[] = {
      // Off: the neutral command and a cleared memory, whatever else is stored.
      {"disabled with everything else stored",
       Settings().disabled().light(ChargeLightMode::off).topUpUntil(kNow + 3600).calibrating(Step::charge),
       plugged(60, 50),
       true,
       kHoldingHot,
       {S::off(), kNeutral, kClear}},
      {"no usable capacity and no system percent",
       Settings(),
       capacities(500, 0),
       false,
       kHolding,
       {S::off(), kNeutral, kClear}},
      {"no capacities at all",
       Settings(),
       capacities(std::nullopt, std::nullopt),
       false,
       kClear,
       {S::off(), kNeutral, kClear}},

      // The percent: the system's own wins; otherwise the ratio, halves rounded up.
      {"zero full capacity falls back to the system percent",
       Settings(),
       capacities(500, 0, 64),
       false,
       kClear,
       {S::charging(80), cmd(true, true, kOrange), kClear}},
      {"system percent 80 beats a ratio of 0.78",
       Settings(),
       capacities(780, 1000, 80),
       false,
       kClear,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},
      {"ratio 0.795 rounds to 80",
       Settings(),
       capacities(795, 1000),
       false,
       kClear,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},
      {"ratio 0.794 rounds to 79",
       Settings(),
       capacities(794, 1000),
       false,
       kClear,
       {S::charging(80), cmd(true, true, kOrange), kClear}},
      {"a negative ratio counts as empty",
       Settings(),
       capacities(-50, 1000),
       false,
       kHolding,
       {S::charging(80), cmd(true, true, kOrange), kClear}},

      // The band below the limit: 80 and 5 hold from 80 down to 75 and resume at 74.
      {"reaching the limit holds",
       Settings(),
       plugged(80),
       false,
       kClear,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},
      {"above the limit holds",
       Settings(),
       plugged(93),
       false,
       kClear,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},
      {"inside the band while holding stays held",
       Settings(),
       plugged(77),
       false,
       kHolding,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},
      {"at the resume point while holding stays held",
       Settings(),
       plugged(75),
       false,
       kHolding,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},
      {"below the resume point charges again",
       Settings(),
       plugged(74),
       false,
       kHolding,
       {S::charging(80), cmd(true, true, kOrange), kClear}},
      {"inside the band while charging keeps charging",
       Settings(),
       plugged(79),
       false,
       kClear,
       {S::charging(80), cmd(true, true, kOrange), kClear}},
      {"held on battery too",
       Settings(),
       onBattery(85),
       false,
       kClear,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},
      {"limit 100 never holds",
       Settings().limit(100, 5),
       plugged(100),
       false,
       kHolding,
       {S::charging(100), cmd(true, true, kOrange), kClear}},
      {"limit 50 band 40 holds at 50",
       Settings().limit(50, 40),
       plugged(50),
       false,
       kClear,
       {S::held(50, 20), cmd(false, true, kGreen), kHolding}},
      {"limit 50 band 40 still holds at 20",
       Settings().limit(50, 40),
       plugged(20),
       false,
       kHolding,
       {S::held(50, 20), cmd(false, true, kGreen), kHolding}},
      {"limit 50 band 40 resumes at 19",
       Settings().limit(50, 40),
       plugged(19),
       false,
       kHolding,
       {S::charging(50), cmd(true, true, kOrange), kClear}},
      {"a stored limit above 100 means no limit",
       Settings().limit(120, 5),
       plugged(100),
       false,
       kClear,
       {S::charging(100), cmd(true, true, kOrange), kClear}},
      {"a stored limit below 50 acts as 50 with its own resume point",
       Settings().limit(30, 5),
       plugged(50),
       false,
       kClear,
       {S::held(50, 25), cmd(false, true, kGreen), kHolding}},

      // Heat: pause at the threshold, stay paused until 2 °C below it.
      {"at the threshold pauses",
       Settings(),
       plugged(60, 35.0),
       false,
       kClear,
       {S::heatPaused(35.0), cmd(false, true, kGreen), kHot}},
      {"1\u00a0°C below while paused stays paused",
       Settings(),
       plugged(60, 34.0),
       false,
       kHot,
       {S::heatPaused(34.0), cmd(false, true, kGreen), kHot}},
      {"1.5\u00a0°C below while paused stays paused",
       Settings(),
       plugged(60, 33.5),
       false,
       kHot,
       {S::heatPaused(33.5), cmd(false, true, kGreen), kHot}},
      {"2\u00a0°C below ends the pause",
       Settings(),
       plugged(60, 33.0),
       false,
       kHot,
       {S::charging(80), cmd(true, true, kOrange), kClear}},
      {"1\u00a0°C below without a pause charges",
       Settings(),
       plugged(60, 34.0),
       false,
       kClear,
       {S::charging(80), cmd(true, true, kOrange), kClear}},
      {"heat protection off drops the memory",
       Settings().heat(std::nullopt),
       plugged(60, 50),
       false,
       kHot,
       {S::charging(80), cmd(true, true, kOrange), kClear}},
      {"no temperature drops the memory",
       Settings(),
       plugged(60),
       false,
       kHot,
       {S::charging(80), cmd(true, true, kOrange), kClear}},
      {"hot at the limit remembers holding",
       Settings(),
       plugged(85, 36),
       false,
       kClear,
       {S::heatPaused(36), cmd(false, true, kGreen), kHoldingHot}},
      {"cooled at the limit stays held",
       Settings(),
       plugged(78, 32),
       false,
       kHoldingHot,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},

      // Discharge to the limit: plugged in and above the limit only.
      {"above the limit runs from the battery, hot or not",
       Settings().dischargeToLimit(),
       plugged(85, 40),
       false,
       kClear,
       {S::dischargingToLimit(80), cmd(false, false, kGreen), kHoldingHot}},
      {"exactly at the limit holds instead",
       Settings().dischargeToLimit(),
       plugged(80),
       false,
       kClear,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},
      {"exactly at the limit while hot pauses",
       Settings().dischargeToLimit(),
       plugged(80, 36),
       false,
       kClear,
       {S::heatPaused(36), cmd(false, true, kGreen), kHoldingHot}},
      {"down from discharging stays held in the band",
       Settings().dischargeToLimit(),
       plugged(77),
       false,
       kHolding,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},
      {"on battery never discharges to the limit",
       Settings().dischargeToLimit(),
       onBattery(85),
       false,
       kClear,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},

      // Top Up: charges past the limit, ignoring heat and sleep, until its time has come.
      {"top up one second ahead, hot and asleep",
       Settings().topUpUntil(kNow + 1),
       plugged(90, 50),
       true,
       kHoldingHot,
       {S::topUp(kNow + 1), cmd(true, true, kOrange), kHot}},
      {"top up whose time has come is passed over",
       Settings().topUpUntil(kNow),
       plugged(90),
       false,
       kClear,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},
      {"top up on battery is passed over",
       Settings().topUpUntil(kNow + 3600),
       onBattery(90),
       false,
       kClear,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},

      // Calibration: ignores the limit and sleep; its memory passes through untouched.
      {"discharge step plugged in and awake runs from the battery",
       Settings().calibrating(Step::discharge),
       plugged(90),
       false,
       kHolding,
       {S::calibrating(Step::discharge), cmd(false, false, kGreen), kHolding}},
      {"discharge step plugged in and asleep keeps the adapter",
       Settings().calibrating(Step::discharge),
       plugged(90),
       true,
       kHot,
       {S::calibrating(Step::discharge), cmd(false, true, kGreen), kHot}},
      {"discharge step on battery",
       Settings().calibrating(Step::discharge),
       onBattery(40),
       false,
       kClear,
       {S::calibrating(Step::discharge), cmd(false, true, kGreen), kClear}},
      {"charge step charges past the limit",
       Settings().calibrating(Step::charge),
       plugged(95),
       true,
       kHolding,
       {S::calibrating(Step::charge), cmd(true, true, kOrange), kHolding}},
      {"hold step at the heat threshold pauses",
       Settings().calibrating(Step::hold),
       plugged(100, 35.0),
       false,
       kClear,
       {S::heatPaused(35.0), cmd(false, true, kGreen), kClear}},
      {"hold step just below the threshold charges, no hysteresis",
       Settings().calibrating(Step::hold),
       plugged(100, 34.9),
       false,
       kHot,
       {S::calibrating(Step::hold), cmd(true, true, kOrange), kHot}},
      {"charge step without heat protection ignores heat",
       Settings().calibrating(Step::charge).heat(std::nullopt),
       plugged(70, 60),
       false,
       kClear,
       {S::calibrating(Step::charge), cmd(true, true, kOrange), kClear}},

      // Sleep: stops charging on external power only.
      {"asleep on external power",
       Settings(),
       plugged(60),
       true,
       kHoldingHot,
       {S::asleep(), cmd(false, true, kGreen), kHoldingHot}},
      {"asleep on battery follows the limit",
       Settings(),
       onBattery(85),
       true,
       kClear,
       {S::held(80, 75), cmd(false, true, kGreen), kHolding}},
      {"asleep with charging while asleep allowed",
       Settings().keepChargingAsleep(),
       plugged(60),
       true,
       kClear,
       {S::charging(80), cmd(true, true, kOrange), kClear}},

      // Light modes: "off" gives byte 1 on every command but the neutral one; "system" never sets a byte.
      {"light off while charging",
       Settings().light(ChargeLightMode::off),
       plugged(60),
       false,
       kClear,
       {S::charging(80), cmd(true, true, kOff), kClear}},
      {"light off while held",
       Settings().light(ChargeLightMode::off),
       plugged(80),
       false,
       kClear,
       {S::held(80, 75), cmd(false, true, kOff), kHolding}},
      {"light off while topping up",
       Settings().light(ChargeLightMode::off).topUpUntil(kNow + 60),
       plugged(90),
       false,
       kClear,
       {S::topUp(kNow + 60), cmd(true, true, kOff), kClear}},
      {"light off with no usable charge",
       Settings().light(ChargeLightMode::off),
       capacities(1, 0),
       false,
       kClear,
       {S::off(), kNeutral, kClear}},
      {"system light while charging",
       Settings().light(ChargeLightMode::system),
       plugged(60),
       false,
       kClear,
       {S::charging(80), cmd(true, true, std::nullopt), kClear}},
      {"system light while discharging to the limit",
       Settings().light(ChargeLightMode::system).dischargeToLimit(),
       plugged(90),
       false,
       kClear,
       {S::dischargingToLimit(80), cmd(false, false, std::nullopt), kHolding}},
      {"system light while asleep",
       Settings().light(ChargeLightMode::system),
       plugged(60),
       true,
       kClear,
       {S::asleep(), cmd(false, true, std::nullopt), kClear}},
  };
  for (const auto& row : rows) {
    // Attaches the row's name to failures raised in this iteration; without it, they would all
    // point at the same few lines.
    SCOPED_TRACE(row.name);
    // The previous state comes from the row, not from the last result, so rows can be added,
    // removed or reordered without affecting one another.
    const auto got = evaluateChargePolicy(row.settings, row.reading, row.asleep, row.previous);
    // Statuses are compared through their JSON text, which also covers the values they carry, such
    // as limit and resume point, and makes a mismatch readable. The expectations do not stop the
    // loop, so one run can report a wrong status, command and state together.
    EXPECT_EQ(json::encode(got.status), json::encode(row.want.status));
    EXPECT_EQ(got.command, row.want.command)
        << "charging " << got.command.charging << " adapter " << got.command.adapter << " light "
        << (got.command.led ? int(*got.command.led) : -1);
    EXPECT_EQ(got.state, row.want.state) << "holding " << got.state.holding << " heatPaused " << got.state.heatPaused;
  }
}

// The controller feeds each returned state into the next sample; the band and the heat pause are
// memories that only work through that loop.
TEST(ChargePolicyTest, StateFedBackWalksThroughTheBandAndTheHeatPause) {
  struct Sample {
    std::int64_t percent;
    std::optional<double> celsius;
    // Only the status is checked per sample. The returned memory is tested indirectly, by its
    // effect on the samples that follow.
    S want;
  };
  // The same percent appears with different outcomes depending on the path. 79 is held because 80
  // was reached just before, while 77 charges because 74 had ended the hold. Then 35.5 starts a
  // heat pause, 34.0 keeps it and 33.0 ends it, so the last sample at 34.0 no longer pauses and 81
  // percent is simply held at the limit.
  const std::vector<Sample> walk = {
      {78, std::nullopt, S::charging(80)}, {80, std::nullopt, S::held(80, 75)}, {79, std::nullopt, S::held(80, 75)},
      {75, std::nullopt, S::held(80, 75)}, {74, std::nullopt, S::charging(80)}, {77, std::nullopt, S::charging(80)},
      {77, 35.5, S::heatPaused(35.5)},     {78, 34.0, S::heatPaused(34.0)},     {78, 33.0, S::charging(80)},
      {81, 34.0, S::held(80, 75)},
  };
  // The first sample, 78 percent, lies inside the band, so the expected charging status requires
  // that a default state is not holding.
  ChargePolicyState state;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    // The index counts from zero, so the first hot sample is reported as sample 6.
    SCOPED_TRACE("sample " + std::to_string(i));
    const auto result = evaluateChargePolicy(Settings(), plugged(walk[i].percent, walk[i].celsius), false, state);
    EXPECT_EQ(json::encode(result.status), json::encode(walk[i].want));
    // This carries the memory forward. Without it, 79 after 80 would charge instead of being held,
    // and 34.0 after 35.5 would end the pause. The returned state is used even after a failed
    // check, so one wrong sample can make later ones fail as well; look at the first failure
    // first.
    state = result.state;
  }
}

}  // namespace
}  // namespace avrine::test_charge_policy
