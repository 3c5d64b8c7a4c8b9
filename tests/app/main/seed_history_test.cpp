#include "app/main/seed_history.h"

#include <gtest/gtest.h>

#include "app/history/history_store.h"
#include "shared/core/manual_run_loop.h"
#include "shared/records/reading.h"
#include "tests/support/test_support.h"
#include "avrine_source_dir.h"

namespace avrine::test_seed_history {
namespace {

// A store seeded with `days` of the simulated week, ending on a Tuesday afternoon.
class SeedHistoryTest : public ::testing::Test {
 protected:
  void seed(int days) {
    SeedHistoryOptions options;
    options.days = days;
    options.resources = AVRINE_SOURCE_DIR "/resources";
    const auto seeded = seedHistory(store, options, end);
    ASSERT_TRUE(seeded.error.empty()) << seeded.error;
  }

  test::TempDir dir;
  const Date end = Date::fromUnix(1773152400.0);  // Tue 10 Mar 2026, 15:20 in Berlin
  FakeClock clock{end};
  ManualRunLoop loop{clock};
  HistoryStore store{dir / "avrine.sqlite", loop, clock};
};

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
