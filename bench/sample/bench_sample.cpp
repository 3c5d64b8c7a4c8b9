// One sample as the app takes it, on a copy of a real sysfs tree (tests/fixtures/sysfs/charge_based) with
// the uevent lists the kernel keeps beside the attribute files: the battery read, the system load from
// /proc and /sys, one estimator step, the history write (waited for, so that the store's thread counts)
// and the observers, held against the bare sample (bench/support/bare_sample.h) in CPU over all threads
// and on the wall clock.
//
// The battery read on its own, as a sample takes it, on the tree with and without uevent lists, and as
// it was (a look at the tree for each of the two dictionaries). Its floor: listing the supplies and
// reading each one's uevent file, nothing else; on the tree without them, reading each attribute's own file
// once.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/battery_monitor.h"
#include "bench/support/bare_sample.h"
#include "bench/support/floors.h"
#include "bench/support/sysfs_tree.h"
#include "platform/defaults/memory_defaults.h"
#include "platform/power/linux_power_source.h"
#include "platform/process/process_table.h"
#include "platform/smc/linux_hwmon_smc.h"
#include "platform/system/linux_system_metrics.h"
#include "shared/core/logger.h"
#include "shared/core/manual_run_loop.h"
#include "shared/records/reading.h"

namespace avrine {
namespace {

namespace fs = std::filesystem;

struct Quiet : LogSink {
  void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};
const bool quiet = (Logger::setSink(std::make_shared<Quiet>()), true);

// A copy of a fixture tree in a folder of its own.
class TreeCopy : public bench::SysfsTreeCopy {
 public:
  TreeCopy(const char* tree, bool uevent) : SysfsTreeCopy(AVRINE_FIXTURES, tree, uevent) {}
};

const Date kNow = Date::fromUnix(1773152400.0);

void BM_BatteryRead(benchmark::State& state) {
  const TreeCopy tree("charge_based", state.range(0) != 0);
  LinuxPowerSource source(tree.path());
  for (auto _ : state) {
    const auto read = source.read();
    benchmark::DoNotOptimize(Reading::fromRegistry(read.registry, read.powerSource, kNow, false));
  }
}
BENCHMARK(BM_BatteryRead)->ArgName("uevent")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// As it was: each dictionary a look at the tree of its own, a file per attribute.
void BM_BatteryReadPrevious(benchmark::State& state) {
  const TreeCopy tree("charge_based", false);
  LinuxPowerSource source(tree.path());
  for (auto _ : state)
    benchmark::DoNotOptimize(Reading::fromRegistry(source.readRegistry(), source.readPowerSource(), kNow, false));
}
BENCHMARK(BM_BatteryReadPrevious)->Unit(benchmark::kMicrosecond);

// The floor: list the supplies, read each one's uevent file.
void BM_UeventReadsOnly(benchmark::State& state) {
  const TreeCopy tree("charge_based", true);
  char buffer[4096];
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& supply : fs::directory_iterator(tree.path() / "class/power_supply"))
      total += bench::readBare((supply.path() / "uevent").c_str(), buffer, sizeof buffer);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_UeventReadsOnly)->Unit(benchmark::kMicrosecond);

// The floor on a tree without uevent lists: list the supplies and, for each, look for its uevent file (a
// reader cannot know that a tree has none before it looks), then read each attribute a reading takes from
// its own file once: every supply's scope and type; a charger's online flag and voltage, with its current
// where there is a voltage and its most current where there is none; a battery's presence, status,
// voltage, charge (a gauge that counts charge, as this tree's does), current, cycles, temperature,
// capacity, times and health. A file that is not there is looked for all the same, as the reader must.
void BM_AttributeReadsOnly(benchmark::State& state) {
  const TreeCopy tree("charge_based", false);
  static constexpr const char* kBattery[] = {
      "present",          "status",      "voltage_now", "charge_full", "charge_now", "charge_full_design",
      "current_now",      "current_avg", "cycle_count", "temp",        "capacity",   "time_to_empty_now",
      "time_to_full_now", "health"};
  char buffer[4096];
  // The bytes of the file, 0 when it is not there.
  const auto read = [&](const fs::path& file) { return bench::readBare(file.c_str(), buffer, sizeof buffer); };
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& supply : fs::directory_iterator(tree.path() / "class/power_supply")) {
      const fs::path& dir = supply.path();
      total += read(dir / "uevent") + read(dir / "scope");
      const std::size_t type = read(dir / "type");
      if (type >= 7 && std::string_view(buffer, 7) == "Battery") {
        for (const char* name : kBattery) total += read(dir / name);
      } else {
        total += read(dir / "online");
        if (const std::size_t volts = read(dir / "voltage_now")) {
          const std::size_t amps = read(dir / "current_now");
          total += volts + amps + (amps ? 0 : read(dir / "current_max"));
        }
      }
      total += type;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_AttributeReadsOnly)->Unit(benchmark::kMicrosecond);

void BM_MonitorSample(benchmark::State& state) {
  const TreeCopy tree("charge_based", true);
  const fs::path folder = tree.path().string() + "-history";
  FakeClock clock(kNow);
  ManualRunLoop loop(clock);
  MemoryDefaults defaults;
  auto history = std::make_unique<HistoryStore>(folder / "avrine.sqlite", loop, clock);
  BatteryMonitor::Services s;
  s.battery = std::make_unique<BatteryService>(std::make_unique<LinuxPowerSource>(tree.path()), loop);
  s.system = std::make_unique<SystemLoadService>(
      std::make_shared<LinuxSystemMetrics>(),
      std::make_shared<ThermalService>(std::make_shared<LinuxHwmonSMC>(), [](auto f) { f(); }));
  s.topApps = std::make_unique<TopAppsService>(loop, makeLinuxProcessTable());
  s.history = history.get();
  s.defaults = &defaults;
  s.mainLoop = &loop;
  s.clock = &clock;
  s.fitBackground = [](std::function<void()> f) { f(); };
  auto monitor = std::make_unique<BatteryMonitor>(std::move(s));
  monitor->start();
  history->waitIdle();
  loop.runPending();

  for (auto _ : state) {
    clock.advance(60);
    monitor->sample();
    history->waitIdle();
    monitor->topApps().waitIdle();
    loop.runPending();
  }
  monitor.reset();
  history.reset();
  fs::remove_all(folder);
}
BENCHMARK(BM_MonitorSample)->Unit(benchmark::kMicrosecond)->Iterations(500)->UseRealTime()->MeasureProcessCPUTime();

// The floor of a sample: the battery's uevent file of the same tree, /proc/stat, /proc/loadavg and
// /proc/net/dev read bare, and one sample row committed.
void BM_BareSample(benchmark::State& state) {
  const TreeCopy tree("charge_based", true);
  const fs::path folder = tree.path().string() + "-bare";
  {
    bench::BareSample bare(folder, tree.path() / "class/power_supply/BAT0/uevent");
    long long n = 0;
    for (auto _ : state) bare.take(n++);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_BareSample)->Unit(benchmark::kMicrosecond)->Iterations(500)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  using avrine::bench::Measure;
  // The battery reads run on the calling thread alone, as their floor does: held against it on the wall clock.
  return avrine::bench::runWithFloors(argc, argv,
                                      {{"BM_BatteryRead/uevent:1", "BM_UeventReadsOnly", Measure::wall},
                                       {"BM_BatteryRead/uevent:0", "BM_AttributeReadsOnly", Measure::wall},
                                       {"BM_BatteryReadPrevious", "BM_AttributeReadsOnly", Measure::wall},
                                       {"BM_MonitorSample/iterations:500/process_time/real_time",
                                        "BM_BareSample/iterations:500/process_time/real_time", Measure::cpu},
                                       {"BM_MonitorSample/iterations:500/process_time/real_time",
                                        "BM_BareSample/iterations:500/process_time/real_time", Measure::wall}});
}
