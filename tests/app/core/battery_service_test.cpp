/*
 * Drives BatteryService through a mocked power source and a hand-pumped run loop, so that no real
 * battery or timing is involved. The mock hands the tests the callback it is given at start.
 * Calling that callback plays the part of a hardware change, which has to travel through the
 * service to onChange on the main thread. A call from another thread stays queued until the test
 * runs the loop.
 */
#include "app/core/battery_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "shared/core/logger.h"
#include "shared/core/manual_run_loop.h"

namespace avrine::test_battery_service {
namespace {

using ::testing::_;
using ::testing::Return;

class MockPowerSource : public PowerSource {
 public:
  MOCK_METHOD(std::string, backendName, (), (const, override));
  MOCK_METHOD(PropertyMap, readRegistry, (), (override));
  MOCK_METHOD(PropertyMap, readPowerSource, (), (override));
  MOCK_METHOD(bool, startNotifications, (RunLoop&, std::function<void()>), (override));
};

class CapturingSink : public LogSink {
 public:
  void write(LogLevel level, std::string_view, std::string_view, std::string_view message) override {
    // The views may not outlive the call, so the message is copied; the lock keeps writes from
    // different threads apart.
    std::lock_guard l(m);
    lines.emplace_back(level, std::string(message));
  }
  std::mutex m;
  std::vector<std::pair<LogLevel, std::string>> lines;
};

class BatteryServiceTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ManualRunLoop loop{clock};
  // Must be declared before the service, which takes it over during member initialisation. The raw
  // pointer stays only for setting expectations.
  MockPowerSource* source = new MockPowerSource;  // owned by the service
  BatteryService service{std::unique_ptr<PowerSource>(source), loop};
  std::function<void()> deliver;  // what the source was given

  // WillOnce makes a second startNotifications call fail the test, which is how a repeated start()
  // is caught.
  void expectStart(bool succeeds) {
    EXPECT_CALL(*source, startNotifications(_, _)).WillOnce([this, succeeds](RunLoop&, std::function<void()> cb) {
      deliver = std::move(cb);
      return succeeds;
    });
  }
};

TEST_F(BatteryServiceTest, StartInstallsTheNotificationOnce) {
  expectStart(true);
  service.start();
  service.start();
  EXPECT_TRUE(service.started());
}

TEST_F(BatteryServiceTest, ChangesReachOnChangeOnTheMainThread) {
  expectStart(true);
  service.start();
  deliver();  // before anyone listens: nothing happens
  int calls = 0;
  service.onChange = [&] {
    EXPECT_TRUE(loop.isMainThread());
    ++calls;
  };
  deliver();
  EXPECT_EQ(calls, 1);
  // A source that calls from its own thread is brought back to the main loop.
  std::thread([&] { deliver(); }).join();
  // The join orders the thread's work before this read. The count is still 1 because the change is
  // only queued.
  EXPECT_EQ(calls, 1);
  loop.runPending();
  EXPECT_EQ(calls, 2);
}

TEST_F(BatteryServiceTest, UnavailableNotificationIsLogged) {
  auto sink = std::make_shared<CapturingSink>();
  const auto previous = Logger::sink();
  Logger::setSink(sink);
  expectStart(false);
  service.start();
  // Restored before the assertions, since a failing ASSERT returns at once and would leave the
  // capturing sink installed for later tests.
  Logger::setSink(previous);
  ASSERT_EQ(sink->lines.size(), 1u);
  // The timer still samples: worth a note, not an error.
  EXPECT_EQ(sink->lines[0].first, LogLevel::notice);
  EXPECT_EQ(sink->lines[0].second,
            "power: no change notifications from the power supplies; sampling on the timer only");
}

TEST_F(BatteryServiceTest, ReadsPassThroughFreshEachTime) {
  // Two different answers expose caching: a stored reading would give 12000 twice.
  EXPECT_CALL(*source, readRegistry())
      .WillOnce(Return(PropertyMap{{"Voltage", 12000}}))
      .WillOnce(Return(PropertyMap{{"Voltage", 11900}}));
  EXPECT_CALL(*source, readPowerSource()).WillOnce(Return(PropertyMap{}));
  EXPECT_EQ(service.readRegistry().at("Voltage"), PropertyValue(12000));
  EXPECT_EQ(service.readRegistry().at("Voltage"), PropertyValue(11900));
  EXPECT_TRUE(service.readPowerSource().empty());
}

TEST(BatteryServiceLifetimeTest, NothingArrivesAfterTheServiceIsGone) {
  FakeClock clock;
  ManualRunLoop loop(clock);
  std::function<void()> deliver;
  int calls = 0;
  {
    auto source = std::make_unique<MockPowerSource>();
    EXPECT_CALL(*source, startNotifications(_, _)).WillOnce([&](RunLoop&, std::function<void()> cb) {
      deliver = std::move(cb);
      return true;
    });
    BatteryService service(std::move(source), loop);
    service.onChange = [&] { ++calls; };
    service.start();
    // Queues a change while the service is alive; the scope then destroys the service before the
    // loop runs it.
    std::thread([&] { deliver(); }).join();
  }
  // The queued work now runs without its service and must neither touch it nor call onChange.
  loop.runPending();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace avrine::test_battery_service
