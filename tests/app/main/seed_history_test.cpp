#include "app/main/seed_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "app/history/history_store.h"
#include "platform/tools/process_traffic.h"
#include "shared/core/manual_run_loop.h"
#include "shared/records/reading.h"
#include "tests/support/test_support.h"
#include "avrine_source_dir.h"

namespace avrine::test_seed_history {
namespace {

// A store seeded with `days` of the simulated week, ending on a Tuesday afternoon.
class SeedHistoryTest : public ::testing::Test {
 protected:
  void seed(int days, std::optional<SeedHistoryOptions::OnCharger> onCharger = std::nullopt) {
    SeedHistoryOptions options;
    options.days = days;
    options.resources = AVRINE_SOURCE_DIR "/resources";
    options.endsOnCharger = onCharger;
    seeded = seedHistory(store, options, end);
    ASSERT_TRUE(seeded.error.empty()) << seeded.error;
  }

  // The seeded samples from `from` to the end, one point each.
  std::vector<HistoryPoint> samplesSince(Date from) {
    std::optional<std::vector<HistoryPoint>> points;
    store.points(from, end + 1, static_cast<int>((end - from) / 120) + 1,
                 [&](std::vector<HistoryPoint> p) { points = std::move(p); });
    store.waitIdle();
    loop.runPending();
    return points.value_or(std::vector<HistoryPoint>{});
  }

  SeedHistoryResult seeded;
  test::TempDir dir;
  const Date end = Date::fromUnix(1773152400.0);  // Tue 10 Mar 2026, 15:20 in Berlin
  FakeClock clock{end};
  ManualRunLoop loop{clock};
  HistoryStore store{dir / "avrine.sqlite", loop, clock};
};

// The days asked for are the days written, however they fall on the seeded week: a week's history is a
// week long, not the day and a bit that fits before its end day's afternoon.
TEST(SeedHistorySpanTest, WritesTheDaysAskedFor) {
  for (int days : {1, 7, 9}) {
    SCOPED_TRACE(days);
    test::TempDir dir;
    const Date end = Date::fromUnix(1773152400.0);
    FakeClock clock{end};
    ManualRunLoop loop{clock};
    HistoryStore store{dir / "avrine.sqlite", loop, clock};
    SeedHistoryOptions options;
    options.days = days;
    options.resources = AVRINE_SOURCE_DIR "/resources";
    const auto seeded = seedHistory(store, options, end);
    ASSERT_TRUE(seeded.error.empty()) << seeded.error;
    const double asked = days * 86400.0;
    EXPECT_NEAR(static_cast<double>(seeded.samples), asked / options.step, 1.5);
    std::optional<std::vector<HistoryPoint>> points;
    store.points(end - asked - 86400, end + 1, 4 * (days + 1),
                 [&](std::vector<HistoryPoint> p) { points = std::move(p); });
    store.waitIdle();
    loop.runPending();
    ASSERT_TRUE(points && !points->empty());
    // Quarter-day buckets: the first one holding a sample is the one the asked span starts in.
    EXPECT_GE(points->front().date.seconds, (end - asked - 6 * 3600.0).seconds);
    EXPECT_LT(points->front().date.seconds, (end - asked + 6 * 3600.0).seconds);
  }
}

// The apps' energy is a share of what the battery gave while on battery: over any day it stays below
// the battery's own energy, also right after a long stretch on the charger.
TEST_F(SeedHistoryTest, AppsUseNoMoreThanTheBatteryGave) {
  ASSERT_NO_FATAL_FAILURE(seed(3));
  double seededApps = 0;
  for (int day = 0; day < 3; ++day) {
    const Date to = end - day * 86400.0, from = to - 86400;
    std::optional<std::vector<AppEnergy>> apps;
    std::optional<BatteryEnergy> battery;
    store.topApps(from, to, 10, [&](std::vector<AppEnergy> a) { apps = std::move(a); });
    store.batteryEnergy(from, to, 600, [&](BatteryEnergy e) { battery = e; });
    store.waitIdle();
    loop.runPending();
    ASSERT_TRUE(apps && battery);
    double joules = 0;
    for (const auto& a : *apps) joules += a.joules;
    EXPECT_LE(joules, battery->joules) << "day " << day;
    seededApps += joules;
  }
  EXPECT_GT(seededApps, 0);
}

// The seeded traffic is the live machine's: over the past's last day the link moved what the simulated
// link moves in a live run's first day, and the apps' stored scans hold that day's traffic of the same
// apps, named as a live scan names them. (Within a sample's and a scan's length: a day holds 720 samples
// and 240 scans give or take one.)
TEST_F(SeedHistoryTest, TheLinkMovesWhatALiveRunMoves) {
  ASSERT_NO_FATAL_FAILURE(seed(2));
  std::optional<NetworkDelta> link;
  std::optional<std::vector<AppNetwork>> apps;
  store.networkTotals(end - 86400 + 1, end, [&](NetworkDelta d) { link = d; });
  store.networkApps(end - 86400 + 1, end, -1, [&](std::vector<AppNetwork> a) { apps = std::move(a); });
  store.waitIdle();
  loop.runPending();
  ASSERT_TRUE(link && apps);
  const InterfaceBytes live = SimTrafficTool::linkBetween(0, 86400);
  EXPECT_NEAR(static_cast<double>(link->wifiIn), static_cast<double>(live.bytesIn), 0.005 * live.bytesIn);
  EXPECT_NEAR(static_cast<double>(link->wifiOut), static_cast<double>(live.bytesOut), 0.005 * live.bytesOut);
  EXPECT_EQ(link->ethernetIn + link->ethernetOut, 0) << "the simulated laptop is on Wi-Fi";
  double appsIn = 0, appsOut = 0;
  for (const auto& a : SimTrafficTool::appsBetween(0, 86400)) {
    appsIn += static_cast<double>(a.bytesIn);
    appsOut += static_cast<double>(a.bytesOut);
  }
  double storedIn = 0, storedOut = 0;
  for (const auto& a : *apps) {
    storedIn += static_cast<double>(a.bytesIn);
    storedOut += static_cast<double>(a.bytesOut);
    EXPECT_EQ(a.app.rfind("pid ", 0), std::string::npos) << a.app << ": named as a live scan names it";
  }
  EXPECT_NEAR(storedIn, appsIn, 0.01 * appsIn);
  EXPECT_NEAR(storedOut, appsOut, 0.01 * appsOut);
}

// Over a day or more of the past, the link's bytes are its apps' and the system's own beside them: never
// fewer than the apps', in either direction, though a scan's rows are dated at its end.
TEST_F(SeedHistoryTest, TheLinkCarriesEveryAppsBytes) {
  ASSERT_NO_FATAL_FAILURE(seed(3));
  struct Stretch {
    const char* name;
    double from, to;
  };
  const Stretch stretches[] = {{"the last day", 86400, 0}, {"the whole past", 3 * 86400, 0}};
  for (const auto& s : stretches) {
    SCOPED_TRACE(s.name);
    std::optional<NetworkDelta> link;
    std::optional<std::vector<AppNetwork>> apps;
    store.networkTotals(end - s.from, end - s.to, [&](NetworkDelta d) { link = d; });
    store.networkApps(end - s.from, end - s.to, -1, [&](std::vector<AppNetwork> a) { apps = std::move(a); });
    store.waitIdle();
    loop.runPending();
    ASSERT_TRUE(link && apps);
    ASSERT_FALSE(apps->empty());
    std::int64_t in = 0, out = 0;
    for (const auto& a : *apps) {
      in += a.bytesIn;
      out += a.bytesOut;
    }
    EXPECT_GT(link->wifiIn, in);
    EXPECT_GT(link->wifiOut, out);
  }
}

// The seeded week runs hot enough to be slowed on one afternoon only, the fourth day's builds (Thursday
// for a past ending on a Tuesday afternoon): the thermals page has a stretch to shade, and the last day
// has none.
TEST_F(SeedHistoryTest, SlowedToCoolOnTheWeeksHardestAfternoonOnly) {
  ASSERT_NO_FATAL_FAILURE(seed(9));  // from the Monday a week before
  // Hour by hour over the last week.
  std::optional<std::vector<LoadPoint>> hours;
  store.load(end - 7 * 86400.0, end, 7 * 24, [&](std::vector<LoadPoint> points) { hours = std::move(points); });
  store.waitIdle();
  loop.runPending();
  ASSERT_TRUE(hours);
  std::vector<Date> slowed;
  for (const auto& point : *hours)
    if (point.throttling) slowed.push_back(point.date);
  ASSERT_FALSE(slowed.empty());
  EXPECT_LE(slowed.back() - slowed.front(), 3 * 3600.0) << "one afternoon";
  // Thursday 5 March, in the afternoon.
  EXPECT_GE(slowed.front(), Date::fromUnix(1772668800.0 + 12 * 3600.0));
  EXPECT_LE(slowed.back(), Date::fromUnix(1772668800.0 + 20 * 3600.0));
}

// The day the past ends on draws at its end what its stretch on battery drew on the whole: the time left
// made of the draw at the end and the share of the battery the day used agree.
TEST_F(SeedHistoryTest, TheLastStretchOnBatteryDrawsWhatItsEndDraws) {
  ASSERT_NO_FATAL_FAILURE(seed(3));
  const auto points = samplesSince(end - 8 * 3600.0);
  ASSERT_FALSE(points.empty());
  ASSERT_TRUE(points.back().onBattery && points.back().watts);
  auto first = points.end();
  while (first != points.begin() && std::prev(first)->onBattery) --first;
  const double hours = (points.back().date - first->date) / 3600;
  EXPECT_GE(hours, 2) << "a stretch long enough to tell a rate";
  double sum = 0;
  for (auto p = first; p != points.end(); ++p) sum += p->watts.value_or(0);
  const double average = sum / static_cast<double>(points.end() - first);
  EXPECT_NEAR(*points.back().watts, average, 0.15 * average);
  EXPECT_GT(first->fraction - points.back().fraction, 0.1);
}

// The week's days run their bursts of work side by side, never on top of each other: its highest draw
// is what its hardest day (the working day's, a third harder) can draw.
TEST_F(SeedHistoryTest, TheWeeksDrawStaysWithinItsHardestDay) {
  ASSERT_NO_FATAL_FAILURE(seed(9));
  const auto workday = SimScenario::loadFile("workday", AVRINE_SOURCE_DIR "/resources");
  ASSERT_TRUE(workday);
  double reach = 0;
  for (const auto& step : workday->load) reach = std::max(reach, step.watts);
  for (const auto& burst : workday->bursts) reach += burst.watts;
  double top = 0;
  for (const auto& p : samplesSince(end - 7 * 86400.0)) top = std::max(top, p.watts.value_or(0));
  EXPECT_GT(top, 0);
  EXPECT_LE(top, 1.3 * reach * 1.05);  // and the voltage sag of a battery near empty
}

// A past that ends on the charger: on battery until it is plugged in, then charging up to the end, or
// held at the hold once it gets there, without a step past it.
TEST_F(SeedHistoryTest, APastOnTheChargerRisesToItsEnd) {
  struct Case {
    double pluggedFor;
    std::optional<double> holdAt;
  };
  for (const Case& c : {Case{900, std::nullopt}, Case{1800, 80.0}}) {
    SCOPED_TRACE(c.pluggedFor);
    test::TempDir own;
    HistoryStore past(own / "avrine.sqlite", loop, clock);
    SeedHistoryOptions options;
    options.days = 2;
    options.resources = AVRINE_SOURCE_DIR "/resources";
    options.endsOnCharger = SeedHistoryOptions::OnCharger{c.pluggedFor, c.holdAt};
    ASSERT_TRUE(seedHistory(past, options, end).error.empty());
    std::vector<HistoryPoint> points;
    past.points(end - c.pluggedFor - 600, end + 1, 100, [&](std::vector<HistoryPoint> p) { points = std::move(p); });
    past.waitIdle();
    loop.runPending();
    ASSERT_GE(points.size(), 4u);
    EXPECT_TRUE(points.front().onBattery);
    EXPECT_FALSE(points.back().onBattery);
    const auto plugged = std::find_if(points.begin(), points.end(), [](auto& p) { return !p.onBattery; });
    ASSERT_NE(plugged, points.end());
    EXPECT_LE(points.back().date - plugged->date, c.pluggedFor + 120);
    for (auto p = plugged; p + 1 != points.end(); ++p) EXPECT_GE((p + 1)->fraction, p->fraction - 1e-6);
    if (c.holdAt) {
      EXPECT_NEAR(points.back().fraction * 100, *c.holdAt, 0.5);
      EXPECT_NEAR(points[points.size() - 2].fraction, points.back().fraction, 1e-3) << "held, not charging";
    } else {
      EXPECT_GT(points.back().fraction, plugged->fraction + 0.05);
    }
  }
}

// Seeded for the simulated battery the app runs on, the past ends where that battery goes on: the same
// charge, the same draw, on battery as the past's last sample was; also for a battery that has run for
// longer than the seeded past before.
TEST(SeedHistoryJoinTest, ThePastEndsWhereTheLiveBatteryGoesOn) {
  for (const double ranBefore : {0.0, 45 * 86400.0}) {
    SCOPED_TRACE(ranBefore);
    test::TempDir dir;
    const Date end = Date::fromUnix(1773152400.0);
    FakeClock clock(end - ranBefore);
    ManualRunLoop loop(clock);
    const std::filesystem::path resources = AVRINE_SOURCE_DIR "/resources";
    const auto workday = SimScenario::loadFile("workday", resources);
    ASSERT_TRUE(workday);
    SimBattery live(*workday, clock, SimStateFile(dir / "state.json"));
    live.advance();
    clock.setWall(end);
    live.advance();  // the live battery has run for `ranBefore` and stands where that left it

    HistoryStore store(dir / "avrine.sqlite", loop, clock);
    SeedHistoryOptions options;
    options.days = 3;
    options.resources = resources;
    options.stateFile = dir / "state.json";
    options.live = *workday;
    ASSERT_TRUE(seedHistory(store, options, end).error.empty());
    std::optional<std::vector<HistoryPoint>> last;
    store.points(end - 600, end, 10, [&](std::vector<HistoryPoint> p) { last = std::move(p); });
    store.waitIdle();
    loop.runPending();
    ASSERT_TRUE(last && !last->empty());

    clock.advance(60);
    const auto both = live.read();
    const Reading now = Reading::fromRegistry(both.registry, both.powerSource, clock.now(), false);
    EXPECT_NEAR(*now.fraction(), last->back().fraction, 0.01);
    EXPECT_FALSE(now.external);
    EXPECT_TRUE(last->back().onBattery);
    ASSERT_TRUE(last->back().watts);
    EXPECT_NEAR(live.state().loadWatts, *last->back().watts, 0.1 * *last->back().watts);
  }
}

}  // namespace
}  // namespace avrine::test_seed_history
