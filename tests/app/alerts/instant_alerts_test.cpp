/*
 * Pins down evaluateInstantAlerts, which turns an estimate, a reading, an optional system load,
 * the switches, the earlier state and a time into at most one alert and the next state. The first
 * test runs a table of single evaluations, each from its own prepared state. The sequence tests go
 * through Samples, which carries the returned state and an advancing time from one call to the
 * next, so arming, cooldowns and timers build up across steps. The last test covers how that state
 * is stored as JSON.
 */
#include "app/alerts/instant_alerts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"

namespace avrine::test_instant_alerts {
namespace {

// A fixed time, so expected dates can be compared exactly and cutoffs tested to the second.
const Date kNow(800000000.0);

Estimate estimate(PowerState state, int percent) {
  Estimate e;
  e.state = state;
  e.fraction = percent / 100.0;
  return e;
}

// `untilIn` counts from kNow, even inside Samples, whose own time moves on. Left out, `until`
// stays unset, which is why LowPercent is expected with an empty date.
Estimate onBattery(int percent, std::optional<double> untilIn = std::nullopt) {
  Estimate e = estimate(PowerState::discharging, percent);
  if (untilIn) e.until = kNow + *untilIn;
  return e;
}

Reading reading(bool external, bool charging = false, std::optional<double> temperature = std::nullopt) {
  Reading r;
  r.external = external;
  r.charging = charging;
  r.temperature = temperature;
  return r;
}

// The fan speed is fixed because the Overheating cases expect 4200 back in the alert. Thermal 0 by
// default leaves the component temperatures as the only possible trigger.
SystemLoad load(std::optional<double> cpu, std::optional<double> gpu, int thermal = 0) {
  SystemLoad l;
  l.cpuTemp = cpu;
  l.gpuTemp = gpu;
  l.thermal = thermal;
  l.fanRPM = 4200;
  return l;
}

// Giving the same value as the reading's `external` means no plug change in that evaluation. The
// armedLow case that is plugged in, and the hotSince and hotShort cases on battery, do include a
// change.
InstantAlertState state(std::optional<bool> wasExternal) {
  InstantAlertState s;
  s.wasExternal = wasExternal;
  return s;
}

// One evaluation from a given state: the alert it raises. Sequences follow below.
TEST(InstantAlertsTest, OneEvaluation) {
  // The other switches keep their defaults, and the table relies on them being on: a default
  // turned off would silence its cases here.
  InstantAlertSwitches all;
  all.lowPercentBelow = 20;
  all.tempThreshold = 95;

  Estimate chargingToTarget = estimate(PowerState::charging, 40);
  chargingToTarget.to80 = kNow + 3600;
  chargingToTarget.full = kNow + 7200;
  // Differs from chargingToTarget in this one flag, so the flag alone explains why the notice
  // waits.
  Estimate settling = chargingToTarget;
  settling.settling = true;
  Estimate heldAt80 = estimate(PowerState::hold, 80);
  heldAt80.holdPercent = 80;
  Estimate atLimit = estimate(PowerState::charging, 80);
  atLimit.control = ChargeControlStatus::charging(80);
  Estimate limit100 = estimate(PowerState::charging, 100);
  limit100.control = ChargeControlStatus::charging(100);
  Estimate calibrating = estimate(PowerState::full, 100);
  calibrating.control = ChargeControlStatus::calibrating(CalibrationStep::hold);
  Estimate full = estimate(PowerState::full, 100);
  // 15 % is under the threshold of 20 and 600 s is under the 900 s limit, so both low alerts would
  // be due if this were plain battery use.
  Estimate acDischarging = estimate(PowerState::acDischarging, 15);
  acDischarging.until = kNow + 600;

  InstantAlertState pending = state(true);
  pending.plugNoticePending = true;
  // Both alerts are armed, so the control status decides between them: a limit of 80 gives
  // ChargedToLimit, a limit of 100 gives FullyCharged.
  InstantAlertState armedLimit = state(true);
  armedLimit.limitArmed = true;
  armedLimit.fullArmed = true;
  InstantAlertState armedFull = state(true);
  armedFull.fullArmed = true;
  InstantAlertState armedLow = state(false);
  armedLow.lowPercentArmed = true;
  InstantAlertState heatFired = state(true);
  // One second either side of the two-hour cooldown: 7199 s after the last alert is still silent,
  // 7200 s fires again.
  heatFired.lastFired["heat"] = kNow - 7199;
  InstantAlertState heatOld = state(true);
  heatOld.lastFired["heat"] = kNow - 7200;
  InstantAlertState hotSince = state(true);
  // The same kind of pair for the temperature hold: 120 s is long enough, 119 s is not.
  hotSince.tempAboveSince = kNow - 120;
  InstantAlertState hotShort = state(true);
  hotShort.tempAboveSince = kNow - 119;

  // 12 V at 1 A out of the battery is 12 W; added to the adapter's 30 W this gives the 42 expected
  // in the verdict.
  Reading cantKeepUp = reading(true);
  cantKeepUp.adapterWatts = 30;
  cantKeepUp.mv = 12000;
  cantKeepUp.ma = -1000;

  struct Case {
    const char* name;
    Estimate estimate;
    Reading reading;
    std::optional<SystemLoad> load;
    InstantAlertState before;
    std::optional<InstantAlert> expected;
  };
  // Minutes are cut off, not rounded: 90 s and 119 s both give 1, and 150 s gives 2. The 900 s
  // limit is inclusive, so 901 s raises nothing. An empty `expected` means no alert. When CPU and
  // GPU are equally hot the CPU is named.
  const Case cases[] = {
      {"low battery 90\u00a0s away: 1 minute",
       onBattery(3, 90),
       reading(false),
       {},
       state(false),
       InstantAlert{InstantAlert::LowBattery{1, 3, kNow + 90}}},
      {"119\u00a0s away: 1",
       onBattery(3, 119),
       reading(false),
       {},
       state(false),
       InstantAlert{InstantAlert::LowBattery{1, 3, kNow + 119}}},
      {"150\u00a0s away: 2",
       onBattery(4, 150),
       reading(false),
       {},
       state(false),
       InstantAlert{InstantAlert::LowBattery{2, 4, kNow + 150}}},
      {"900\u00a0s away: 15",
       onBattery(9, 900),
       reading(false),
       {},
       state(false),
       InstantAlert{InstantAlert::LowBattery{15, 9, kNow + 900}}},
      {"901\u00a0s away: none", onBattery(9, 901), reading(false), {}, state(false), {}},
      {"plugged in but draining: neither low alert", acDischarging, reading(true), {}, armedLow, {}},
      {"low percent at the threshold",
       onBattery(20),
       reading(false),
       {},
       armedLow,
       InstantAlert{InstantAlert::LowPercent{20, {}}}},
      {"low percent not armed", onBattery(20), reading(false), {}, state(false), {}},
      {"plugged-in notice waits while settling", settling, reading(true, true), {}, pending, {}},
      {"plugged-in notice with the charge times",
       chargingToTarget,
       reading(true, true),
       {},
       pending,
       InstantAlert{InstantAlert::PluggedIn{40, 80, kNow + 3600, kNow + 7200, {}}}},
      {"plugged-in notice while held",
       heldAt80,
       reading(true),
       {},
       pending,
       InstantAlert{InstantAlert::PluggedIn{80, 80, {}, {}, 80}}},
      {"charged to the limit",
       atLimit,
       reading(true, true),
       {},
       armedLimit,
       InstantAlert{InstantAlert::ChargedToLimit{80}}},
      {"a limit of 100 is no limit",
       limit100,
       reading(true, true),
       {},
       armedLimit,
       InstantAlert{InstantAlert::FullyCharged{}}},
      {"no fully charged while calibrating", calibrating, reading(true), {}, armedFull, {}},
      {"fully charged wins over battery heat",
       full,
       reading(true, false, 50),
       {},
       armedFull,
       InstantAlert{InstantAlert::FullyCharged{}}},
      {"42\u00a0°C while charging is hot",
       estimate(PowerState::charging, 50),
       reading(true, true, 42),
       {},
       state(true),
       InstantAlert{InstantAlert::Hot{42, true}}},
      {"42\u00a0°C while not charging is not",
       estimate(PowerState::discharging, 50),
       reading(false, false, 42),
       {},
       state(false),
       {}},
      {"heat within its cooldown", estimate(PowerState::charging, 50), reading(true, true, 42), {}, heatFired, {}},
      {"heat after its cooldown",
       estimate(PowerState::charging, 50),
       reading(true, true, 42),
       {},
       heatOld,
       InstantAlert{InstantAlert::Hot{42, true}}},
      {"thermal 2 is overheating, not critical", onBattery(50), reading(false), load(80, {}, 2), state(false),
       InstantAlert{InstantAlert::Overheating{80, 4200, false, {}}}},
      {"thermal 3 is critical", onBattery(50), reading(false), load(80, {}, 3), state(false),
       InstantAlert{InstantAlert::Overheating{80, 4200, true, {}}}},
      {"the charger cannot keep up",
       acDischarging,
       cantKeepUp,
       {},
       state(true),
       InstantAlert{InstantAlert::Charger{ChargerVerdict::cantKeepUp(30, 42)}}},
      {"CPU and GPU at 96 held 120\u00a0s: the CPU", onBattery(50), reading(false), load(96, 96), hotSince,
       InstantAlert{InstantAlert::Temperature{ComponentKind::cpu, 96, 95}}},
      {"GPU hotter", onBattery(50), reading(false), load(90, 97), hotSince,
       InstantAlert{InstantAlert::Temperature{ComponentKind::gpu, 97, 95}}},
      {"held only 119\u00a0s", onBattery(50), reading(false), load(96, 96), hotShort, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = evaluateInstantAlerts(c.estimate, c.reading, c.load, all, c.before, kNow);
    EXPECT_EQ(out.alert, c.expected);
    // A raised alert must also be stamped under its own key, since the cooldown is measured from
    // that entry. `at` throws if the entry is absent instead of creating one.
    if (out.alert) {
      EXPECT_EQ(out.state.lastFired.at(alertKey(*out.alert)), kNow);
    }
  }
}

// A sequence of samples through one state, as the notifier feeds them.
struct Samples {
  InstantAlertSwitches switches;
  // Starts without a known power source, so the first step cannot count as plugging in or
  // unplugging.
  InstantAlertState s;
  Date now = kNow;
  std::optional<InstantAlert> step(const Estimate& e, const Reading& r, std::optional<SystemLoad> l = {},
                                   double seconds = 60) {
    // Time moves before the evaluation: with the default, the first step runs at kNow + 60. Pass 0
    // to evaluate at the current time.
    now = now + seconds;
    auto out = evaluateInstantAlerts(e, r, l, switches, s, now);
    // Kept even when no alert comes out, because quiet steps also arm alerts and start or clear
    // timers.
    s = out.state;
    return out.alert;
  }
};

TEST(InstantAlertsTest, LowPercentFiresOncePerUnplugAboveTheThreshold) {
  Samples run;
  run.switches.lowPercentBelow = 20;
  // Only records that the charger was connected, so that the next step is an unplug; at 60 % that
  // arms the alert.
  run.step(estimate(PowerState::charging, 60), reading(true, true));
  EXPECT_EQ(run.step(onBattery(60), reading(false)), std::nullopt);
  EXPECT_TRUE(run.s.lowPercentArmed);
  EXPECT_EQ(run.step(onBattery(20), reading(false)), (InstantAlert{InstantAlert::LowPercent{20, {}}}));
  EXPECT_EQ(run.step(onBattery(19), reading(false)), std::nullopt);
  // Plugging in again at 19 % and unplugging at 18 % makes a second unplug, this time already
  // under 20, so 15 % stays silent too.
  run.step(estimate(PowerState::charging, 19), reading(true, true));
  EXPECT_EQ(run.step(onBattery(18), reading(false)), std::nullopt) << "unplugged below the threshold: not armed";
  EXPECT_EQ(run.step(onBattery(15), reading(false)), std::nullopt);
}

TEST(InstantAlertsTest, PluggedInNoticeWaitsForTheEstimateAndHoldingDisarmsTheLimitAlert) {
  Samples run;
  EXPECT_EQ(run.step(onBattery(50), reading(false)), std::nullopt);
  EXPECT_FALSE(run.s.plugNoticePending) << "the very first evaluation never sets the notice";
  Estimate settling = estimate(PowerState::charging, 50);
  settling.settling = true;
  EXPECT_EQ(run.step(settling, reading(true, true)), std::nullopt);
  EXPECT_TRUE(run.s.plugNoticePending);
  // Only `full` is known here, so the notice is expected with an empty time to 80 %.
  Estimate known = estimate(PowerState::charging, 51);
  known.full = kNow + 7200;
  EXPECT_EQ(run.step(known, reading(true, true)), (InstantAlert{InstantAlert::PluggedIn{51, 80, {}, kNow + 7200, {}}}));

  Samples held;
  // Records battery power first, so that the hold that follows is seen as a plug-in.
  held.step(onBattery(80), reading(false));
  Estimate hold = estimate(PowerState::hold, 80);
  hold.holdPercent = 80;
  hold.control = ChargeControlStatus::held(80, 75);
  EXPECT_EQ(held.step(hold, reading(true)), (InstantAlert{InstantAlert::PluggedIn{80, 80, {}, {}, 80}}));
  EXPECT_FALSE(held.s.limitArmed);
  EXPECT_EQ(held.step(hold, reading(true)), std::nullopt) << "no charged-to-limit alert follows";

  // Same plug-in and estimate that raised the notice above, so only the switch can silence it.
  Samples off;
  off.switches.pluggedIn = false;
  off.step(onBattery(50), reading(false));
  EXPECT_EQ(off.step(known, reading(true, true)), std::nullopt);
}

TEST(InstantAlertsTest, TemperatureHoldSurvivesASmallDipAndRestartsAfterALargeOne) {
  Samples run;
  run.switches.tempThreshold = 95;
  // The hold starts at kNow. The next two steps come 60 s apart, so the reading of 95 falls
  // exactly 120 s later and fires, which it could not do had the dip to 92 restarted the timer.
  EXPECT_EQ(run.step(onBattery(50), reading(false), load(96, {}), 0), std::nullopt);
  const Date since = run.now;
  EXPECT_EQ(run.step(onBattery(50), reading(false), load(92, {})), std::nullopt);
  EXPECT_EQ(run.s.tempAboveSince, since) << "a dip within the hysteresis keeps the timer";
  EXPECT_EQ(run.step(onBattery(50), reading(false), load(95, {})),
            (InstantAlert{InstantAlert::Temperature{ComponentKind::cpu, 95, 95}}));
  // 6 degrees under the threshold clears the timer, whereas the 3 degrees of the earlier dip did
  // not.
  EXPECT_EQ(run.step(onBattery(50), reading(false), load(89, {})), std::nullopt);
  EXPECT_EQ(run.s.tempAboveSince, std::nullopt);
  run.switches.tempThreshold.reset();
  run.step(onBattery(50), reading(false), load(99, {}));
  EXPECT_EQ(run.s.tempAboveSince, std::nullopt) << "no threshold, no hold";
}

TEST(InstantAlertsTest, StateReadsPartialRecordsAndWritesOptionalsOnlyWhenPresent) {
  // Keys that are absent take their defaults, so a record holding a single field still loads.
  const auto partial = json::decode<InstantAlertState>(R"({"limitArmed":true})");
  ASSERT_TRUE(partial);
  InstantAlertState expected;
  expected.limitArmed = true;
  EXPECT_EQ(*partial, expected);

  InstantAlertState s;
  s.lastFired["heat"] = Date(5);
  // Parsed as plain JSON because a decoded state has the same empty optional whether its key was
  // absent or null.
  const auto j = nlohmann::json::parse(json::encode(s));
  EXPECT_FALSE(j.contains("wasExternal"));
  EXPECT_FALSE(j.contains("tempAboveSince"));
  // With both optionals set, the round trip covers them together with the map of last alerts.
  s.wasExternal = true;
  s.tempAboveSince = Date(7);
  EXPECT_EQ(json::decode<InstantAlertState>(json::encode(s)), s);
  // A value of the wrong type rejects the whole record, unlike an absent key.
  EXPECT_EQ(json::decode<InstantAlertState>(R"({"lowBatteryArmed":"yes"})"), std::nullopt);
}

}  // namespace
}  // namespace avrine::test_instant_alerts
