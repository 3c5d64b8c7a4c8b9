/*
 * Feeds pairs of a reading and an estimate to ChargerVerdict::make and compares the optional
 * verdict. The estimate's power state picks the branch: charging can give a slow charger,
 * acDischarging one that cannot keep up, and hold gives nothing. The helpers build a plugged-in
 * reading and an estimate that would lead to a verdict, so that each row can change the one input
 * it is about.
 */
#include "shared/records/charger_verdict.h"

#include <gtest/gtest.h>

namespace avrine::test_charger_verdict {
namespace {

struct Case {
  const char* name;
  Reading reading;
  Estimate estimate;
  std::optional<ChargerVerdict> verdict;
};

// Marks the reading as externally powered, without which no verdict is given. An absent adapter
// means its wattage is unknown, not that nothing is plugged in.
Reading plugged(std::optional<std::int64_t> adapter, std::optional<std::int64_t> reason = std::nullopt) {
  Reading r;
  r.external = true;
  r.adapterWatts = adapter;
  r.slowChargingReason = reason;
  return r;
}

Estimate charging(double fraction, std::optional<double> watts, bool settling = false) {
  Estimate e;
  e.state = PowerState::charging;
  e.fraction = fraction;
  e.watts = watts;
  e.settling = settling;
  return e;
}

// Voltage is in millivolts and current in milliamperes, negative while the battery drains. Without
// powerIn the verdict has to fall back on the adapter's wattage.
Reading draining(std::optional<std::int64_t> adapter, std::optional<std::int64_t> mv, std::optional<std::int64_t> ma,
                 std::optional<double> powerIn = std::nullopt) {
  Reading r = plugged(adapter);
  r.mv = mv;
  r.ma = ma;
  r.systemPowerIn = powerIn;
  return r;
}

// Sets no watts on purpose: the wattage in a cantKeepUp verdict is worked out from the reading.
// The control status matters because some of its cases discharge the battery deliberately.
Estimate acDischarging(std::optional<ChargeControlStatus> control = std::nullopt) {
  Estimate e;
  e.state = PowerState::acDischarging;
  e.fraction = 0.5;
  e.control = control;
  return e;
}

TEST(ChargerVerdictTest, DecidesFromReadingAndEstimate) {
  // Only the external flag differs from a reading that gives a slow verdict, so the flag alone
  // must suppress it, even with a charging estimate at 3 W.
  Reading onBattery = plugged(30);
  onBattery.external = false;
  Estimate held = charging(0.5, 5);
  // Keeps 50 % and 5 W, which would count as slow while charging, so the state is the only reason
  // for no verdict.
  held.state = PowerState::hold;
  // Slow needs less than 80 % and less than 10 W, plus an adapter below 45 W or a nonzero reason,
  // and each limit itself is already fine. The need in cantKeepUp is input power plus battery
  // power: 12000 mV times 1500 mA is 18 W, and with the 20 W adapter that makes 38. A measured
  // input of 18.5 W replaces the 20 and gives 36.5, while the verdict still names the 20 W
  // adapter.
  const Case cases[] = {
      {"on battery, whatever the rate", onBattery, charging(0.5, 3), std::nullopt},
      {"slow on a 30 W adapter", plugged(30), charging(0.79, 9.9), ChargerVerdict::slow(30, 9.9)},
      {"at 80 % nothing", plugged(30), charging(0.8, 9.9), std::nullopt},
      {"10 W is not slow", plugged(30), charging(0.79, 10), std::nullopt},
      {"45 W adapter without reason", plugged(45), charging(0.5, 5), std::nullopt},
      {"44 W adapter", plugged(44), charging(0.5, 5), ChargerVerdict::slow(44, 5)},
      {"slow reason without adapter", plugged(std::nullopt, 4), charging(0.5, 5),
       ChargerVerdict::slow(std::nullopt, 5)},
      {"reason 0 without adapter", plugged(std::nullopt, 0), charging(0.5, 5), std::nullopt},
      {"settling", plugged(30), charging(0.5, 5, true), std::nullopt},
      {"no watts", plugged(30), charging(0.5, std::nullopt), std::nullopt},
      {"held on the charger", plugged(30), held, std::nullopt},
      {"cannot keep up", draining(20, 12000, -1500), acDischarging(), ChargerVerdict::cantKeepUp(20, 38)},
      {"with system power-in", draining(20, 12000, -1500, 18.5), acDischarging(), ChargerVerdict::cantKeepUp(20, 36.5)},
      {"sign of the current ignored", draining(20, 12000, 1500), acDischarging(), ChargerVerdict::cantKeepUp(20, 38)},
      {"no voltage", draining(20, std::nullopt, -1500), acDischarging(), std::nullopt},
      {"no current", draining(20, 12000, std::nullopt), acDischarging(), std::nullopt},
      {"no adapter", draining(std::nullopt, 12000, -1500), acDischarging(), std::nullopt},
      {"discharging to the limit", draining(20, 12000, -1500),
       acDischarging(ChargeControlStatus::dischargingToLimit(80)), std::nullopt},
      {"calibration discharging", draining(20, 12000, -1500),
       acDischarging(ChargeControlStatus::calibrating(CalibrationStep::discharge)), std::nullopt},
      {"calibration charging", draining(20, 12000, -1500),
       acDischarging(ChargeControlStatus::calibrating(CalibrationStep::charge)), ChargerVerdict::cantKeepUp(20, 38)},
      {"held by charge control", draining(20, 12000, -1500), acDischarging(ChargeControlStatus::held(80, 75)),
       ChargerVerdict::cantKeepUp(20, 38)},
  };
  for (const auto& c : cases) EXPECT_EQ(ChargerVerdict::make(c.reading, c.estimate), c.verdict) << c.name;
}

}  // namespace
}  // namespace avrine::test_charger_verdict
