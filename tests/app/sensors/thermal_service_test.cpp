/*
 * Checks how ThermalService finds its sensors on a controller and what it reads from them.
 * Discovery runs once in the background: it asks "#KEY" for the number of keys, walks the indexes,
 * sorts the keys into CPU, GPU, drive and fan lists and thins the long ones. Later reads go over
 * those lists and give the hottest valid temperature of each kind and the fastest fan. Most tests
 * put the discovery on a queue that they run by hand, so they can look at the service before and
 * after it; the last one uses the service's own thread.
 */
#include "app/sensors/thermal_service.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <set>

#include "platform/log/log_sinks.h"
#include "platform/smc/linux_hwmon_smc.h"
#include "platform/smc/sim_smc.h"
#include "shared/smc/smc_block.h"
#include "shared/smc/smc_values.h"
#include "tests/support/test_support.h"

namespace avrine::test_thermal_service {
namespace {

// The background queue under the test's control: the discovery runs when the test says so.
struct ManualQueue {
  std::deque<std::function<void()>> tasks;
  ThermalService::Background background() {
    // The function handed out keeps a pointer to this queue, so the queue must outlive its use by
    // the service.
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void runAll() {
    while (!tasks.empty()) {
      // The task is taken off the queue before it runs, so it may add further tasks without
      // disturbing the loop, which goes on until none are left.
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
};

// Wraps the simulated controller: answers "#KEY" with a chosen value and records the indexes asked for.
class KeyCountOverride : public SMCTransport {
 public:
  KeyCountOverride(std::shared_ptr<SimSMC> sim, std::vector<std::uint8_t> keyCount)
      : sim_(std::move(sim)), keyCount_(std::move(keyCount)) {}
  std::int32_t open() override { return sim_->open(); }
  void close() override { sim_->close(); }
  std::int32_t call(std::uint32_t selector, const SMCCallBlock& in, SMCCallBlock& out) override {
    const SMCBlockReader r(in);
    // Command 8 is the request that names a key by its index, so this list shows how far a walk
    // went and in what order.
    if (r.command() == 8) indexes.push_back(r.index());
    if (r.key() == *smcKeyCode("#KEY")) {
      // The answer starts as a copy of the request, then gets its size, type and bytes. The size
      // follows the chosen value, so a test can answer with a count that is not 4 bytes long
      // although its type says "ui32".
      out = in;
      SMCBlockView v(out);
      v.setDataSize(static_cast<std::uint32_t>(keyCount_.size()));
      v.setDataType(*smcKeyCode("ui32"));
      v.setBytes(keyCount_);
      return kSmcSuccess;
    }
    return sim_->call(selector, in, out);
  }
  std::vector<std::uint32_t> indexes;

 private:
  std::shared_ptr<SimSMC> sim_;
  std::vector<std::uint8_t> keyCount_;
};

class ThermalServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is global, so the earlier one is kept here and put back in TearDown.
    previousSink_ = Logger::sink();
    Logger::setSink(log_);
  }
  void TearDown() override { Logger::setSink(previousSink_); }

  // Runs the queued discovery before returning, so the key lists are settled. Keys and failures
  // that should affect discovery must be set on the transport beforehand.
  std::unique_ptr<ThermalService> discovered(std::shared_ptr<SMCTransport> transport) {
    auto service = std::make_unique<ThermalService>(std::move(transport), queue_.background());
    queue_.runAll();
    return service;
  }

  ManualQueue queue_;
  std::shared_ptr<CapturingLogSink> log_ = std::make_shared<CapturingLogSink>();
  std::shared_ptr<LogSink> previousSink_;
};

TEST(EvenlySpacedTest, KeepsItemsAtEvenPositions) {
  std::vector<int> forty(40), ten(10);
  for (int i = 0; i < 40; ++i) forty[i] = i;
  for (int i = 0; i < 10; ++i) ten[i] = i;
  // Item i comes from position i * size / limit, cut to a whole number. For 40 items and a limit
  // of 16 the step is 2.5, giving 0, 2, 5, 7; for 10 and 8 it is 1.25, which skips 4 and 9. A
  // limit at or above the size keeps the list as it is.
  EXPECT_EQ(ThermalService::evenlySpaced(forty, 16),
            (std::vector<int>{0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 30, 32, 35, 37}));
  EXPECT_EQ(ThermalService::evenlySpaced(ten, 8), (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8}));
  EXPECT_EQ(ThermalService::evenlySpaced(ten, 10), ten);
  EXPECT_EQ(ThermalService::evenlySpaced(ten, 12), ten);
  EXPECT_TRUE(ThermalService::evenlySpaced(ten, 0).empty());
}

TEST_F(ThermalServiceTest, DiscoveryOverTheSimulatedTableSortsThinsAndLogs) {
  auto service = std::make_unique<ThermalService>(std::make_shared<SimSMC>(), queue_.background());
  EXPECT_TRUE(service->hasSMC());
  EXPECT_FALSE(service->discovered());
  EXPECT_EQ(service->read(), ThermalService::Readings{});  // nothing before the discovery has run
  queue_.runAll();
  EXPECT_TRUE(service->discovered());

  // 20 "Tp" and 4 "Te" keys thinned to 16; 10 "Tg" keys to 8; the "sp78" key "TpXS" is passed over.
  std::vector<std::string> cpu;
  // Thinning 24 keys to 16 is a step of 1.5: positions 0, 1, 3, 4 and so on up to 21 and 22. The
  // first 20 positions are "Tp" keys, so the last two picks fall on the second and third "Te"
  // keys. The numbers in the names are hexadecimal, so 10 becomes "Tp0a".
  for (int i : {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 18, 19}) {
    char key[5];
    std::snprintf(key, sizeof key, "Tp%02x", i);
    cpu.push_back(key);
  }
  cpu.insert(cpu.end(), {"Te01", "Te02"});
  EXPECT_EQ(service->cpuKeys(), cpu);
  EXPECT_EQ(service->gpuKeys(),
            (std::vector<std::string>{"Tg00", "Tg01", "Tg02", "Tg03", "Tg05", "Tg06", "Tg07", "Tg08"}));
  EXPECT_EQ(service->ssdKeys(), (std::vector<std::string>{"TH0a", "TH0b"}));
  EXPECT_EQ(service->fanKeys(), (std::vector<ThermalService::Fan>{{"F0Ac", "F0Mx"}, {"F1Ac", "F1Mx"}}));
  // The line gives the counts before thinning, 24 and 10, not the 16 and 8 keys that are kept.
  EXPECT_EQ(log_->messages(), std::vector<std::string>{"thermal sensors: 24 CPU, 10 GPU, 2 SSD, 2 fans"});
}

TEST_F(ThermalServiceTest, ReadTakesTheHottestValidSensorAndTheFastestFan) {
  auto sim = std::make_shared<SimSMC>(SimSMC::Table::empty);
  sim->setFloat("Tp00", 55.0f);
  sim->setFloat("Tp01", 67.5f);
  sim->setFloat("Tg00", 41.0f);
  sim->setFloat("TH0a", 36.0f);
  sim->setFloat("F0Ac", 1200.0f);
  sim->setFloat("F0Mx", 5000.0f);
  sim->setFloat("F1Ac", 9000.0f);  // fans are not limited to a range
  sim->setFloat("F1Mx", 6000.0f);
  auto service = discovered(sim);
  // Speed and maximum are each the highest over the fans, so here both come from the second one,
  // whose speed may exceed its own maximum.
  EXPECT_EQ(service->read(), (ThermalService::Readings{67.5, 41.0, 36.0, 9000.0, 6000.0}));
}

TEST_F(ThermalServiceTest, SensorsOutsideTenToOneHundredThirtyOrNotANumberAreIgnored) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    std::vector<float> cpu;
    std::optional<double> hottest;
  };
  // Both bounds are inclusive: 10 and 130 are valid, 9.99 and 131 are not. A bad value is passed
  // over without hiding a good one beside it, as with infinity and 50.
  const Row rows[] = {
      {{5.0f, 131.0f, nan}, std::nullopt}, {{5.0f, 42.0f, 131.0f}, 42.0}, {{10.0f, 130.0f}, 130.0},
      {{nan, 9.99f}, std::nullopt},        {{inf, 50.0f}, 50.0},
  };
  for (const auto& row : rows) {
    auto sim = std::make_shared<SimSMC>(SimSMC::Table::empty);
    // The index becomes the last character of a four-character key, so a row may hold at most ten
    // values.
    for (std::size_t i = 0; i < row.cpu.size(); ++i) sim->setFloat("Tp0" + std::to_string(i), row.cpu[i]);
    auto service = discovered(sim);
    EXPECT_EQ(service->read().cpu, row.hottest) << row.cpu.front();
  }
}

TEST_F(ThermalServiceTest, FansWhoseSpeedOrMaximumCannotBeRead) {
  auto sim = std::make_shared<SimSMC>(SimSMC::Table::empty);
  sim->setFloat("F0Ac", 2000.0f);
  sim->setFloat("F0Mx", 7000.0f);
  sim->setFloat("F1Ac", 2500.0f);
  sim->setFloat("F1Mx", 5000.0f);
  auto service = discovered(sim);

  // The second fan still gives the top speed of 2500, while the top maximum, 7000, now comes from
  // the first fan alone.
  sim->failKey("F1Mx", 0x85);  // its speed still counts
  EXPECT_EQ(service->read().fanRPM, 2500.0);
  EXPECT_EQ(service->read().fanMaxRPM, 7000.0);

  sim->failKey("F0Ac", 0x85);  // a fan whose speed fails is left out, maximum and all
  EXPECT_EQ(service->read().fanRPM, 2500.0);
  // The first fan's 7000 can still be read, but it no longer counts without a speed, and the
  // second fan's maximum is failing.
  EXPECT_EQ(service->read().fanMaxRPM, std::nullopt);

  sim->failKey("F1Ac", 0x84);
  EXPECT_EQ(service->read().fanRPM, std::nullopt);

  // A failed sensor drops from this read only.
  sim->failKey("F0Ac", std::nullopt);
  sim->failKey("F1Ac", std::nullopt);
  sim->failKey("F1Mx", std::nullopt);
  EXPECT_EQ(service->read().fanMaxRPM, 7000.0);
}

TEST_F(ThermalServiceTest, KeyCountBoundsTheWalk) {
  struct Row {
    std::vector<std::uint8_t> keyCount;
    std::size_t indexesWalked;
  };
  // The count is read with its highest byte first: 0x1770 is 6000, which the walk cuts to 5000. A
  // count of the wrong length is treated as if there were no keys.
  const Row rows[] = {
      {{0x00, 0x00, 0x00, 0x00}, 0},     // no keys
      {{0x00, 0x00, 0x17, 0x70}, 5000},  // 6000 keys: indexes 0 to 4999 only
      {{0x00, 0x05}, 0},                 // not 4 bytes
  };
  for (const auto& row : rows) {
    auto transport = std::make_shared<KeyCountOverride>(std::make_shared<SimSMC>(), row.keyCount);
    auto service = discovered(transport);
    EXPECT_EQ(transport->indexes.size(), row.indexesWalked);
    if (!transport->indexes.empty()) {
      // With 5000 requests recorded and 4999 as the last index, the walk stopped at its bound.
      EXPECT_EQ(transport->indexes.back(), 4999u);
    } else {
      EXPECT_TRUE(service->cpuKeys().empty() && service->fanKeys().empty());
    }
  }
}

TEST_F(ThermalServiceTest, AFailureAtOneIndexSkipsThatIndexOnly) {
  auto sim = std::make_shared<SimSMC>(SimSMC::Table::empty);
  sim->setFloat("Tp00", 50.0f);  // index 1 ("#KEY" is 0)
  sim->setFloat("Tp01", 51.0f);  // index 2
  sim->setFloat("Tp02", 52.0f);  // index 3
  // Two different steps fail here: index 1 never yields its key, while "Tp02" is named by its
  // index but its type and size cannot be had. Neither ends the walk.
  sim->failIndex(1, 0x85);
  sim->failKey("Tp02", 0x85);  // its key information fails
  auto service = discovered(sim);
  EXPECT_EQ(service->cpuKeys(), std::vector<std::string>{"Tp01"});
}

TEST_F(ThermalServiceTest, AFailedKeyCountEndsTheDiscoveryWithNothing) {
  auto sim = std::make_shared<SimSMC>();
  sim->failKey("#KEY", 0x85);
  auto service = discovered(sim);
  // A failed discovery still counts as done, so a caller waiting for it is not left waiting.
  EXPECT_TRUE(service->discovered());
  EXPECT_TRUE(service->cpuKeys().empty());
  EXPECT_EQ(service->read(), ThermalService::Readings{});
  sim->failKey("#KEY", std::nullopt);  // discovery is never repeated
  EXPECT_EQ(service->read(), ThermalService::Readings{});
}

TEST_F(ThermalServiceTest, WithoutAConnectionNothingIsReadNorLogged) {
  auto sim = std::make_shared<SimSMC>();
  sim->failOpen(kSmcNotFound);
  auto service = discovered(sim);
  EXPECT_FALSE(service->hasSMC());
  EXPECT_TRUE(service->discovered());
  EXPECT_EQ(service->read(), ThermalService::Readings{});
  // After the failed open the service makes no call at all on the controller.
  EXPECT_EQ(sim->callCount(), 0);
  EXPECT_TRUE(log_->lines().empty());

  sim->failOpen(std::nullopt);  // opened once, never again
  EXPECT_EQ(service->read(), ThermalService::Readings{});
}

TEST_F(ThermalServiceTest, DiscoveryAndReadsOverTheHardwareMonitoringFixture) {
  // The same service now runs over files laid out like a hardware-monitoring tree, which the
  // transport presents under the same kind of keys.
  auto service = discovered(std::make_shared<LinuxHwmonSMC>(test::fixture("hwmon/laptop")));
  EXPECT_EQ(service->cpuKeys(), (std::vector<std::string>{"Tp00", "Tp01", "Tp02", "Tp03"}));
  EXPECT_EQ(service->gpuKeys(), (std::vector<std::string>{"Tg00", "Tg01"}));
  EXPECT_EQ(service->ssdKeys(), (std::vector<std::string>{"TH00", "TH01", "TH02"}));
  EXPECT_EQ(service->fanKeys(),
            (std::vector<ThermalService::Fan>{{"F0Ac", "F0Mx"}, {"F1Ac", "F1Mx"}, {"F2Ac", "F2Mx"}}));
  // The unreadable NVMe sensor and the missing maximum of the second fan drop out.
  EXPECT_EQ(service->read(), (ThermalService::Readings{62.0, 55.0, 41.5, 2100.0, 5500.0}));
  // The counts cover the sensors that were found, including the drive sensor that cannot be read.
  EXPECT_EQ(log_->messages(), std::vector<std::string>{"thermal sensors: 4 CPU, 2 GPU, 3 SSD, 3 fans"});
}

TEST_F(ThermalServiceTest, DiscoveryOnItsOwnThreadWhileTheMainThreadReads) {
  auto sim = std::make_shared<SimSMC>();
  // Without a queue given, the service starts the discovery on a thread of its own.
  ThermalService service(sim);
  // The results are not checked, because a read may come before or after the end of the discovery.
  for (int i = 0; i < 50; ++i) service.read();  // concurrently with the discovery; must not disturb it
  // The key lists are looked at after this wait, when the discovery no longer changes them.
  service.waitForDiscovery();
  EXPECT_EQ(service.cpuKeys().size(), 16u);
  EXPECT_EQ(service.read().ssd, 38.0);
  EXPECT_EQ(service.read().fanRPM, 1925.0);
}

}  // namespace
}  // namespace avrine::test_thermal_service
