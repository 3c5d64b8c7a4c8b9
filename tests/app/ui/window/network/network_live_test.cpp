/*
 * Drives NetworkLiveLoop by hand through its passes: read the counters, on some passes ask for
 * per-app figures, wait for that answer, then schedule the next pass 2 seconds later. The fixture
 * replaces the four sources with lambdas over its own fields, and time moves only when a test
 * advances the run loop. Since the next pass waits for the answer, a test that lets a measurement
 * start has to deliver it before advancing time brings another pass. Pending traffic is the
 * current counters less those of the last stored sample; the rate is the difference between two
 * successive readings.
 */
#include "app/ui/window/network/network_live.h"

#include <gtest/gtest.h>

#include "shared/core/manual_run_loop.h"

namespace avrine::test_network_live {
namespace {

// A monitor whose counters, last-sample counters and per-app answers the test sets, and a model whose
// reloads it counts. Per-app answers are held until the test delivers them, as a real measurement is.
class NetworkLiveTest : public ::testing::Test {
 protected:
  // The lambdas capture the fixture and read its fields at call time, so a test changes what the
  // next pass sees by assigning a field.
  NetworkLiveTest() {
    NetworkLiveLoop::Sources s;
    s.readNetwork = [this] {
      ++counterReads;
      return counters;
    };
    s.lastCounters = [this] { return last; };
    s.readNetworkApps = [this](std::function<void(NetworkLiveLoop::Apps)> done) {
      ++appReads;
      pendingApps = std::move(done);
    };
    // The reload finishes at once by calling done inside the call, so a test can check the count
    // right after delivering an answer.
    s.reloadModel = [this](Date, std::function<void()> done) {
      ++reloads;
      done();
    };
    loop = std::make_unique<NetworkLiveLoop>(std::move(s), runLoop, clock);
  }

  // Hands the held answer to the loop. The field is emptied before the callback runs, so a
  // measurement started from inside it is kept, and delivering twice for one measurement fails the
  // assertion.
  void deliver(NetworkLiveLoop::Apps apps) {
    ASSERT_TRUE(pendingApps);
    std::exchange(pendingApps, nullptr)(std::move(apps));
  }

  FakeClock clock;
  // Built from the clock, so the clock has to be declared before it.
  ManualRunLoop runLoop{clock};
  std::optional<NetworkCounters> counters = NetworkCounters{1000, 100, 0, 0};
  // The counters at the last stored sample. Against the current 1000 and 100 they leave 600 and 50
  // pending.
  std::optional<NetworkCounters> last = NetworkCounters{400, 50, 0, 0};
  std::function<void(NetworkLiveLoop::Apps)> pendingApps;
  int counterReads = 0, appReads = 0, reloads = 0;
  // Declared last and therefore destroyed first, while the clock, the run loop and the fields its
  // sources read still exist.
  std::unique_ptr<NetworkLiveLoop> loop;
};

TEST_F(NetworkLiveTest, CountersEveryPassAppsEverySecondPass) {
  loop->setVisible(true);
  EXPECT_EQ(counterReads, 1);
  EXPECT_EQ(appReads, 1);
  EXPECT_FALSE(loop->live().rate) << "one reading gives no rate";
  EXPECT_EQ(loop->live().pending, (NetworkDelta{600, 50, 0, 0, 0}));
  // The next pass waits for the per-app measurement to end, then 2 s.
  runLoop.advance(10);
  EXPECT_EQ(counterReads, 1);
  deliver(std::pair{std::vector<AppNetwork>{{"firefox", 10, 1}}, std::int64_t{3}});
  EXPECT_EQ(reloads, 1) << "the first result reloads the model";
  EXPECT_EQ(loop->live().apps, (std::vector<AppNetwork>{{"firefox", 10, 1}}));
  // Read at the second pass: 3000 - 1000 = 2000 and 300 - 100 = 200. The 12 seconds are the 10
  // spent waiting for the answer plus the 2 after it.
  counters = NetworkCounters{3000, 300, 0, 0};
  runLoop.advance(2);
  EXPECT_EQ(counterReads, 2);
  EXPECT_EQ(appReads, 1) << "an odd pass reads no apps";
  EXPECT_EQ(loop->live().rate, (NetworkDelta{2000, 200, 0, 0, 12})) << "from the previous reading, 12\u00a0s before";
  runLoop.advance(2);
  EXPECT_EQ(counterReads, 3);
  EXPECT_EQ(appReads, 2);
  deliver(std::pair{std::vector<AppNetwork>{{"curl", 5, 5}}, std::int64_t{3}});
  EXPECT_EQ(reloads, 1) << "the same stored-scan count reloads nothing";
  EXPECT_EQ(loop->live().apps, (std::vector<AppNetwork>{{"curl", 5, 5}}));
  // Four seconds cover two passes, one without per-app figures and one that asks for them, so
  // there is again an answer to deliver.
  runLoop.advance(4);
  deliver(std::nullopt);
  EXPECT_TRUE(loop->live().apps.empty()) << "per-app tracking off empties the apps";
  runLoop.advance(4);
  // The count is 3 again, as before the absent result. The loop must still remember it across that
  // gap, or this answer would reload the model.
  deliver(std::pair{std::vector<AppNetwork>{}, std::int64_t{3}});
  EXPECT_EQ(reloads, 1) << "an absent result does not count as a first one";
  runLoop.advance(4);
  deliver(std::pair{std::vector<AppNetwork>{}, std::int64_t{4}});
  EXPECT_EQ(reloads, 2) << "a new stored scan reloads once";
}

TEST_F(NetworkLiveTest, HiddenStopsTheLoopAndDropsWhatArrivesLate) {
  loop->setVisible(true);
  loop->setVisible(false);
  // The measurement began while the page was visible, but its answer comes after hiding. It must
  // neither reload the model nor fill in the apps.
  deliver(std::pair{std::vector<AppNetwork>{{"firefox", 1, 1}}, std::int64_t{1}});
  EXPECT_EQ(reloads, 0);
  EXPECT_TRUE(loop->live().apps.empty());
  runLoop.advance(60);
  EXPECT_EQ(counterReads, 1);
  // Nothing left in the run loop means a hidden page causes no further wake-ups.
  EXPECT_EQ(runLoop.scheduledCount(), 0);
  // Shown again: a fresh run with its figures cleared.
  loop->setVisible(true);
  EXPECT_EQ(counterReads, 2);
  EXPECT_FALSE(loop->live().rate);
  deliver(std::pair{std::vector<AppNetwork>{}, std::int64_t{1}});
  EXPECT_EQ(reloads, 1) << "the first result of the new run reloads";
  // The page goes away with a measurement under way: its answer finds nobody.
  runLoop.advance(4);
  ASSERT_TRUE(pendingApps);
  // The callback outlives the loop here. It has to notice that the loop is gone instead of using
  // it, and the new count of 9 therefore causes no reload.
  loop.reset();
  deliver(std::pair{std::vector<AppNetwork>{}, std::int64_t{9}});
  EXPECT_EQ(reloads, 1);
}

TEST_F(NetworkLiveTest, AReloadTakesWhatItStoredOutOfTheLiveFigures) {
  loop->setVisible(true);
  deliver(std::pair{std::vector<AppNetwork>{{"firefox", 10, 1}}, std::int64_t{1}});
  EXPECT_EQ(loop->live().pending, (NetworkDelta{600, 50, 0, 0, 0}));
  // A sample stores the traffic up to the current counters, and the window reloads the model.
  last = counters;
  loop->modelReloaded();
  EXPECT_EQ(loop->live().pending, NetworkDelta{}) << "stored traffic is no longer pending";
  EXPECT_TRUE(loop->live().apps.empty());
  runLoop.advance(2);
  // The second pass would normally skip the apps. A reload from outside has cleared them, so this
  // pass measures them out of turn.
  EXPECT_EQ(appReads, 2) << "the per-app figures are measured again at the next pass";
}

TEST_F(NetworkLiveTest, RatesFollowTheMonotonicClock) {
  loop->setVisible(true);
  deliver(std::pair{std::vector<AppNetwork>{}, std::int64_t{0}});
  // Measured by wall time the next interval would be 2 - 3600 seconds; the expected 2 shows that
  // the rate does not use it.
  clock.setWall(clock.now() - 3600);  // the user sets the clock back an hour
  counters = NetworkCounters{2000, 100, 0, 0};
  runLoop.advance(2);
  ASSERT_TRUE(loop->live().rate);
  EXPECT_EQ(loop->live().rate->seconds, 2);
  counters.reset();
  runLoop.advance(2);
  EXPECT_EQ(loop->live(), NetworkLive{}) << "unreadable counters clear everything";
  // The pass with unreadable counters still asked for per-app figures, so its answer is needed
  // before the loop goes on.
  deliver(std::pair{std::vector<AppNetwork>{}, std::int64_t{0}});
  counters = NetworkCounters{5000, 100, 0, 0};
  runLoop.advance(2);
  EXPECT_FALSE(loop->live().rate) << "a reading after a gap starts over";
  // Pending needs no earlier reading, unlike the rate. It comes from the last stored sample at
  // once: 5000 - 400 = 4600 and 100 - 50 = 50.
  EXPECT_EQ(loop->live().pending, (NetworkDelta{4600, 50, 0, 0, 0}));
}

}  // namespace
}  // namespace avrine::test_network_live
