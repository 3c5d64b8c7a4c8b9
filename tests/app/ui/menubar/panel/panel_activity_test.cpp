/*
 * Drives the panel's live loop with a simulated loop and clock and counts what it reads. The
 * monitor's three readers are replaced by stubs that answer at once, and the fixture's tracking,
 * expanded and scans members steer those answers while a test runs. Opening the panel starts the
 * passes, which fill the network values and make the view model reload; closing it must leave
 * nothing scheduled. Tests advance the loop to let passes run and call settle() to let the store's
 * answers land before they compare counts.
 */
#include "app/ui/menubar/panel/panel_activity.h"

#include <gtest/gtest.h>

#include "tests/app/core/shell_test_support.h"

namespace avrine::test_panel_activity {
namespace {

class PanelActivityTest : public ::testing::Test, protected test::ShellFixture {
 protected:
  PanelActivityTest() {
    container = makeContainer();
    BatteryMonitor& m = container->monitor();
    m.readConnection = [this] {
      ++connectionReads;
      NetworkConnection wifi;
      wifi.kind = NetworkConnection::Kind::wifi;
      return std::optional<NetworkConnection>(wifi);
    };
    m.readNetwork = [this]() -> std::optional<NetworkCounters> {
      ++counterReads;
      if (!tracking) return std::nullopt;
      // The counters grow by 2,000 bytes at every read, so two neighbouring readings always differ
      // by exactly 2,000, whatever the time between them.
      counters.wifiIn += 2000;
      return counters;
    };
    // The answer is given within the call and carries the current scan count, which a test changes
    // to signal that new traffic was stored.
    m.readNetworkApps = [this](std::function<void(BatteryMonitor::NetworkApps)> done) {
      ++appReads;
      done(std::make_pair(std::vector<AppNetwork>{{"firefox", 500, 20}}, scans));
    };
    model = std::make_unique<PanelViewModel>(container->history(), defaults, loop, clock);
    // The expanded state is passed as a function, so a change made by a test counts from the next
    // pass on without rebuilding the activity.
    activity = std::make_unique<PanelActivity>(PanelActivity::Inputs{
        container->monitor(), *model, &container->accessories(), loop, clock, [this] { return expanded; }});
  }
  // The activity goes first because it refers to the model, and the model goes before the history
  // it loads from. Work still in the store is then finished while the container exists.
  ~PanelActivityTest() override {
    activity.reset();
    model.reset();
    container->history().waitIdle();
  }

  // Finished store work can post to the loop, and what runs there can ask the store again, so the
  // two are drained in turn until a round runs nothing. The limit of 100 rounds keeps a loop that
  // feeds itself from hanging the test.
  void settle() {
    for (int round = 0; round < 100; ++round) {
      container->history().waitIdle();
      if (loop.runPending() == 0) return;
    }
  }

  std::unique_ptr<AppContainer> container;
  std::unique_ptr<PanelViewModel> model;
  std::unique_ptr<PanelActivity> activity;
  NetworkCounters counters;
  bool tracking = true;
  bool expanded = true;
  std::int64_t scans = 3;
  int connectionReads = 0, counterReads = 0, appReads = 0;
};

TEST_F(PanelActivityTest, NothingRunsWhileThePanelIsClosed) {
  EXPECT_EQ(loop.scheduledCount(), 0);
  // Ten minutes of time and a new monitor revision would both cause work in an open panel; here
  // neither may.
  loop.advance(600);
  container->monitor().revision.set(5);
  settle();
  EXPECT_EQ(connectionReads + counterReads + appReads, 0);
  EXPECT_EQ(model->generation(), 0);
}

TEST_F(PanelActivityTest, WhileOpenItReadsEveryTwoSecondsAndThePerAppTrafficEveryFour) {
  activity->setVisible(true);
  EXPECT_EQ(connectionReads, 1) << "the first pass runs at once";
  EXPECT_FALSE(activity->network->rate.has_value()) << "no rate before a second reading";
  EXPECT_TRUE(activity->network->connection.has_value());
  settle();
  loop.advance(2);
  // The second reading gives the first rate: 4,000 − 2,000 = 2,000 bytes over the 2 seconds
  // between the passes.
  ASSERT_TRUE(activity->network->rate.has_value());
  EXPECT_EQ(activity->network->rate->wifiIn, 2000);
  EXPECT_DOUBLE_EQ(activity->network->rate->seconds, 2);
  EXPECT_EQ(activity->network->pending.wifiIn, 0) << "the monitor has no counters of its own: nothing pending";
  settle();
  loop.advance(2);
  settle();
  loop.advance(2);
  settle();
  // Passes ran at 0, 2, 4 and 6 seconds, which makes four connection reads, and every second one,
  // at 0 and 4, asked for the apps.
  EXPECT_EQ(connectionReads, 4);
  EXPECT_EQ(appReads, 2) << "passes 0 and 2";
  ASSERT_EQ(activity->network->apps.size(), 1u);

  // Collapsing the connection section stops the per-app reads.
  expanded = false;
  // The next pass is number 4, an even one that would have asked for the apps, so a missing read
  // here is due to the collapsed section and not to the rhythm.
  loop.advance(2);
  settle();
  loop.advance(2);
  settle();
  EXPECT_EQ(appReads, 2);
}

TEST_F(PanelActivityTest, TheModelReloadsOnOpeningOnTheFirstAnswerAndWhenTheScanCountMoves) {
  activity->setVisible(true);
  settle();
  EXPECT_EQ(model->generation(), 2) << "once on opening, once for the first per-app answer";
  // Four seconds are enough to reach the next per-app question, whose answer repeats the scan
  // count 3.
  loop.advance(4);
  settle();
  EXPECT_EQ(model->generation(), 2) << "the same scan count: nothing new was stored";
  scans = 4;
  loop.advance(4);
  settle();
  EXPECT_EQ(model->generation(), 3);
  container->monitor().revision.set(container->monitor().revision.value() + 1);
  settle();
  EXPECT_EQ(model->generation(), 4) << "a sample stored while open reloads";
}

TEST_F(PanelActivityTest, ClosingCancelsEverythingAndReopeningStartsAfresh) {
  activity->setVisible(true);
  settle();
  loop.advance(2);
  settle();
  ASSERT_TRUE(activity->network->rate.has_value());
  activity->setVisible(false);
  // Nothing may remain scheduled right after closing, before the loop gets another turn.
  EXPECT_EQ(loop.scheduledCount(), 0) << "the pending wait and the minute clock end at once";
  const int reads = connectionReads;
  loop.advance(60);
  EXPECT_EQ(connectionReads, reads);

  activity->setVisible(true);
  // The last reading of the previous visit must not serve as a base, or the rate would be averaged
  // over the time the panel was closed.
  EXPECT_FALSE(activity->network->rate.has_value());
  settle();
  // One read for each visit: the pass count starts again at 0 on reopening, so the first pass asks
  // at once.
  EXPECT_EQ(appReads, 2);
  const auto generation = model->generation();
  EXPECT_EQ(generation, 4) << "opening reloads, and the first answer of the new visit reloads again";
}

TEST_F(PanelActivityTest, WithoutNetworkTrackingThereIsNoRateAndNothingPending) {
  tracking = false;
  activity->setVisible(true);
  settle();
  loop.advance(2);
  settle();
  EXPECT_FALSE(activity->network->rate.has_value());
  EXPECT_EQ(activity->network->pending, NetworkDelta{});
}

TEST_F(PanelActivityTest, TheTextsClockTicksAtEveryMinuteBoundaryWhileOpen) {
  // Moves the clock to second 30 of a minute: from second 12 it goes 18 forward, from second 45 it
  // goes 15 back. The first tick is then due in 30 seconds, not in a full minute.
  clock.advance(30 - std::fmod(clock.now().unix(), 60.0));  // half a minute past
  activity->setVisible(true);
  const Date opened = activity->now.value();
  loop.advance(29);
  EXPECT_EQ(activity->now.value(), opened);
  loop.advance(1);
  EXPECT_EQ(std::fmod(activity->now.value().unix(), 60.0), 0);
  loop.advance(60);
  // The 30 seconds to the first boundary and the 60 to the next make 90, so the ticks keep to the
  // boundaries and do not drift.
  EXPECT_DOUBLE_EQ(activity->now.value() - opened, 90);
  settle();
}

}  // namespace
}  // namespace avrine::test_panel_activity
