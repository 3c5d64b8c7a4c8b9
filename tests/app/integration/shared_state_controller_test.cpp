#include "app/integration/shared_state_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/history/history_store.h"
#include "platform/defaults/memory_defaults.h"
#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine::test_shared_state_controller {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr double kDay = 86400;
// Days start at multiples of kDay in these tests.
Date dayStart(Date d) { return Date(std::floor(d.seconds / kDay) * kDay); }

Estimate estimate(PowerState state, double fraction, std::optional<double> untilIn = std::nullopt) {
  Estimate e;
  e.state = state;
  e.fraction = fraction;
  if (untilIn) e.until = Date(1000) + *untilIn;
  return e;
}

TEST(SharedStateReloadTest, FullReloadRules) {
  const Date last(1000);
  const Estimate draining = estimate(PowerState::discharging, 0.5, 7200);
  auto with = [&](auto change) {
    Estimate e = draining;
    change(e);
    return e;
  };
  struct Row {
    const char* name;
    std::optional<Estimate> lastPublished;
    Estimate current;
    double since;
    bool reload;
  };
  const Row rows[] = {
      {"nothing published yet", std::nullopt, draining, 0, true},
      {"charging 60\u00a0s after the last reload", draining, with([](Estimate& e) { e.state = PowerState::charging; }), 60,
       false},
      {"charging 120\u00a0s after it", draining, with([](Estimate& e) { e.state = PowerState::charging; }), 120, true},
      {"settling changed after 120\u00a0s", draining, with([](Estimate& e) { e.settling = true; }), 120, true},
      {"unchanged before the quiet interval", draining, with([](Estimate& e) { e.until = *e.until + 3600; }), 1799,
       false},
      {"until moved by exactly 300\u00a0s", draining, with([](Estimate& e) { e.until = *e.until + 300; }), 1800, false},
      {"until moved by 301\u00a0s", draining, with([](Estimate& e) { e.until = *e.until - 301; }), 1800, true},
      {"until on one side only", draining, with([](Estimate& e) { e.until.reset(); }), 1800, true},
      {"to80 absent on both sides", draining, draining, 1800, false},
      {"full appears", draining, with([](Estimate& e) { e.full = Date(9000); }), 1800, true},
      {"0.849 against 0.851 crosses a step", with([](Estimate& e) { e.fraction = 0.851; }),
       with([](Estimate& e) { e.fraction = 0.849; }), 1800, true},
      {"0.801 against 0.849 stays in the step", with([](Estimate& e) { e.fraction = 0.849; }),
       with([](Estimate& e) { e.fraction = 0.801; }), 1800, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SharedStateController::shouldReload(row.lastPublished, last, row.current, last + row.since), row.reload);
  }
}

TEST(SharedStateReloadTest, ThermalChange) {
  const auto load = [](int thermal, std::optional<double> cpuTemp) {
    SystemLoad l;
    l.thermal = thermal;
    l.cpuTemp = cpuTemp;
    return l;
  };
  struct Row {
    const char* name;
    std::optional<SystemLoad> previous;
    SystemLoad current;
    bool change;
  };
  const Row rows[] = {
      {"no previous load", std::nullopt, load(3, 99), false},
      {"state 1 to 2", load(1, 60), load(2, 60), true},
      {"state 2 to 1", load(2, 60), load(1, 60), true},
      {"state 2 to 3", load(2, 60), load(3, 60), false},
      {"60 to 70 degrees", load(0, 60), load(0, 70), true},
      {"60 to 69.9 degrees", load(0, 60), load(0, 69.9), false},
      {"70 down to 60 degrees", load(0, 70), load(0, 60), true},
      {"temperature missing on one side", load(0, std::nullopt), load(0, 90), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SharedStateController::thermalChange(row.previous, row.current), row.change);
  }
}

TEST(SharedStateReloadTest, NetworkSummaryRatesAndTodaysTotals) {
  const Date now(10 * kDay + 3600);
  const NetworkDelta delta{100, 40, 300, 60, 10};
  NetworkSummary before;
  before.today = {1000, 1000, 1000, 1000, 0};
  before.recent = {{Date(now - 300), 1, 2, 3, 4}};

  auto s = SharedStateController::networkSummary(before, delta, true, Date(now - 600), now, dayStart);
  EXPECT_EQ(s.rateIn, 40.0);
  EXPECT_EQ(s.rateOut, 10.0);
  EXPECT_EQ(s.today, (NetworkDelta{1100, 1040, 1300, 1060, 0}));
  EXPECT_EQ(s.recent, before.recent) << "series and apps wait for the next refresh";
  EXPECT_TRUE(s.metered);

  // After midnight the totals wait for a refresh made on the new day.
  s = SharedStateController::networkSummary(before, delta, false, Date(now - 7200), now, dayStart);
  EXPECT_EQ(s.today, before.today);
  // Never refreshed: nothing to add to.
  s = SharedStateController::networkSummary(std::nullopt, NetworkDelta{5, 5, 5, 5, 0}, false, std::nullopt, now,
                                            dayStart);
  EXPECT_FALSE(s.rateIn);
  EXPECT_FALSE(s.rateOut) << "no rates over an interval of 0\u00a0s";
  EXPECT_EQ(s.today, NetworkDelta{});
}

class SharedStateControllerTest : public ::testing::Test {
 protected:
  SharedStateControllerTest() { controller = makeController(); }
  ~SharedStateControllerTest() override {
    controller.reset();
    history.waitIdle();
    loop.runPending();
  }

  std::unique_ptr<SharedStateController> makeController() {
    return std::make_unique<SharedStateController>(history, group, widgets, dayStart);
  }

  // Lets the history answer, including reads started by answers.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      history.waitIdle();
      loop.runPending();
    }
  }

  void sample(const Estimate& e, const SystemLoad& load = {}, std::optional<NetworkDelta> delta = std::nullopt,
              bool gap = false) {
    Reading r;
    r.gap = gap;
    r.cycleCount = 12;
    controller->update(e, r, load, delta, false, clock.now());
  }

  std::optional<SharedSnapshot> stored() { return SharedSnapshotStore(group).load(); }

  FakeClock clock{Date(10 * kDay + 7200)};
  ManualRunLoop loop{clock};
  test::TempDir folder;
  HistoryStore history{folder / "history.sqlite", loop, clock};
  MemoryDefaults group;
  RecordingWidgetHost widgets;
  std::unique_ptr<SharedStateController> controller;
};

TEST_F(SharedStateControllerTest, FirstSampleReadsTheHistoryThenSavesAndReloadsEverything) {
  history.insertAppUsage({{"Browser", 900}, {"Editor", 100}}, clock.now() - 600);
  history.insertAppNet({{"Browser", 5000, 100}}, clock.now() - 600);
  const Estimate e = estimate(PowerState::discharging, 0.6, 7200);
  sample(e, {}, NetworkDelta{10, 10, 0, 0, 5});
  EXPECT_THAT(widgets.reloads(), IsEmpty()) << "the refresh saves and reloads once its reads are in";
  settle();

  EXPECT_THAT(widgets.reloads(), ElementsAre(RecordingWidgetHost::kAllKinds));
  const auto s = stored();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->written, clock.now());
  EXPECT_EQ(s->estimate, e);
  EXPECT_EQ(s->historyUpdated, clock.now());
  EXPECT_EQ(s->topApps, (std::vector<AppEnergy>{{"Browser", 900}, {"Editor", 100}}));
  EXPECT_EQ(s->batteryJoules, 0.0) << "always set, 0 when nothing was found";
  EXPECT_EQ(s->batterySeconds, 0.0);
  ASSERT_TRUE(s->health);
  EXPECT_EQ(s->health->cycles, 12);
  ASSERT_TRUE(s->network);
  EXPECT_EQ(s->network->topApps, (std::vector<AppNetwork>{{"Browser", 5000, 100}}));
  EXPECT_EQ(controller->lastPublished(), e);
}

// One laptop's sample at `i` minutes after `start`: on battery and draining, warming up, moving traffic.
Sample laptopSample(Date start, int i) {
  Sample s;
  s.reading.date = start + 60.0 * i;
  s.reading.mah = 4000 - i * 4;
  s.reading.maxMah = 5000;
  s.reading.mv = 11800;
  s.reading.ma = -(800 + i % 7 * 50);
  s.reading.temperature = 30 + i % 11 * 0.5;
  s.load.cpu = 0.1 + i % 10 * 0.05;
  s.load.thermal = i % 200 < 5 ? 2 : 0;
  s.load.cpuTemp = 40 + i % 30;
  s.load.gpuTemp = 35 + i % 20;
  s.network = NetworkDelta{1000L * i, 100L * i, i % 3 == 0 ? 5000 : 0, 7, 60};
  return s;
}

// The snapshot's charts and figures are the store's own answers for their windows: nine hours of
// samples on battery, warming up and moving traffic, with today starting within them.
TEST_F(SharedStateControllerTest, TheHistoryPartsAreTheStoresAnswersForTheirWindows) {
  const Date start = clock.now() - 9 * 3600;
  for (int i = 0; i <= 9 * 60; ++i) {
    // A gap of ten minutes in the third hour.
    if (i >= 120 && i < 130) continue;
    history.record(laptopSample(start, i));
  }
  history.insertAppUsage({{"Browser", 900}}, clock.now() - 600);
  history.insertAppNet({{"Browser", 5000, 100}}, clock.now() - 600);
  sample(estimate(PowerState::discharging, 0.6, 7200), {}, NetworkDelta{10, 10, 0, 0, 5});
  settle();
  const auto s = stored();
  ASSERT_TRUE(s);

  const Date now = clock.now();
  const Date end = Date::distantFuture();
  const auto ask = [this]<class T>(std::function<void(HistoryStore::Reply<T>)> read) {
    std::optional<T> out;
    read([&out](T v) { out = std::move(v); });
    settle();
    return out.value();
  };
  using K = SharedStateController;
  const auto recent = ask(std::function([&](HistoryStore::Reply<std::vector<HistoryPoint>> r) {
    history.points(now - K::kChargeWindow, end, K::kChargeBuckets, r);
  }));
  const auto energy = ask(std::function([&](HistoryStore::Reply<BatteryEnergy> r) {
    history.batteryEnergy(now - K::kChargeWindow, end, K::kEnergyGapLimit, r);
  }));
  const auto load = ask(std::function([&](HistoryStore::Reply<std::vector<LoadPoint>> r) {
    history.load(now - K::kTemperatureWindow, end, K::kTemperatureBuckets, r);
  }));
  const auto traffic = ask(std::function([&](HistoryStore::Reply<std::vector<NetworkPoint>> r) {
    history.networkSeries(now - K::kTemperatureWindow, end, K::kTrafficBuckets, r);
  }));
  const auto today = ask(std::function([&](HistoryStore::Reply<NetworkDelta> r) {
    history.networkTotals(dayStart(now), end, r);
  }));

  EXPECT_GE(recent.size(), 90u);
  EXPECT_EQ(s->recent, recent);
  EXPECT_GT(energy.joules, 0);
  EXPECT_EQ(s->batteryJoules, energy.joules);
  EXPECT_EQ(s->batterySeconds, energy.seconds);
  std::vector<ThermalPoint> thermals;
  for (const auto& p : load) thermals.push_back({p.date, p.cpuTemp, p.gpuTemp, p.throttling});
  EXPECT_GE(thermals.size(), 45u);
  EXPECT_EQ(s->thermals, thermals);
  ASSERT_TRUE(s->network);
  EXPECT_EQ(s->network->recent, traffic);
  // Today began two hours ago, at the 420th sample.
  EXPECT_EQ(today.wifiIn, 1000L * (420 + 540) * 121 / 2) << "today's samples only";
  EXPECT_EQ(s->network->today, today);
}

// The widgets show each app by the name the controller is given for it (the desktop's), in both lists.
TEST_F(SharedStateControllerTest, TheWidgetsGetTheAppsByTheNamesGiven) {
  controller->appName = [](const std::string& name) {
    return name == "firefox" ? std::string("Firefox Web Browser") : name;
  };
  history.insertAppUsage({{"firefox", 900}, {"pipewire", 100}}, clock.now() - 600);
  history.insertAppNet({{"firefox", 5000, 100}}, clock.now() - 600);
  sample(estimate(PowerState::discharging, 0.6, 7200), {}, NetworkDelta{10, 10, 0, 0, 5});
  settle();
  const auto s = stored();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->topApps, (std::vector<AppEnergy>{{"Firefox Web Browser", 900}, {"pipewire", 100}}));
  ASSERT_TRUE(s->network);
  EXPECT_EQ(s->network->topApps, (std::vector<AppNetwork>{{"Firefox Web Browser", 5000, 100}}));
}

// With no link to count the samples carry no traffic: the snapshot says whether that is the setting or
// the machine, with every sample, and whether apps are tracked, so that the widgets follow the settings
// as the app's views do.
TEST_F(SharedStateControllerTest, EverySampleSaysWhatIsTracked) {
  const Estimate e = estimate(PowerState::discharging, 0.6, 7200);
  sample(e);
  settle();
  EXPECT_FALSE(stored()->trackNetwork) << "not said without settings to read";
  EXPECT_FALSE(stored()->trackTopApps);
  SharedStateController::Tracking settings;
  controller->tracking = [&] { return settings; };
  for (const auto& [network, apps] : {std::pair{true, false}, std::pair{false, true}}) {
    settings = {network, apps};
    clock.advance(60);
    sample(e);
    settle();
    EXPECT_FALSE(stored()->network);
    EXPECT_EQ(stored()->trackNetwork, std::optional<bool>(network));
    EXPECT_EQ(stored()->trackTopApps, std::optional<bool>(apps));
  }
}

TEST_F(SharedStateControllerTest, LaterSamplesSaveAtOnceAndReloadOnlyWhenTheWidgetsWouldChange) {
  const Estimate e = estimate(PowerState::discharging, 0.6, 7200);
  sample(e);
  settle();
  widgets.clear();

  clock.advance(60);
  sample(e, {}, NetworkDelta{1, 2, 3, 4, 60});
  settle();
  EXPECT_THAT(widgets.reloads(), IsEmpty());
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->written, clock.now()) << "saved at once";
  ASSERT_TRUE(stored()->network);

  clock.advance(60);
  sample(e);
  EXPECT_FALSE(stored()->network) << "a sample without traffic drops the whole network part";

  // The first sample after a sleep always reloads.
  clock.advance(60);
  sample(e, {}, std::nullopt, true);
  settle();
  EXPECT_THAT(widgets.reloads(), ElementsAre(RecordingWidgetHost::kAllKinds));
}

// "11 % · about 12 min left" stood above a chart still flat at 96 % and "Updated 1:25 PM" at 13:36: the
// history parts moved only when a reload was due. Every sample is folded into them in memory, and at every
// sample they equal what the store answers over the same samples, across midnight too (today's traffic
// starts over), with neither a reload of the timelines nor a read of the store between full reloads.
TEST_F(SharedStateControllerTest, EverySampleFoldsIntoTheHistoryPartsAsTheStoreWouldAnswer) {
  // Nine hours of samples before 22:30, with a gap of ten minutes in the third hour.
  clock.setWall(Date(10 * kDay + 22.5 * 3600));
  const Date start = clock.now() - 9 * 3600;
  for (int i = 0; i < 9 * 60; ++i)
    if (i < 120 || i >= 130) history.record(laptopSample(start, i));
  // Neither the charge step nor the shown times move: no full reload after the first.
  const Estimate e = estimate(PowerState::discharging, 0.6);
  // One sample without traffic drops the network part; the next one makes it anew.
  constexpr int kNoTraffic = 600;
  const auto take = [&](int i) {
    Sample s = laptopSample(start, i);
    if (i == kNoTraffic) s.network.reset();
    clock.setWall(s.reading.date);
    history.record(s);
    controller->update(e, s.reading, s.load, s.network, false, clock.now());
    settle();
  };
  take(9 * 60);
  widgets.clear();
  ASSERT_TRUE(stored() && stored()->historyUpdated);

  using K = SharedStateController;
  // Three hours on, past midnight: the store's answers for the snapshot's windows at each sample.
  for (int i = 9 * 60 + 1; i <= 12 * 60; ++i) {
    take(i);
    const Date now = clock.now(), end = Date::distantFuture();
    HistoryStore::SampleScan ask;
    ask.points.push_back({now - K::kChargeWindow, end, K::kChargeBuckets});
    ask.energy.push_back({now - K::kChargeWindow, end, K::kEnergyGapLimit});
    ask.load = HistoryStore::SampleScan::Series{now - K::kTemperatureWindow, end, K::kTemperatureBuckets};
    ask.network = HistoryStore::SampleScan::Series{now - K::kTemperatureWindow, end, K::kTrafficBuckets};
    ask.networkTotals = DateInterval{dayStart(now), end};
    std::optional<HistoryStore::SampleScanResult> answer;
    history.scan(ask, [&](HistoryStore::SampleScanResult r) { answer = std::move(r); });
    settle();
    ASSERT_TRUE(answer);

    SCOPED_TRACE(i);
    const auto s = stored();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->written, now);
    EXPECT_EQ(s->historyUpdated, now) << "as new as the sample it stands beside";
    EXPECT_EQ(s->recent, answer->points.front());
    EXPECT_EQ(s->batteryJoules, answer->energy.front().joules);
    EXPECT_EQ(s->batterySeconds, answer->energy.front().seconds);
    std::vector<ThermalPoint> thermals;
    for (const auto& p : answer->load) thermals.push_back({p.date, p.cpuTemp, p.gpuTemp, p.throttling});
    EXPECT_EQ(s->thermals, thermals);
    if (i == kNoTraffic) {
      EXPECT_FALSE(s->network);
      continue;
    }
    ASSERT_TRUE(s->network);
    EXPECT_EQ(s->network->recent, answer->network);
    EXPECT_EQ(s->network->today, answer->networkTotals);
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GE(stored()->recent.size(), 90u);
  EXPECT_EQ(stored()->network->today.wifiIn, 1000L * (630 + 720) * 91 / 2) << "since midnight, the 630th on";
  EXPECT_THAT(widgets.reloads(), Not(Contains(RecordingWidgetHost::kAllKinds))) << "no full reload";

  // What reaches the store by other ways waits for the next full reload: the store is not read.
  history.insertAppUsage({{"Browser", 900}}, clock.now() - 30);
  history.record(laptopSample(start, 12 * 60 + 1));
  const Sample lone = laptopSample(start, 12 * 60 + 10);
  clock.setWall(lone.reading.date);
  controller->update(e, lone.reading, lone.load, lone.network, false, clock.now());
  settle();
  EXPECT_THAT(stored()->topApps, IsEmpty());
  // 01:30 holds the last sample folded (the 720th) and the one only the store has; 01:40 the lone one.
  const auto recent = stored()->recent;
  ASSERT_GE(recent.size(), 2u);
  EXPECT_EQ(recent.back().date, Date(std::floor(lone.reading.date.seconds / 300) * 300));
  EXPECT_EQ(recent[recent.size() - 2].fraction, *laptopSample(start, 12 * 60).reading.fraction())
      << "without the sample only the store has";
}

// The start of the day is worked out when a sample falls on a new day, not at each sample.
TEST_F(SharedStateControllerTest, TheDaysBoundsAreWorkedOutOncePerDay) {
  int asked = 0;
  controller = std::make_unique<SharedStateController>(history, group, widgets, [&asked](Date d) {
    ++asked;
    return dayStart(d);
  });
  const Estimate e = estimate(PowerState::discharging, 0.6);
  for (int i = 0; i < 2 * 24 * 60; ++i) {
    clock.advance(60);
    sample(e, {}, NetworkDelta{10, 10, 0, 0, 60});
    settle();
  }
  // Two days of samples, from 02:00: the first day, the next and the one after, twice each (the day's
  // start and the next day's).
  EXPECT_LE(asked, 6);
  EXPECT_GE(asked, 2);
}

TEST_F(SharedStateControllerTest, ThermalReloadsAtMostEvery1800Seconds) {
  const Estimate e = estimate(PowerState::discharging, 0.6, 7200);
  SystemLoad cool;
  cool.thermal = 1;
  SystemLoad hot = cool;
  hot.thermal = 2;
  sample(e, cool);
  settle();
  widgets.clear();

  clock.advance(60);
  sample(e, hot);
  EXPECT_THAT(widgets.reloads(), ElementsAre("AvrineThermalsWidget", "AvrineComponentTempsWidget"));
  EXPECT_EQ(controller->lastThermalReload(), clock.now());

  // Back to cool and hot again within the interval: no more thermal reloads.
  widgets.clear();
  clock.advance(60);
  sample(e, cool);
  clock.advance(60);
  sample(e, hot);
  EXPECT_THAT(widgets.reloads(), IsEmpty());
}

TEST_F(SharedStateControllerTest, AccessoriesAreSavedAndReloadTheirWidgetByTheRule) {
  controller->setAccessories({{"m", "Mouse", 57}}, clock.now());
  EXPECT_THAT(widgets.reloads(), ElementsAre("AvrineAccessoriesWidget"));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->accessories, (std::vector<AccessoryBattery>{{"m", "Mouse", 57}}));

  widgets.clear();
  clock.advance(60);
  controller->setAccessories({{"m", "Mouse", 51}}, clock.now());
  EXPECT_THAT(widgets.reloads(), IsEmpty());
  EXPECT_EQ(stored()->accessories, (std::vector<AccessoryBattery>{{"m", "Mouse", 51}})) << "saved all the same";
  controller->setAccessories({{"m", "Mouse", 20}}, clock.now());
  EXPECT_THAT(widgets.reloads(), ElementsAre("AvrineAccessoriesWidget")) << "turning low reloads at once";
}

TEST_F(SharedStateControllerTest, AnswersAfterTheControllerHasGoneAreDropped) {
  sample(estimate(PowerState::charging, 0.3));
  controller.reset();
  settle();
  EXPECT_THAT(widgets.reloads(), IsEmpty());
}

}  // namespace
}  // namespace avrine::test_shared_state_controller
