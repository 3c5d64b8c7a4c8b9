/*
 * Feeds LinuxSystemMetrics small copies of /proc and /sys in temporary folders and checks CPU
 * ticks, load averages, thermal state and low power mode. The thermal state, 0 to 3, is the higher
 * of two sources: the highest trip point reached in a thermal zone, and throttle counters that
 * rose within the last minute. The counters need a first call as a baseline, so their tests keep
 * one metrics object across calls and move a FakeClock.
 */
#include "platform/system/linux_system_metrics.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace avrine::test_linux_system_metrics {
namespace {

// Options that keep the answers off the running machine: both roots point into the test's folder,
// and the power profile daemon is left out so that the profile comes from files. The clock is
// passed as a plain pointer and must outlive the metrics object, so tests declare it first.
LinuxSystemMetrics::Options offline(const std::filesystem::path& root, const Clock* clock = nullptr) {
  LinuxSystemMetrics::Options o;
  o.procRoot = root / "proc";
  o.sysRoot = root / "sys";
  o.powerProfilesDaemon = false;
  o.clock = clock;
  return o;
}

TEST(LinuxSystemMetricsTest, TicksFromTheCpuLineOfProcStat) {
  const auto a = LinuxSystemMetrics::parseStat(test::readFile(test::fixture("proc/stat-a")));
  // user | system + irq + softirq + steal | idle + iowait | nice
  EXPECT_EQ(a, (CPUTicks{10566, 3790 + 10 + 140 + 30, 414493 + 375, 20}));

  // The file's order is user, nice, system, idle, while CPUTicks puts nice last, so 1 2 3 4
  // becomes {1, 3, 4, 2}. With fewer than four numbers there is no result at all, not a partial
  // one.
  EXPECT_EQ(LinuxSystemMetrics::parseStat("cpu  1 2 3 4\n"), (CPUTicks{1, 3, 4, 2}));  // an old kernel's four
  EXPECT_EQ(LinuxSystemMetrics::parseStat("cpu  1 2 3\n"), std::nullopt);
  EXPECT_EQ(LinuxSystemMetrics::parseStat("cpu0 1 2 3 4 5\nintr 1\n"), std::nullopt);
  EXPECT_EQ(LinuxSystemMetrics::parseStat(""), std::nullopt);
}

TEST(LinuxSystemMetricsTest, TicksAreReadUnderTheConfiguredRoot) {
  test::TempDir root;
  // Built before proc/stat exists: the file is opened at each call, so a missing one gives no
  // value now and the same object finds it later.
  LinuxSystemMetrics metrics(offline(root.path()));
  EXPECT_EQ(metrics.cpuTicks(), std::nullopt);
  test::writeFile(root / "proc/stat", test::readFile(test::fixture("proc/stat-b")));
  EXPECT_EQ(metrics.cpuTicks(), (CPUTicks{10866, 3890 + 10 + 150 + 30, 415093 + 385, 20}));
}

TEST(LinuxSystemMetricsTest, LoadAveragesNeedAllThreeValues) {
  test::TempDir root;
  auto o = offline(root.path());
  // The stub fills all three values whatever it returns, so the result turns on the returned count
  // alone. getloadavg may return fewer samples than asked for, or -1.
  int answered = 3;
  o.loadavg = [&](double* v, int n) {
    EXPECT_EQ(n, 3);
    v[0] = 1.25, v[1] = 0.75, v[2] = 0.5;
    return answered;
  };
  LinuxSystemMetrics metrics(o);
  EXPECT_EQ(metrics.loadAverages(), (std::array<double, 3>{1.25, 0.75, 0.5}));
  answered = 1;
  EXPECT_EQ(metrics.loadAverages(), std::nullopt);
  answered = -1;
  EXPECT_EQ(metrics.loadAverages(), std::nullopt);

  // This machine's own figures come from getloadavg.
  const auto real = LinuxSystemMetrics().loadAverages();
  ASSERT_TRUE(real);
  EXPECT_GE((*real)[0], 0.0);
}

// Writes a thermal zone at `milli` thousandths of a degree with trip points (type, thousandths).
void writeZone(const std::filesystem::path& root, int n, const std::string& milli,
               const std::vector<std::pair<std::string, long>>& trips) {
  const auto zone = root / "sys/class/thermal" / ("thermal_zone" + std::to_string(n));
  test::writeFile(zone / "temp", milli + "\n");
  for (std::size_t i = 0; i < trips.size(); ++i) {
    test::writeFile(zone / ("trip_point_" + std::to_string(i) + "_type"), trips[i].first + "\n");
    test::writeFile(zone / ("trip_point_" + std::to_string(i) + "_temp"), std::to_string(trips[i].second) + "\n");
  }
}

TEST(LinuxSystemMetricsTest, ThermalZonesGiveTheStateOfTheHighestTripReached) {
  const std::vector<std::pair<std::string, long>> laptop = {
      {"active", 50000}, {"passive", 90000}, {"hot", 100000}, {"critical", 105000}};
  struct Row {
    const char* zoneTemp;
    int state;
  };
  // A trip counts as reached at its exact temperature: 50000 gives 1. At 92000 both active (50000)
  // and passive (90000) are reached and the higher state, 2, wins; hot and critical both give 3.
  for (const Row& row : {Row{"45000", 0}, Row{"50000", 1}, Row{"92000", 2}, Row{"101000", 3}, Row{"110000", 3},
                         Row{"garbage", 0}, Row{"-5000", 0}}) {
    test::TempDir root;
    writeZone(root.path(), 0, row.zoneTemp, laptop);
    EXPECT_EQ(LinuxSystemMetrics(offline(root.path())).thermalState(), row.state) << row.zoneTemp;
  }

  test::TempDir root;
  // If 0 were taken as a real trip, 60000 would be above the critical point and the state would be
  // 3.
  writeZone(root.path(), 0, "60000", {{"critical", 0}, {"passive", 95000}});  // a disabled trip reads 0
  EXPECT_EQ(LinuxSystemMetrics(offline(root.path())).thermalState(), 0);
  writeZone(root.path(), 7, "96000", {{"passive", 95000}});  // the hottest zone counts
  EXPECT_EQ(LinuxSystemMetrics(offline(root.path())).thermalState(), 2);
}

// A system with neither a thermal zone to compare with a trip point nor a throttle counter reads 0 without
// knowing it, and says so.
TEST(LinuxSystemMetricsTest, TheThermalStateIsKnownOnlyWithSomethingToGoBy) {
  struct Case {
    const char* name;
    const char* zoneTemp;  // none: no zone
    std::vector<std::pair<std::string, long>> trips;
    bool throttleCounter;
    bool known;
  };
  const Case cases[] = {
      {"nothing at all", nullptr, {}, false, false},
      {"a zone without trip points", "45000", {}, false, false},
      {"a zone whose trip point is disabled", "45000", {{"passive", 0}}, false, false},
      {"a zone that reads no temperature", "garbage", {{"passive", 95000}}, false, false},
      {"a zone with a trip point", "45000", {{"passive", 95000}}, false, true},
      {"a CPU's throttle counter", nullptr, {}, true, true},
  };
  for (const auto& c : cases) {
    test::TempDir root;
    if (c.zoneTemp) writeZone(root.path(), 0, c.zoneTemp, c.trips);
    if (c.throttleCounter)
      test::writeFile(root / "sys/devices/system/cpu/cpu0/thermal_throttle/core_throttle_count", "4\n");
    LinuxSystemMetrics metrics(offline(root.path()));
    // The state is 0 in each case, so only the second answer tells a cool machine from one with
    // nothing to measure.
    EXPECT_EQ(metrics.thermalState(), 0) << c.name;
    EXPECT_EQ(metrics.thermalStateKnown(), c.known) << c.name;
  }
}

TEST(LinuxSystemMetricsTest, RisingThrottleCountersMeanSeriousForAMinute) {
  test::TempDir root;
  FakeClock clock;
  const auto counter = [&](int cpu, const char* name, int n) {
    test::writeFile(root / "sys/devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "thermal_throttle" / name,
                    std::to_string(n) + "\n");
  };
  counter(0, "core_throttle_count", 4);
  counter(0, "package_throttle_count", 9);
  counter(1, "core_throttle_count", 2);
  LinuxSystemMetrics metrics(offline(root.path(), &clock));

  EXPECT_EQ(metrics.thermalState(), 0);  // counts from before we looked say nothing about now
  clock.advance(30);
  EXPECT_EQ(metrics.thermalState(), 0);
  // One counter on one CPU going from 2 to 3 is enough. The minute runs from here: 59 seconds
  // later the state still holds, at 61 it is over.
  counter(1, "core_throttle_count", 3);
  EXPECT_EQ(metrics.thermalState(), 2);
  clock.advance(59);
  EXPECT_EQ(metrics.thermalState(), 2);
  clock.advance(2);
  EXPECT_EQ(metrics.thermalState(), 0);

  writeZone(root.path(), 0, "106000", {{"critical", 105000}});
  counter(0, "package_throttle_count", 10);
  EXPECT_EQ(metrics.thermalState(), 3);  // the higher of the two
}

// The counters are found again whenever the set of online CPUs changes: a CPU brought online later counts,
// from the count it came with.
TEST(LinuxSystemMetricsTest, ThrottleCountersOfACpuBroughtOnline) {
  test::TempDir root;
  FakeClock clock;
  const auto cpus = root / "sys/devices/system/cpu";
  const auto counter = [&](int cpu, int n) {
    test::writeFile(cpus / ("cpu" + std::to_string(cpu)) / "thermal_throttle/core_throttle_count",
                    std::to_string(n) + "\n");
  };
  test::writeFile(cpus / "online", "0\n");
  counter(0, 4);
  test::writeFile(cpus / "cpu1/online", "0\n");  // present, offline: no counters
  LinuxSystemMetrics metrics(offline(root.path(), &clock));
  EXPECT_EQ(metrics.thermalState(), 0);
  counter(0, 5);
  EXPECT_EQ(metrics.thermalState(), 2);
  clock.advance(61);
  EXPECT_EQ(metrics.thermalState(), 0);

  // Going from "0" to "0-1" makes the next call look for counters again. That call takes cpu1's 2
  // as its baseline, and the later step to 3 is a rise.
  test::writeFile(cpus / "online", "0-1\n");
  counter(1, 2);
  EXPECT_EQ(metrics.thermalState(), 0);  // the counts it comes online with are not a rise
  clock.advance(61);
  EXPECT_EQ(metrics.thermalState(), 0);
  counter(1, 3);
  EXPECT_EQ(metrics.thermalState(), 2);
}

// "low-power" is the saving profile with or without a list of choices. "quiet" takes its place
// only when the list offers it and has no "low-power"; without a list that cannot be known, so
// "quiet" reads as false. A missing profile file reads as false too.
TEST(LinuxSystemMetricsTest, LowPowerModeIsTheProfileTheHelperSwitchesTo) {
  struct Row {
    const char* profile;  // null: no such file
    const char* choices;  // null: no list of choices
    bool lowPower;
  };
  for (const Row& row : {
           Row{"low-power\n", "low-power balanced performance\n", true},
           Row{"low-power\n", nullptr, true},
           Row{"balanced\n", "low-power balanced performance\n", false},
           // Firmware without "low-power" saves power with "quiet", and the helper switches to it.
           Row{"quiet\n", "quiet balanced performance\n", true},
           Row{"quiet\n", "quiet low-power balanced performance\n", false},
           Row{"quiet", nullptr, false},
           Row{"balanced\n", "quiet balanced performance\n", false},
           Row{nullptr, "quiet balanced\n", false},
       }) {
    test::TempDir root;
    if (row.profile) test::writeFile(root / "sys/firmware/acpi/platform_profile", row.profile);
    if (row.choices) test::writeFile(root / "sys/firmware/acpi/platform_profile_choices", row.choices);
    EXPECT_EQ(LinuxSystemMetrics(offline(root.path())).lowPowerMode(), row.lowPower)
        << (row.profile ? row.profile : "none") << " of " << (row.choices ? row.choices : "no choices");
  }
}

}  // namespace
}  // namespace avrine::test_linux_system_metrics
