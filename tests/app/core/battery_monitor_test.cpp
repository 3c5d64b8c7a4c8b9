/*
 * Drives BatteryMonitor over a battery the test sets by hand, and checks when it samples, what it
 * publishes and what it stores. A test changes the source, moves time and then reads the monitor's
 * values; what goes through the history or the per-app scan is there only after settle(). Tests
 * that step `clock` call sample() or send a notice themselves, while stepping `loop` also lets the
 * monitor's own timer fire. make() builds a new monitor over the same defaults and history, as a
 * restart would.
 */
#include "app/core/battery_monitor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/defaults/memory_defaults.h"
#include "platform/system/sim_system_metrics.h"
#include "shared/core/json_coding.h"
#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine::test_battery_monitor {
namespace {

// A battery whose dictionaries the test sets directly.
class FakeSource final : public PowerSource {
 public:
  PropertyMap registry;
  // Kept from startNotifications() and empty until then. A test calls it to play the system's
  // notice that the power source changed, and it runs right inside that call.
  std::function<void()> onChange;
  int reads = 0;

  std::string backendName() const override { return "fake"; }
  PropertyMap readRegistry() override {
    ++reads;
    return registry;
  }
  PropertyMap readPowerSource() override { return {}; }
  bool startNotifications(RunLoop&, std::function<void()> f) override {
    onChange = std::move(f);
    return true;
  }

  // A positive current charges and a negative one discharges, so set(true, 0) is plugged in
  // without charging. The default 3000 of 5000 mAh make 60%, and 1000 mA at 11500 mV make 11.5 W.
  // Every entry is written again, which also brings back one a test had erased.
  void set(bool external, std::int64_t ma, std::int64_t mah = 3000) {
    registry.insert_or_assign("RawCurrentCapacity", PropertyValue(mah));
    registry.insert_or_assign("RawMaxCapacity", PropertyValue(std::int64_t{5000}));
    registry.insert_or_assign("DesignCapacity", PropertyValue(std::int64_t{5200}));
    registry.insert_or_assign("Voltage", PropertyValue(std::int64_t{11500}));
    registry.insert_or_assign("Amperage", PropertyValue(ma));
    registry.insert_or_assign("ExternalConnected", PropertyValue(external));
    registry.insert_or_assign("IsCharging", PropertyValue(external && ma > 0));
    registry.insert_or_assign("FullyCharged", PropertyValue(false));
  }
};

// The monitor gets plain pointers to the clock, loop, defaults, events and history, so it is
// declared after them and destroyed before them.
struct Monitor : ::testing::Test {
  FakeClock clock{Date(800000000)};
  ManualRunLoop loop{clock};
  test::TempDir dir;
  MemoryDefaults defaults;
  SimulatedPowerEvents events;
  // The function turns a date into the number of its whole day, 9259 for the starting time, so it
  // does not depend on the machine's time zone.
  std::unique_ptr<HistoryStore> history = std::make_unique<HistoryStore>(
      dir / "avrine.sqlite", loop, clock, [](Date d) { return std::to_string(int(d.seconds / 86400)); });
  FakeSource* source = nullptr;
  // Copied into the services by make(), so a test has to set it before it calls make() again.
  std::function<void(std::function<void()>)> fitBackground;
  // The per-app energy is measured from a table the test sets when asked, else from this machine's.
  bool scriptedProcesses = false;
  ScriptedProcessTable* processes = nullptr;
  std::unique_ptr<BatteryMonitor> monitor;

  void SetUp() override { make(); }

  void make() {
    auto src = std::make_unique<FakeSource>();
    source = src.get();
    source->set(false, -1000);
    auto metrics = std::make_shared<SimSystemMetrics>();
    BatteryMonitor::Services s;
    s.battery = std::make_unique<BatteryService>(std::move(src), loop);
    s.system =
        std::make_unique<SystemLoadService>(metrics, std::make_shared<ThermalService>(nullptr, [](auto f) { f(); }));
    std::unique_ptr<ProcessTable> table;
    if (scriptedProcesses) {
      auto scripted = std::make_unique<ScriptedProcessTable>();
      processes = scripted.get();
      table = std::move(scripted);
    } else {
      table = makeLinuxProcessTable();
    }
    s.topApps = std::make_unique<TopAppsService>(loop, std::move(table));
    s.history = history.get();
    s.defaults = &defaults;
    s.powerEvents = &events;
    s.mainLoop = &loop;
    s.clock = &clock;
    s.fitBackground = fitBackground;
    monitor = std::make_unique<BatteryMonitor>(std::move(s));
  }

  // Lets the history executor finish and delivers its callbacks (the top-app scan's answer writes to
  // the history on the main loop).
  void settle() {
    history->waitIdle();
    monitor->topApps().waitIdle();
    loop.runPending();
    history->waitIdle();
    loop.runPending();
  }

  // Reads the database file through a connection of its own, so it sees what was really stored.
  // Ordering by rowid follows the order of writing, which lets a test notice samples stored out of
  // turn. A failed open or query leaves the list empty.
  std::vector<long long> storedSampleTimes() {
    settle();
    sqlite3* db = nullptr;
    std::vector<long long> ts;
    if (sqlite3_open_v2((dir / "avrine.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT ts FROM sample ORDER BY rowid", -1, &st, nullptr);
      while (st && sqlite3_step(st) == SQLITE_ROW) ts.push_back(sqlite3_column_int64(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ts;
  }
};

TEST_F(Monitor, NextIntervalFollowsActivity) {
  struct Case {
    const char* what;
    bool external;
    std::optional<std::int64_t> ma;
    double interval;
  } cases[] = {
      {"current flows on battery", false, -850, 60},
      {"current flows while charging", true, 850, 60},
      {"no current reported", false, std::nullopt, 300},
      {"zero current", true, 0, 300},
  };
  for (const auto& c : cases) {
    make();
    source->set(c.external, c.ma.value_or(0));
    if (!c.ma) source->registry.erase("Amperage");
    monitor->sample();  // the first sample settles the state
    clock.advance(5);
    monitor->sample();
    // A power state waiting to be confirmed would ask for ten-second samples and hide the interval
    // this case is about.
    EXPECT_FALSE(monitor->state().candidate) << c.what;
    EXPECT_DOUBLE_EQ(monitor->scheduledInterval(), c.interval) << c.what;
    EXPECT_DOUBLE_EQ(monitor->scheduledTolerance(), c.interval / 10) << c.what;
  }
}

TEST_F(Monitor, PowerChangeBeingConfirmedSamplesEveryTenSeconds) {
  monitor->start();
  loop.advance(60);
  source->set(true, 0);                     // plugged in, not charging: a state that needs confirming
  source->onChange();                       // external power came: at once
  ASSERT_TRUE(monitor->state().candidate);  // ten seconds even without current
  EXPECT_DOUBLE_EQ(monitor->scheduledInterval(), 10);
  EXPECT_DOUBLE_EQ(monitor->scheduledTolerance(), 1);
}

// A notice that brings no change of external power counts only from 30 s after the last sample,
// while a change samples at once and starts the 30 s anew.
TEST_F(Monitor, PowerSourceChangeThirtySecondRule) {
  monitor->start();
  const Date first = monitor->lastSample();
  clock.advance(10);
  source->onChange();  // same external, 10 s after the sample: ignored
  EXPECT_EQ(monitor->lastSample(), first);
  source->set(true, 0);
  source->onChange();  // external changed: at once
  EXPECT_EQ(monitor->lastSample(), clock.now());
  const Date second = monitor->lastSample();
  clock.advance(29);
  monitor->battery().onChange();
  EXPECT_EQ(monitor->lastSample(), second);
  clock.advance(1);
  source->onChange();  // 30 s after: samples
  EXPECT_EQ(monitor->lastSample(), clock.now());
}

TEST_F(Monitor, ThermalChangeSamplesOnlyAfterThirtySeconds) {
  monitor->start();
  const Date first = monitor->lastSample();
  clock.advance(29);
  events.thermalChange();
  EXPECT_EQ(monitor->lastSample(), first);
  clock.advance(1);
  events.thermalChange();
  EXPECT_EQ(monitor->lastSample(), clock.now());
}

TEST_F(Monitor, AsleepSamplesDoNothingAndWakeMarksTheGap) {
  int sleeps = 0, wakes = 0;
  monitor->onSleep = [&] { ++sleeps; };
  monitor->onWake = [&] { ++wakes; };
  monitor->start();
  events.sleep();
  EXPECT_EQ(sleeps, 1);
  EXPECT_EQ(monitor->scheduledInterval(), 0);  // timer stopped
  EXPECT_TRUE(defaults.contains(EstimatorState::kDefaultsKey));
  const int readsBefore = source->reads;
  monitor->sample();
  EXPECT_EQ(source->reads, readsBefore);       // nothing read
  EXPECT_EQ(monitor->scheduledInterval(), 0);  // and no timer armed

  clock.sleepFor(3600);
  events.wake();
  EXPECT_EQ(wakes, 1);
  ASSERT_TRUE(monitor->reading.value());
  EXPECT_TRUE(monitor->reading.value()->gap);
  // Only the first reading after waking carries the gap; a minute later the readings follow on
  // from each other again.
  clock.advance(60);
  monitor->sample();
  EXPECT_FALSE(monitor->reading.value()->gap);
}

// A notice from the battery more than 30 s after falling asleep is taken as a sign that the
// machine is awake, so the monitor does not depend on the wake notice alone. When that one comes
// late, waking runs a second time, so onWake has to stand being called twice for one sleep.
TEST_F(Monitor, PowerSourceChangeLongAfterSleepRunsTheWakePathAndTheLateWakeRunsItAgain) {
  int wakes = 0;
  monitor->onWake = [&] { ++wakes; };
  monitor->start();
  events.sleep();
  clock.sleepFor(30);
  source->onChange();  // exactly 30 s: still asleep, the sample does nothing
  EXPECT_TRUE(monitor->asleep());
  EXPECT_EQ(wakes, 0);
  clock.sleepFor(1);
  source->onChange();  // 31 s: the wake path
  EXPECT_FALSE(monitor->asleep());
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(monitor->reading.value()->gap);
  clock.advance(5);
  events.wake();  // the system's own notice, late: runs again
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(monitor->reading.value()->gap);
}

TEST_F(Monitor, ChargeStatusGoesIntoTheEstimateOnlyOnExternalPowerAndWhenNotOff) {
  ChargeControlStatus status = ChargeControlStatus::off();
  // Captures `status` by reference, so assigning to the variable changes what the next sample is
  // told.
  monitor->chargeControl = [&](const Reading&) { return status; };
  monitor->sample();
  EXPECT_FALSE(monitor->estimate->control);
  status = ChargeControlStatus::held(80, 75);
  clock.advance(60);
  monitor->sample();
  EXPECT_FALSE(monitor->estimate->control);  // on battery
  source->set(true, 0);
  clock.advance(60);
  monitor->sample();
  ASSERT_TRUE(monitor->estimate->control);
  EXPECT_EQ(*monitor->estimate->control, status);
}

TEST_F(Monitor, EstimatorStateSavedOnPowerStateChangeAndRestoredOnlyWhenRecent) {
  monitor->sample();
  for (int i = 0; i < 20; ++i) {
    clock.advance(60);
    monitor->sample();
  }
  ASSERT_TRUE(monitor->estimate->state == PowerState::discharging);
  defaults.remove(EstimatorState::kDefaultsKey);
  clock.advance(60);
  monitor->sample();  // same power state: nothing written
  EXPECT_FALSE(defaults.contains(EstimatorState::kDefaultsKey));

  monitor->saveState();
  const EstimatorState saved = monitor->state();
  const Date savedAt = *saved.lastSample;
  // The age is the clock at the restart minus the time of the saved state's last sample. Below
  // 21600 s the state is adopted, at exactly 21600 s it is not, and a negative age, as after a
  // clock was set back, counts as recent.
  struct Case {
    const char* what;
    double age;
    bool adopted;
  } cases[] = {
      {"just under six hours", 21599, true},
      {"exactly six hours", 21600, false},
      {"dated in the future", -120, true},
      {"a year ahead (the clock was set back)", -31536000, true},
  };
  for (const auto& c : cases) {
    clock.setWall(savedAt + c.age);
    make();
    // The new monitor has only the defaults to go by and has not sampled yet, so equality means
    // the saved state was adopted whole.
    EXPECT_EQ(monitor->state() == saved, c.adopted) << c.what;
  }
  // A state from the future goes on from the next sample: that sample stands for at least a second and
  // takes its own time as the last sample.
  monitor->sample();
  ASSERT_TRUE(monitor->state().lastSample);
  EXPECT_EQ(*monitor->state().lastSample, clock.now());
}

TEST_F(Monitor, RefitOnlyWithTheFittedModelDailyOrOnANewDischarge) {
  // The default configuration never fits, not even when a discharge starts.
  monitor->sample();
  clock.advance(60);
  monitor->sample();
  settle();
  EXPECT_FALSE(monitor->fitted());
  EXPECT_FALSE(defaults.contains(FittedParams::kDefaultsKey));

  int fits = 0;
  // Runs the fit on the spot instead of in the background, so the count is exact once settle()
  // returns.
  fitBackground = [&fits](std::function<void()> work) {
    ++fits;
    work();
  };
  // First the new monitor, then its configuration: estimatorConfig belongs to the monitor and
  // would be lost with the old one.
  make();
  monitor->estimatorConfig = [] {
    EstimatorConfig c = EstimatorConfig::defaults();
    c.fittedModel = true;
    return c;
  };
  clock.advance(60);
  monitor->sample();  // no fit yet: due
  const Date first = clock.now();
  settle();
  ASSERT_EQ(fits, 1);
  ASSERT_TRUE(monitor->fitted());
  EXPECT_EQ(monitor->fitted()->fittedAt, first);
  EXPECT_EQ(json::decode<FittedParams>(defaults.string(FittedParams::kDefaultsKey).value()), monitor->fitted());

  clock.advance(60);
  monitor->sample();  // within a day of the last fit
  settle();
  EXPECT_EQ(fits, 1);
  clock.advance(86400);
  monitor->sample();
  settle();
  EXPECT_EQ(fits, 2);

  // A discharge that starts forces a refit.
  source->set(true, 800);
  clock.advance(60);
  monitor->sample();
  // This comes 120 s after the second fit, so the fit's age cannot be the reason for the third.
  source->set(false, -1000);
  clock.advance(60);
  monitor->sample();
  settle();
  EXPECT_EQ(fits, 3);
  EXPECT_EQ(monitor->fitted()->fittedAt, clock.now());
}

TEST_F(Monitor, OneHistoryRowPerSampleInOrderAndRevisionAfterEachWrite) {
  std::vector<std::int64_t> revisions;
  auto sub = monitor->revision.subscribe([&](const std::int64_t& r) { revisions.push_back(r); });
  monitor->start();
  loop.advance(600);  // samples at 0, 60, ... 600
  // Waits for the writes and delivers their callbacks first, so it has to come before the
  // revisions are counted.
  const auto ts = storedSampleTimes();
  ASSERT_EQ(ts.size(), 11u);
  for (std::size_t i = 1; i < ts.size(); ++i) EXPECT_EQ(ts[i] - ts[i - 1], 60000);
  EXPECT_EQ(revisions.size(), 11u);
  EXPECT_EQ(monitor->revision.value(), 11);
}

TEST_F(Monitor, NetworkDeltaFromTheReaderAndForgottenWhenItFails) {
  std::optional<NetworkCounters> counters = NetworkCounters{100, 10, 0, 0};
  monitor->readNetwork = [&] { return counters; };
  monitor->sample();
  ASSERT_TRUE(monitor->network.value());
  EXPECT_EQ(*monitor->network.value(), NetworkDelta{});  // no previous counters
  counters = NetworkCounters{150, 30, 0, 0};
  clock.advance(60);
  monitor->sample();
  EXPECT_EQ(*monitor->network.value(), (NetworkDelta{50, 20, 0, 0, 60}));
  counters.reset();
  clock.advance(60);
  monitor->sample();
  EXPECT_FALSE(monitor->network.value());
  // Had the earlier 150 and 30 been kept, the differences would be 350 and 470 and would reach
  // across the failed read.
  counters = NetworkCounters{500, 500, 0, 0};
  clock.advance(60);
  monitor->sample();
  EXPECT_EQ(*monitor->network.value(), NetworkDelta{});  // starts afresh
}

TEST_F(Monitor, PerAppEnergyAtMostEvery290SecondsOnBatteryOnly) {
  int asked = 0;
  monitor->trackTopApps = [&] {
    ++asked;
    return true;
  };
  monitor->sample();  // on battery: measures
  clock.advance(200);
  monitor->sample();  // too soon
  clock.advance(100);
  monitor->sample();  // 300 s after the first: measures
  source->set(true, 500);
  clock.advance(400);
  monitor->sample();  // on external power: not even asked
  // Asked at 0, 200 and 300 s. The question comes before the check of the interval, so the call at
  // 200 s counts though it is too soon to measure.
  EXPECT_EQ(asked, 3);
}

// The per-app counters are estimates: over one scan's window they may add up to more than the battery
// gave. They are recorded within it, so every reader of the history reads figures that fit the whole.
TEST_F(Monitor, AppsAreRecordedWithinWhatTheBatteryGaveOverTheScan) {
  struct Case {
    const char* what;
    std::uint64_t firefoxJ, codeJ;  // each app's energy over the scan's 300 s
    bool scaled;
  } cases[] = {
      {"apps' estimate above the battery's 3450 J", 5000, 1000, true},
      {"apps' estimate within it", 2000, 1000, false},
  };
  scriptedProcesses = true;
  for (const auto& c : cases) {
    clock.advance(1000);  // a window of its own, after a pause that starts the scans afresh
    make();
    source->set(false, -1000);  // 11.5 W on battery
    // The counters are running totals in nanojoules, given here in joules. Only their growth
    // between two scans counts, so the 100 J each app starts with do not.
    auto table = [&](std::uint64_t firefox, std::uint64_t code) {
      ScriptedProcess f{10, {1, firefox * 1'000'000'000ull}, "/usr/bin/firefox", {}, std::nullopt, "firefox"};
      ScriptedProcess e{20, {1, code * 1'000'000'000ull}, "/usr/bin/code", {}, std::nullopt, "code"};
      processes->set(std::vector<ScriptedProcess>{f, e});
    };
    table(100, 100);
    const Date start = clock.now();
    monitor->sample();  // the first scan: counters only
    settle();
    // These four samples, a minute apart, and the one after the table changes fill the 300 s, so
    // the battery's energy is known over the whole window. All four come before 290 s have passed,
    // so none of them scans.
    for (int i = 0; i < 4; ++i) {
      clock.advance(60);
      monitor->sample();
      settle();
    }
    table(100 + c.firefoxJ, 100 + c.codeJ);
    clock.advance(60);
    monitor->sample();  // 300 s after the first scan: the second
    settle();

    std::optional<BatteryEnergy> drawn;
    std::vector<AppEnergy> apps;
    history->batteryEnergy(start, clock.now(), BatteryMonitor::kEnergyMaxGap, [&](BatteryEnergy e) { drawn = e; });
    history->topApps(start, clock.now(), 10, [&](std::vector<AppEnergy> a) { apps = std::move(a); });
    settle();
    ASSERT_TRUE(drawn) << c.what;
    ASSERT_NEAR(drawn->joules, 11.5 * 300, 1) << c.what;
    ASSERT_EQ(apps.size(), 2u) << c.what;
    EXPECT_EQ(apps[0].app, "firefox") << c.what;
    const double total = apps[0].joules + apps[1].joules;
    EXPECT_LE(total, drawn->joules + 1e-6) << c.what;
    // Scaling keeps the apps' shares: 5 to 1 in the first case, 2 to 1 in the second.
    EXPECT_NEAR(apps[0].joules / apps[1].joules, double(c.firefoxJ) / double(c.codeJ), 1e-9) << c.what;
    // In the first case 6000 J are estimated against 3450 J drawn, so both apps are multiplied by
    // 0.575, giving 2875 J and 575 J. In the second, 3000 J fit and stay as they are.
    if (c.scaled)
      EXPECT_NEAR(total, drawn->joules, 1e-6) << c.what;
    else
      EXPECT_NEAR(total, double(c.firefoxJ + c.codeJ), 1e-6) << c.what;
  }
}

TEST_F(Monitor, FanOutRunsAfterPublishingWithTheSamplesValues) {
  std::vector<std::string> order;
  auto sub = monitor->estimate.subscribe([&](const Estimate&) { order.push_back("estimate"); });
  // The checks run inside the callback, because that is when the published values must already be
  // those of this sample; comparing them after sample() returned would not show the order.
  monitor->onEstimate = [&](const Estimate& e, const Reading& r, const SystemLoad&) {
    order.push_back("fan-out");
    EXPECT_EQ(e, monitor->estimate.value());
    EXPECT_EQ(r, *monitor->reading.value());
  };
  monitor->sample();
  EXPECT_EQ(order, (std::vector<std::string>{"estimate", "fan-out"}));
}

}  // namespace
}  // namespace avrine::test_battery_monitor
