/*
 * Drives the simulated battery with a fake clock and checks the charge, current, temperature,
 * stored state and notifications that come out, then checks how scenarios are parsed and
 * scheduled. Time moves only when a test moves the clock, and a read shows the battery's figures
 * for that moment, so a test that compares two moments reads, advances and reads again. Battery
 * and test also meet in a JSON state file: an SMC key written there between two reads steers the
 * charger. Where a test builds several batteries, separate state files keep one from continuing
 * another's charge.
 */
#include "platform/power/sim_battery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"
#include "shared/core/manual_run_loop.h"
#include "shared/records/reading.h"
#include "tests/support/test_support.h"
#include "avrine_source_dir.h"

namespace avrine::test_sim_battery {
namespace {

namespace fs = std::filesystem;

const fs::path kResources = fs::path(AVRINE_SOURCE_DIR) / "resources";

// Throws instead of asserting because gtest's ASSERT macros need a void function; the loader's
// message then becomes the reason for the failure.
SimScenario shipped(const std::string& name) {
  std::string error;
  auto s = SimScenario::loadFile(name, kResources, &error);
  if (!s) throw std::runtime_error(error);
  return *s;
}

class SimBatteryTest : public ::testing::Test {
 protected:
  // Must stay declared before stateFile, whose initializer takes its path from here.
  test::TempDir dir;
  FakeClock clock;
  SimStateFile stateFile{dir / "state.json"};

  std::unique_ptr<SimBattery> make(SimScenario scenario) {
    return std::make_unique<SimBattery>(std::move(scenario), clock, stateFile);
  }
  Reading read(SimBattery& b) {
    // One call yields both halves, so the registry and power source figures in a Reading belong to
    // the same moment.
    const auto both = b.read();
    return Reading::fromRegistry(both.registry, both.powerSource, clock.now(), false);
  }
  void setSmc(const char* key, const char* hex) {
    // Indexing creates "smc" and the key when they are absent and leaves other keys alone. The
    // battery acts on the change at its next read.
    stateFile.update([&](nlohmann::json& s) { s["smc"][key] = hex; });
  }
};

// A minimal scenario for hand-made cases: 3 cells, a linear voltage curve, constant load.
SimScenario simple(double soc, double loadWatts, double adapterWatts) {
  // Charge is a fraction of fullChargeCapacity, so soc 0.5 means 2000 mAh, and the curve then
  // gives 3.0 + 0.5 * 1.3 = 3.65 V a cell. The plugged window outlasts every test; passing 0
  // adapterWatts is what makes a case run on battery.
  return SimScenario::fromJson(
      nlohmann::json{{"name", "simple"},
                     {"battery",
                      {{"designCapacity", 5000},
                       {"fullChargeCapacity", 4000},
                       {"stateOfCharge", soc},
                       {"openCircuitVoltage", {{0.0, 3.0}, {1.0, 4.3}}}}},
                     {"load", {{"steps", {{{"at", 0}, {"watts", loadWatts}}}}}},
                     {"adapter", {{"watts", adapterWatts}, {"plugged", {{{"from", 0}, {"to", 1e9}}}}}}});
}

TEST_F(SimBatteryTest, ShippedScenariosStartWhereTheySay) {
  struct Case {
    const char* name;
    double fraction;
    bool external;
  };
  for (const Case& c : {Case{"workday", 0.96, false}, Case{"desk", 0.45, true}, Case{"idle", 0.85, false}}) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case: with a shared state file, the second scenario would go on from
    // the charge the first one left.
    test::TempDir own;
    SimBattery battery(shipped(c.name), clock, SimStateFile(own / "state.json"));
    const Reading r = read(battery);
    ASSERT_TRUE(r.fraction());
    EXPECT_NEAR(*r.fraction(), c.fraction, 0.001);
    EXPECT_EQ(r.external, c.external);
    // None of these scenarios starts full, so being plugged in also means charging and a positive
    // current; one flag serves all three checks.
    EXPECT_EQ(r.charging, c.external);
    // Asserted before the values are used below, since dereferencing an empty optional is
    // undefined.
    ASSERT_TRUE(r.ma && r.mv && r.temperature && r.designMah && r.cycleCount && r.osPercent);
    EXPECT_EQ(*r.ma > 0, c.external);
    EXPECT_GT(*r.mv, 9000);
    EXPECT_LT(*r.mv, 13300);
    EXPECT_EQ(r.condition, "Good");
  }
}

// The charge moves by exactly the current over time: summing the reported current at the sampling rate
// accounts for the change of charge, on battery (with load bursts) and while charging (through the taper).
TEST_F(SimBatteryTest, ConservesCharge) {
  struct Case {
    const char* scenario;
    double seconds;
  };
  // The first case only has to drain and the second to charge, so both signs of the current go
  // through the same sum.
  for (const Case& c : {Case{"workday", 6 * 3600.0}, Case{"desk", 3 * 3600.0}}) {
    SCOPED_TRACE(c.scenario);
    test::TempDir own;
    SimBattery battery(shipped(c.scenario), clock, SimStateFile(own / "state.json"));
    const auto readRegistry = [&] { return Reading::fromRegistry(battery.readRegistry(), {}, clock.now(), false); };
    const Reading first = readRegistry();
    constexpr double kStep = 10;
    double integralMah = 0;
    Reading last = first;
    for (double t = 0; t < c.seconds; t += kStep) {
      clock.advance(kStep);
      last = readRegistry();
      // The current read at the end of a step is credited to the step just passed: 3000 mA over 10
      // s adds about 8.33 mAh.
      integralMah += static_cast<double>(*last.ma) * kStep / 3600.0;
    }
    const double changeMah = static_cast<double>(*last.mah - *first.mah);
    // Without this a battery that stood still would pass, because zero current matches zero
    // change.
    EXPECT_GT(std::abs(changeMah), 500);
    // The tolerance grows with the change: 500 mAh allows an error of 5 mAh.
    EXPECT_NEAR(integralMah, changeMah, 0.01 * std::abs(changeMah));
  }
}

TEST_F(SimBatteryTest, ChargesAtConstantCurrentThenTapersToFull) {
  auto battery = make(simple(0.4, 10, 96));
  struct Point {
    double fraction;
    std::int64_t ma;
    bool charging;
    bool full;
  };
  std::vector<Point> points;
  // From 1600 of 4000 mAh, 2400 are missing, which takes 48 minutes at 3000 mA. Four hours leave
  // ample room for the slower taper.
  for (int minute = 0; minute < 4 * 60; ++minute) {
    const Reading r = read(*battery);
    points.push_back({*r.fraction(), *r.ma, r.charging, r.fullyCharged});
    // Leaving right after the full reading is stored makes points.back() the moment the charge
    // ended, which the checks below rely on.
    if (r.fullyCharged || !r.external) break;
    clock.advance(60);
  }
  ASSERT_TRUE(points.back().full) << "not full after " << points.size() << " minutes";
  EXPECT_EQ(points.back().ma, 0);
  EXPECT_FALSE(points.back().charging);
  EXPECT_GT(points.back().fraction, 0.99);
  // Constant current in the middle, the charger's limit.
  for (const auto& p : points) {
    // At 3000 mA a minute adds 50 mAh, or 1.25 % of the capacity, so this range holds more than
    // twenty points.
    if (p.fraction > 0.5 && p.fraction < 0.8) {
      EXPECT_EQ(p.ma, 3000);
    }
  }
  // Near full the current falls, never rising again.
  std::int64_t previous = 3000;
  bool tapered = false;
  for (const auto& p : points) {
    // The full point is skipped because its current of 0 would set tapered even if the charge had
    // stopped abruptly from 3000 mA.
    if (p.fraction < 0.95 || p.full) continue;
    EXPECT_LE(p.ma, previous);
    previous = p.ma;
    tapered = tapered || p.ma < 1500;
  }
  EXPECT_TRUE(tapered);
}

TEST_F(SimBatteryTest, StopsChargingWhileInhibitedAndResumes) {
  auto battery = make(simple(0.5, 10, 96));
  clock.advance(60);
  EXPECT_TRUE(read(*battery).charging);

  // Each of the simulated SMC's charge-inhibit forms holds the charge; the adapter carries the load.
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, const char*>>{{"CHTE", "01000000"}, {"CH0B", "02"}, {"CH0C", "02"}}) {
    SCOPED_TRACE(key);
    setSmc(key, value);
    // Read before the clock moves, so that the charge at the start of the hold is known and the
    // half hour after it is judged alone.
    const Reading held = read(*battery);
    // Half an hour at 3000 mA would add 1500 mAh, so a charge that was not held could not go
    // unnoticed.
    clock.advance(1800);
    const Reading later = read(*battery);
    EXPECT_TRUE(later.external);
    EXPECT_FALSE(later.charging);
    EXPECT_EQ(later.ma, 0);
    EXPECT_EQ(later.mah, held.mah);
    // Removed before the next key is set, so each key has to hold the charge by itself. The clock
    // stands still in between, so nothing is charged on the way.
    stateFile.update([&key = key](nlohmann::json& s) { s["smc"].erase(key); });
  }
  clock.advance(60);
  const Reading resumed = read(*battery);
  EXPECT_TRUE(resumed.charging);
  EXPECT_GT(*resumed.ma, 0);
}

TEST_F(SimBatteryTest, AdapterOffRunsOnBattery) {
  auto battery = make(simple(0.5, 10, 96));
  // The scenario's adapter stays plugged in throughout; this key alone takes it away from the
  // battery's point of view.
  setSmc("CHIE", "08");
  const Reading start = read(*battery);
  // 10 W at roughly 11 V is about 0.9 A, so ten minutes take some 150 mAh, well above the rounding
  // of mah.
  clock.advance(600);
  const Reading r = read(*battery);
  EXPECT_FALSE(r.external);
  EXPECT_FALSE(r.charging);
  EXPECT_LT(*r.ma, 0);
  EXPECT_LT(*r.mah, *start.mah);
  EXPECT_EQ(r.adapterWatts, 96);  // the rating is still reported
}

TEST_F(SimBatteryTest, UnderpoweredAdapterStillDrains) {
  // The load needs 30 W and the adapter gives 20, so the battery supplies the rest: external is
  // true while the current is negative.
  auto battery = make(simple(0.5, 30, 20));
  clock.advance(60);
  const Reading r = read(*battery);
  EXPECT_TRUE(r.external);
  EXPECT_FALSE(r.charging);
  EXPECT_LT(*r.ma, 0);
}

TEST_F(SimBatteryTest, EmptyBatteryStopsAtZero) {
  // 1 % of 4000 mAh is 40 mAh. At about 9 V, 20 W draws over 2 A and empties that within two
  // minutes, so most of the hour lies beyond empty, where charge and current must both stay at
  // zero.
  auto battery = make(simple(0.01, 20, 0));
  clock.advance(3600);
  const Reading r = read(*battery);
  EXPECT_EQ(r.mah, 0);
  EXPECT_EQ(r.ma, 0);
  EXPECT_EQ(r.fraction(), 0.0);
}

TEST_F(SimBatteryTest, TemperatureFollowsLoad) {
  auto hot = make(simple(0.8, 30, 0));
  clock.advance(3600);
  const double hotC = *read(*hot).temperature;
  test::TempDir other;
  // Built only after the first battery's hour, on the same clock but with its own state file, so
  // neither the elapsed time nor the heat of the other carries over.
  SimBattery cool(simple(0.8, 2, 0), clock, SimStateFile(other / "state.json"));
  read(cool);
  clock.advance(3600);
  const double coolC = *read(cool).temperature;
  EXPECT_GT(hotC, coolC + 10);
  EXPECT_GT(coolC, 24);
}

TEST_F(SimBatteryTest, RestartContinuesFromTheStateFile) {
  Reading before;
  {
    // The block ends the first battery before the clock moves on, as quitting the app would; what
    // the next one knows comes from the state file.
    auto battery = make(shipped("workday"));
    read(*battery);
    clock.advance(3 * 3600);
    before = read(*battery);
  }
  // The app was away for ten minutes; the battery went on draining meanwhile.
  clock.advance(600);
  auto again = make(shipped("workday"));
  const Reading after = read(*again);
  EXPECT_LT(*after.mah, *before.mah);
  // 100 mAh in ten minutes is an average of 600 mA, which bounds the drain from above and rules
  // out a return to an older charge.
  EXPECT_GT(*after.mah, *before.mah - 100);
  EXPECT_NEAR(again->state().time, 3 * 3600 + 600, 1e-6);

  // Another scenario is the same laptop: it goes on from the charge the last one left (not from the 85 %
  // its own start names), at the start of its own schedule.
  auto other = std::make_unique<SimBattery>(shipped("idle"), clock, stateFile);
  const Reading switched = read(*other);
  // The clock has not moved since the last read, so the charge may differ only by rounding.
  EXPECT_NEAR(*switched.mah, *after.mah, 1);
  EXPECT_NEAR(other->state().time, 0, 1e-6);
  // The discharge total belongs to the battery, so it survives the change of scenario while the
  // schedule time starts again.
  EXPECT_EQ(other->state().dischargedMah, again->state().dischargedMah);
}

// The state file is rewritten (a new file renamed into place) while the battery's figures move, at most
// every 30 s, and not at all while they stand still: full on the adapter without load.
TEST_F(SimBatteryTest, TheStateIsWrittenBackOnlyWhileItChanges) {
  struct Case {
    const char* what;
    SimScenario scenario;
    int writes;  // in ten minutes of reads every ten seconds, after the first write
  };
  // 60 reads at 10 s cover 600 s; one write every 30 s, that is at every third read, makes 20.
  const Case cases[] = {{"draining", simple(0.5, 10, 0), 20}, {"full on the adapter", simple(1.0, 0, 60), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir own;
    const auto path = own / "state.json";
    SimBattery battery(c.scenario, clock, SimStateFile(path));
    // This read causes the first write, so the file exists for stat() and is not counted.
    read(battery);
    // A file renamed into place has another inode number, so a changed number means a write.
    // Writing into the same file would go unseen.
    auto identity = [&] {
      struct stat st {};
      EXPECT_EQ(::stat(path.c_str(), &st), 0);
      return st.st_ino;
    };
    auto last = identity();
    int writes = 0;
    for (int i = 0; i < 60; ++i) {
      clock.advance(SimBattery::kPollInterval);
      read(battery);
      if (const auto now = identity(); now != last) {
        ++writes;
        last = now;
      }
    }
    EXPECT_EQ(writes, c.writes);
  }
}

// The state file is the user's to break: a FIFO would block a plain open() for good and a link to
// /dev/zero would never end. Either reads as no state, and the battery runs from its scenario.
TEST_F(SimBatteryTest, AStateFileThatIsNoRegularFileIsNoState) {
  for (const char* kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    test::TempDir own;
    const auto path = own / "state.json";
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", path);
    }
    EXPECT_EQ(SimStateFile(path).read(), nlohmann::json::object());
    SimBattery battery(simple(0.5, 10, 0), clock, SimStateFile(path));
    // Half of 4000 mAh: the scenario's own start, with no time passed.
    EXPECT_EQ(read(battery).mah, 2000);
  }
}

TEST_F(SimBatteryTest, ClockSetBackIntegratesNothing) {
  auto battery = make(simple(0.6, 10, 0));
  clock.advance(600);
  const Reading r = read(*battery);
  clock.setWall(clock.now() - 3600);
  EXPECT_EQ(read(*battery).mah, r.mah);
  // A minute after the jump must count at once. If the battery still measured from the later time,
  // nothing would drain until the clock had made up the hour.
  clock.advance(60);
  EXPECT_LT(*read(*battery).mah, *r.mah);
}

TEST_F(SimBatteryTest, NotifiesOnPowerStateChanges) {
  ManualRunLoop loop(clock);
  // Created after the loop and so destroyed before it, even when an assertion ends the test early.
  auto battery = make(simple(0.5, 10, 96));
  int changes = 0;
  ASSERT_TRUE(battery->startNotifications(loop, [&] { ++changes; }));
  // Charging at 10 W into 4000 mAh moves a percent every few minutes.
  loop.advance(SimBattery::kPollInterval);
  // Takes in whatever the first poll reported, so the later checks count only what the keys cause.
  const int before = changes;
  setSmc("CHTE", "01000000");
  loop.advance(SimBattery::kPollInterval);
  EXPECT_EQ(changes, before + 1);
  // Held: nothing moves, nothing is reported.
  loop.advance(20 * SimBattery::kPollInterval);
  EXPECT_EQ(changes, before + 1);
  setSmc("CHIE", "08");
  loop.advance(SimBattery::kPollInterval);
  EXPECT_EQ(changes, before + 2);
  // Destroying the battery must also cancel its polling; a timer left in the loop would call into
  // an object that is gone.
  battery.reset();
  loop.advance(10 * SimBattery::kPollInterval);
  EXPECT_EQ(loop.scheduledCount(), 0);
}

TEST(SimScenarioTest, RejectsBrokenScenarios) {
  const nlohmann::json good = nlohmann::json{{"name", "x"},
                                             {"battery",
                                              {{"designCapacity", 5000},
                                               {"fullChargeCapacity", 4000},
                                               {"stateOfCharge", 0.5},
                                               {"openCircuitVoltage", {{0.0, 3.0}, {1.0, 4.3}}}}}};
  // Proves the base document valid, so each throw below comes from its one edit. It also shows
  // that load and adapter may be left out.
  EXPECT_NO_THROW(SimScenario::fromJson(good));
  const std::vector<std::pair<const char*, std::function<void(nlohmann::json&)>>> cases{
      {"no name", [](auto& j) { j.erase("name"); }},
      {"no battery", [](auto& j) { j.erase("battery"); }},
      {"charge above 1", [](auto& j) { j["battery"]["stateOfCharge"] = 1.5; }},
      {"zero capacity", [](auto& j) { j["battery"]["fullChargeCapacity"] = 0; }},
      {"curve not from 0",
       [](auto& j) {
         j["battery"]["openCircuitVoltage"] = {{0.1, 3.0}, {1.0, 4.3}};
       }},
      {"falling curve",
       [](auto& j) {
         j["battery"]["openCircuitVoltage"] = {{0.0, 4.0}, {0.5, 3.0}, {1.0, 4.3}};
       }},
      {"load out of order",
       [](auto& j) {
         j["load"]["steps"] = {{{"at", 10}, {"watts", 1}}, {{"at", 0}, {"watts", 2}}};
       }},
      {"burst without period",
       [](auto& j) {
         j["load"]["bursts"] = {{{"every", 0}, {"length", 1}, {"watts", 1}}};
       }},
      {"text for a number", [](auto& j) { j["battery"]["designCapacity"] = "5000"; }},
  };
  for (const auto& [name, edit] : cases) {
    SCOPED_TRACE(name);
    // A copy for each case, so that edits do not pile up.
    nlohmann::json j = good;
    edit(j);
    EXPECT_THROW(SimScenario::fromJson(j), json::DecodeError);
  }
}

TEST(SimScenarioTest, LoadFindsByNameOrPath) {
  std::string error;
  EXPECT_FALSE(SimScenario::loadFile("nonesuch", kResources, &error));
  EXPECT_NE(error.find("nonesuch"), std::string::npos);
  test::TempDir dir;
  test::writeFile(dir / "broken.json", "{\"name\":");
  EXPECT_FALSE(SimScenario::loadFile((dir / "broken.json").string(), kResources, &error));
  // A full path is opened as it is: the resource folder given here does not exist, and the error
  // argument may be omitted.
  EXPECT_TRUE(SimScenario::loadFile((kResources / "scenarios" / "idle.json").string(), "/nowhere"));
}

TEST(SimScenarioTest, SchedulesRepeatAndBurst) {
  const SimScenario s = SimScenario::fromJson(
      nlohmann::json{{"name", "x"},
                     {"periodSeconds", 1000},
                     {"battery",
                      {{"designCapacity", 5000},
                       {"fullChargeCapacity", 4000},
                       {"stateOfCharge", 0.5},
                       {"openCircuitVoltage", {{0.0, 3.0}, {1.0, 4.0}}}}},
                     {"load",
                      {{"steps", {{{"at", 0}, {"watts", 5}}, {{"at", 500}, {"watts", 8}}}},
                       {"bursts",
                        {{{"every", 200}, {"length", 20}, {"watts", 10}, {"offset", 100}},
                         {{"every", 200}, {"length", 20}, {"watts", 1}, {"offset", 300}, {"until", 500}}}}}},
                     {"adapter", {{"watts", 60}, {"plugged", {{{"from", 600}, {"to", 900}}}}}}});
  EXPECT_DOUBLE_EQ(s.loadWattsAt(50), 5);
  // The burst starting at 100 lasts until 120 and adds its 10 W to the step's 5.
  EXPECT_DOUBLE_EQ(s.loadWattsAt(105), 15);
  EXPECT_DOUBLE_EQ(s.loadWattsAt(305), 16);  // both bursts at once
  // The step from 500 gives 8 W and the first burst, back at 100 + 2 * 200, gives 10.
  EXPECT_DOUBLE_EQ(s.loadWattsAt(505), 18);  // the second has ended
  EXPECT_DOUBLE_EQ(s.loadWattsAt(550), 8);
  // 1505 wraps to 505 in the period of 1000 s; likewise 1650 below becomes 650, inside the plugged
  // window.
  EXPECT_DOUBLE_EQ(s.loadWattsAt(1505), 18);
  EXPECT_FALSE(s.pluggedAt(599));
  EXPECT_TRUE(s.pluggedAt(1650));
  EXPECT_DOUBLE_EQ(s.cellVoltsAt(0.25), 3.25);
  // Beyond the curve's end its last voltage holds.
  EXPECT_DOUBLE_EQ(s.cellVoltsAt(2), 4.0);
}

}  // namespace
}  // namespace avrine::test_sim_battery
