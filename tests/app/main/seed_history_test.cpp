#include "app/main/seed_history.h"

#include <gtest/gtest.h>

#include "app/history/history_store.h"
#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine::test_seed_history {
namespace {

// The apps' energy is a share of what the battery gave while on battery: over any day it stays below
// the battery's own energy, also right after a long stretch on the charger.
TEST(SeedHistoryTest, AppsUseNoMoreThanTheBatteryGave) {
  test::TempDir dir;
  const Date end = Date::fromUnix(1773152400.0);  // Tue 10 Mar 2026, 15:20 in Berlin
  FakeClock clock(end);
  ManualRunLoop loop(clock);
  HistoryStore store(dir / "avrine.sqlite", loop, clock);
  SeedHistoryOptions options;
  options.days = 3;
  options.resources = AVRINE_SOURCE_DIR "/resources";
  const auto seeded = seedHistory(store, options, end);
  ASSERT_TRUE(seeded.error.empty()) << seeded.error;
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

}  // namespace
}  // namespace avrine::test_seed_history
