#include "app/alerts/drain_notifier.h"

#include <gtest/gtest.h>

#include "app/sensors/accessory_service.h"
#include "platform/defaults/memory_defaults.h"
#include "platform/log/log_sinks.h"
#include "platform/notify/sim_notification_center.h"
#include "shared/core/manual_run_loop.h"

namespace avrine {
namespace {

class DrainNotifierTest : public ::testing::Test {
 protected:
  std::unique_ptr<DrainNotifier> make() {
    DrainNotifier::Services s;
    s.defaults = &defaults;
    s.center = &center;
    s.mainLoop = &loop;
    s.clock = &clock;
    return std::make_unique<DrainNotifier>(
        s, [] { return DrainCheckInterval::fiveMinutes; }, [] { return InstantAlertSwitches{}; }, [] { return false; });
  }

  FakeClock clock;
  ManualRunLoop loop{clock};
  MemoryDefaults defaults;
  SimNotificationCenter center{loop};
};

TEST_F(DrainNotifierTest, PostsOnALaterTurnAskingForPermissionFirstWhenNeverAsked) {
  auto n = make();
  center.setAuthorization(NotificationAuthorization::notDetermined);
  n->post("data-limit", "Data limit reached", "body", "info");
  EXPECT_TRUE(center.posted().empty());
  loop.runPending();
  EXPECT_EQ(center.authorizationRequests(), 1);
  ASSERT_EQ(center.posted().size(), 1u);
  EXPECT_EQ(center.posted()[0], (NotificationRequest{"data-limit", "Data limit reached", "body", "info", {}, true, "info"}));

  // Asked once: later posts go straight out.
  n->post("data-limit", "Data limit reached", "body", "info");
  loop.runPending();
  EXPECT_EQ(center.authorizationRequests(), 1);
  EXPECT_EQ(center.posted().size(), 2u);
}

TEST_F(DrainNotifierTest, PostsNothingWithoutPermission) {
  auto n = make();
  center.setAuthorization(NotificationAuthorization::notDetermined);
  center.answerRequestsWith(false);
  n->post("a", "t", "b", "info");
  loop.runPending();
  center.setAuthorization(NotificationAuthorization::denied);
  n->post("b", "t", "b", "info");
  loop.runPending();
  EXPECT_TRUE(center.posted().empty());

  center.setAuthorization(NotificationAuthorization::provisional);
  n->post("c", "t", "b", "info");
  loop.runPending();
  EXPECT_EQ(center.posted().size(), 1u);
}

TEST_F(DrainNotifierTest, AFailedPostIsLoggedNotReported) {
  auto sink = std::make_shared<CapturingLogSink>();
  auto previous = Logger::sink();
  Logger::setSink(sink);
  auto n = make();
  center.failNextPost("server gone");
  n->post("a", "t", "b", "info");
  loop.runPending();
  EXPECT_TRUE(sink->contains("notification: server gone"));
  Logger::setSink(previous);
}

TEST_F(DrainNotifierTest, AccessoryNotificationsAreNamedAfterTheAccessory) {
  auto n = make();
  n->postAccessoryLow("Mouse battery is low", "10% left.", AccessoryBattery{"SN-1", "Mouse", 10});
  loop.runPending();
  ASSERT_EQ(center.posted().size(), 1u);
  EXPECT_EQ(center.posted()[0].identifier, "accessory-SN-1");
  EXPECT_EQ(center.posted()[0].category, "info");
  EXPECT_TRUE(center.posted()[0].userInfo.empty());
}

TEST_F(DrainNotifierTest, StateSurvivesARestartAndAnUnreadableOneGivesTheDefaults) {
  auto n = make();
  n->state().snoozedUntil = Date(12345);
  n->saveState();
  EXPECT_EQ(make()->state().snoozedUntil, Date(12345));

  defaults.setString(DrainAlertState::kDefaultsKey, "{\"snoozedUntil\":\"soon\"}");
  EXPECT_EQ(make()->state(), DrainAlertState{});
}

}  // namespace
}  // namespace avrine
