/*
 * Checks how SystemLoadService turns successive CPU tick counters into a busy share and joins it
 * with load averages, thermal state, power mode and sensor values in one sample. The share needs
 * two readings, so a first call yields nothing and each test has to take a baseline before it
 * expects a number. Simulated metrics and a simulated controller supply the values, except where
 * snapshots in a temporary directory stand in for the proc tree. The last tests cover the
 * diagnosis built on the service and the choice between real and simulated backends.
 */
#include "app/sensors/system_load_service.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/sensors/sensor_diagnosis.h"
#include "platform/smc/sim_smc.h"
#include "platform/system/linux_system_metrics.h"
#include "platform/system/sim_system_metrics.h"
#include "tests/support/test_support.h"

namespace avrine::test_system_load_service {
namespace {

// A thermal service whose discovery has run on the test's thread.
std::shared_ptr<ThermalService> thermalsOver(std::shared_ptr<SMCTransport> smc) {
  // Running the task inside the call means the sensor keys are known when the constructor returns,
  // so a test needs no waiting. Keys must therefore be set on the controller before this is
  // called.
  return std::make_shared<ThermalService>(std::move(smc), [](std::function<void()> task) { task(); });
}

// A controller that does not open leaves every thermal value absent, so these tests depend on the
// system metrics alone.
std::shared_ptr<ThermalService> noThermals() {
  auto sim = std::make_shared<SimSMC>();
  sim->failOpen(kSmcNotFound);
  return thermalsOver(sim);
}

TEST(SystemLoadServiceTest, CpuBusyFromTwoProcStatSnapshots) {
  test::TempDir root;
  LinuxSystemMetrics::Options o;
  o.procRoot = root.path();
  o.sysRoot = root / "sys";
  o.powerProfilesDaemon = false;
  SystemLoadService service(std::make_shared<LinuxSystemMetrics>(o), noThermals());

  test::writeFile(root / "stat", test::readFile(test::fixture("proc/stat-a")));
  EXPECT_EQ(service.cpuBusy(), std::nullopt);  // the baseline
  // The same file is overwritten between the calls, as the kernel's counters would move on.
  test::writeFile(root / "stat", test::readFile(test::fixture("proc/stat-b")));
  const auto busy = service.cpuBusy();
  ASSERT_TRUE(busy);
  // Between the two snapshots 1020 ticks passed, 410 of them busy, which is about 0.4.
  EXPECT_DOUBLE_EQ(*busy, 410.0 / 1020.0);
}

TEST(SystemLoadServiceTest, BaselineRules) {
  using T = CPUTicks;  // user, system, idle, nice
  struct Row {
    const char* name;
    // One entry is handed out per read; an empty one stands for a read that fails.
    std::deque<std::optional<CPUTicks>> ticks;
    std::vector<std::optional<double>> results;
  };
  // In the second row user, system and nice grow by 30, 10 and 10 and idle by 50, so 50 of 100
  // ticks are busy. In the third the total stays at 1000, so there is nothing to divide by; the
  // last call gives 0.0 against the moved baseline, where the old one would give 1.0. In the last
  // row 150 busy of 100 total is cut to 1, and -10 of 10 is raised to 0.
  const Row rows[] = {
      {"the first call only sets the baseline", {T{100, 100, 800, 0}}, {std::nullopt}},
      {"busy over total since the previous call", {T{100, 100, 800, 0}, T{130, 110, 850, 10}}, {std::nullopt, 0.5}},
      {"no ticks passed: absent, but the baseline moves",
       {T{100, 100, 800, 0}, T{200, 100, 700, 0}, T{200, 100, 800, 0}},
       {std::nullopt, std::nullopt, 0.0}},
      {"a failed read keeps the old baseline",
       {T{100, 100, 800, 0}, std::nullopt, T{150, 100, 850, 0}},
       {std::nullopt, std::nullopt, 0.5}},
      {"a failed first read leaves no baseline", {std::nullopt, T{1, 1, 1, 1}}, {std::nullopt, std::nullopt}},
      {"limited to 0...1",
       {T{100, 100, 800, 0}, T{250, 100, 750, 0}, T{250, 100, 850, 0}, T{240, 100, 870, 0}},
       {std::nullopt, 1.0, 0.0, 0.0}},
  };
  for (const auto& row : rows) {
    auto sim = std::make_shared<SimSystemMetrics>();
    sim->scriptTicks(row.ticks);
    // Each row gets its own service, since the baseline lives in it.
    SystemLoadService service(sim, noThermals());
    for (std::size_t i = 0; i < row.results.size(); ++i)
      EXPECT_EQ(service.cpuBusy(), row.results[i]) << row.name << ", call " << i;
  }
}

TEST(SystemLoadServiceTest, SampleGathersEveryPart) {
  auto system = std::make_shared<SimSystemMetrics>();
  system->scriptTicks({CPUTicks{100, 100, 800, 0}, CPUTicks{125, 100, 875, 0}});
  system->setLoadAverages(std::array<double, 3>{1.25, 1.0, 0.75});
  system->setThermalState(2);
  system->setLowPowerMode(true);
  auto smc = std::make_shared<SimSMC>(SimSMC::Table::empty);
  smc->setFloat("Tp00", 64.0f);
  smc->setFloat("Tg00", 51.0f);
  smc->setFloat("TH00", 40.0f);
  smc->setFloat("F0Ac", 2400.0f);
  smc->setFloat("F0Mx", 6000.0f);
  SystemLoadService service(system, thermalsOver(smc));
  // Takes the baseline, so that sample() can use the second reading: 25 busy of 100 ticks is 0.25.
  service.cpuBusy();

  EXPECT_FALSE(service.thermalStateKnown()) << "nothing sampled yet";
  // The load is the first of the three averages, and the drive's temperature comes last, after the
  // fan speed and its maximum.
  EXPECT_EQ(service.sample(), (SystemLoad{0.25, 1.25, 2, true, 64.0, 51.0, 2400.0, 6000.0, 40.0}));
  EXPECT_TRUE(service.thermalStateKnown());

  system->setLoadAverages(std::nullopt);
  // The keys were discovered before this, so the sensors are still asked, and each failed call
  // leaves its value absent.
  smc->failCalls(kSmcNotPrivileged);
  system->setThermalState(0);
  system->setLowPowerMode(false);
  system->setThermalStateKnown(false);
  EXPECT_EQ(service.sample(), SystemLoad{});  // the ticks did not move either
  EXPECT_FALSE(service.thermalStateKnown()) << "a system that tells nothing of its heat";
}

TEST(SensorDiagnosisTest, LoadAndDiscoveredKeys) {
  auto system = std::make_shared<SimSystemMetrics>();
  system->scriptTicks({CPUTicks{100, 100, 800, 0}, CPUTicks{150, 100, 850, 0}});
  auto smc = std::make_shared<SimSMC>(SimSMC::Table::empty);
  smc->setFloat("Tp00", 60.0f);
  smc->setFloat("TB0T", 30.0f);
  smc->setFloat("TH00", 35.0f);
  smc->setFloat("F0Ac", 1500.0f);
  SystemLoadService service(system, thermalsOver(smc));

  // Nothing took a baseline beforehand, yet the load below shows 0.5, so the diagnosis reads the
  // ticks twice itself. The pause is set to zero to keep the test quick.
  const auto j = diagnoseSensors(service, smc.get(), std::chrono::milliseconds(0));
  // A kind without sensors is still listed, with an empty array. "TB0T" is present on the
  // controller but belongs to none of the four kinds.
  EXPECT_EQ(j["sensors"], (nlohmann::json{{"cpu", nlohmann::json::array({"simulated cpu 1"})},
                                          {"gpu", nlohmann::json::array()},
                                          {"drive", nlohmann::json::array({"simulated drive 1"})},
                                          {"fan", nlohmann::json::array({"simulated fan 1"})}}));
  EXPECT_EQ(j["load"].get<SystemLoad>(),
            (SystemLoad{0.5, 0.5, 0, false, 60.0, std::nullopt, 1500.0, std::nullopt, 35.0}));
}

TEST(SensorDiagnosisTest, BackendsFollowWhatTheMachineHas) {
  test::TempDir dir;
  const auto state = dir / "state.json";
  // A real battery without a hardware-monitoring tree has no sensors: its controller does not open.
  auto none = makeSensorBackends({false, dir / "no-sys", state});
  EXPECT_FALSE(none.simulatedSMC);
  EXPECT_EQ(none.smc->open(), kSmcNotFound);
  EXPECT_NE(dynamic_cast<LinuxSystemMetrics*>(none.system.get()), nullptr);
  // The simulated machine (here for lack of a battery) simulates them where the machine has none.
  auto fallback = makeSensorBackends({false, dir / "no-sys", state, true});
  EXPECT_TRUE(fallback.simulatedSMC);
  EXPECT_NE(dynamic_cast<LinuxSystemMetrics*>(fallback.system.get()), nullptr);
  // The last argument permits simulation but does not force it: with a hardware tree present the
  // real sensors are used.
  EXPECT_FALSE(makeSensorBackends({false, test::fixture("hwmon/laptop"), state, true}).simulatedSMC);

  auto hwmon = makeSensorBackends({false, test::fixture("hwmon/laptop"), state});
  EXPECT_FALSE(hwmon.simulatedSMC);

  // The first argument does force it, even though the same hardware tree is there.
  auto simulated = makeSensorBackends({true, test::fixture("hwmon/laptop"), state});
  EXPECT_TRUE(simulated.simulatedSMC);
  EXPECT_NE(dynamic_cast<SimSystemMetrics*>(simulated.system.get()), nullptr);
  // The simulated controller keeps its writable keys in the given state file.
  auto* sim = dynamic_cast<SimSMC*>(simulated.smc.get());
  // Stops the test before the pointer is used if the controller is of another type.
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->stateFile()->path(), state);
}

}  // namespace
}  // namespace avrine::test_system_load_service
