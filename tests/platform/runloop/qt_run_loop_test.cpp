#include "platform/runloop/qt_run_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "shared/core/serial_executor.h"

namespace avrine::test_qt_run_loop {
namespace {

// One application object for the whole test program, as in the app.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const gQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the event loop until `done` holds; gives up after a generous bound so a fault fails instead of hanging.
template <class F>
bool spinUntil(F done) {
  QTimer guard;
  guard.setSingleShot(true);
  guard.start(5000);
  while (!done() && guard.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

struct QtRunLoopTest : ::testing::Test {
  QtRunLoop loop;
  std::vector<std::string> log;
  // A short timer that marks the point by which earlier, shorter timers must have fired.
  void waitPast(double seconds) {
    bool passed = false;
    Timer sentinel = loop.oneShot(seconds, 0, [&] { passed = true; });
    ASSERT_TRUE(spinUntil([&] { return passed; }));
  }
};

TEST_F(QtRunLoopTest, PostedTasksRunOnTheMainThreadInOrder) {
  EXPECT_TRUE(loop.isMainThread());
  bool workerIsMain = true;
  std::vector<bool> onMain;
  loop.post([&] { log.push_back("main"), onMain.push_back(loop.isMainThread()); });
  {
    SerialExecutor worker;
    worker.submit([&] {
      workerIsMain = loop.isMainThread();
      for (int i = 0; i < 3; ++i)
        loop.post([&, i] { log.push_back("worker " + std::to_string(i)), onMain.push_back(loop.isMainThread()); });
    });
    worker.waitIdle();
  }
  EXPECT_TRUE(log.empty());  // nothing runs inside post()
  ASSERT_TRUE(spinUntil([&] { return log.size() == 4; }));
  EXPECT_FALSE(workerIsMain);
  EXPECT_EQ(log, (std::vector<std::string>{"main", "worker 0", "worker 1", "worker 2"}));
  EXPECT_EQ(onMain, (std::vector<bool>{true, true, true, true}));
}

TEST_F(QtRunLoopTest, OneShotFiresOnceAndReportsItsSettings) {
  int fired = 0;
  Timer t = loop.oneShot(0.002, 0.5, [&] { ++fired; });
  EXPECT_TRUE(t.isActive());
  EXPECT_DOUBLE_EQ(t.interval(), 0.002);
  EXPECT_DOUBLE_EQ(t.tolerance(), 0.5);
  ASSERT_TRUE(spinUntil([&] { return fired > 0; }));
  EXPECT_FALSE(t.isActive());
  waitPast(0.01);
  EXPECT_EQ(fired, 1);
}

TEST_F(QtRunLoopTest, CancelledOrDroppedTimersNeverFire) {
  Timer kept = loop.oneShot(0.001, 0, [&] { log.push_back("cancelled"); });
  kept.cancel();
  EXPECT_FALSE(kept.isActive());
  kept.cancel();  // twice is harmless
  {
    Timer dropped = loop.delay(0.001, [&] { log.push_back("dropped"); });
  }
  Timer replaced = loop.oneShot(0.001, 0, [&] { log.push_back("replaced"); });
  replaced = loop.oneShot(0.002, 0, [&] { log.push_back("replacement"); });
  waitPast(0.01);
  EXPECT_EQ(log, (std::vector<std::string>{"replacement"}));
}

TEST_F(QtRunLoopTest, RepeatingTimerUntilItsCallbackCancelsIt) {
  int ticks = 0;
  Timer r;
  r = loop.repeating(0.001, 0, [&] {
    if (++ticks == 3) r.cancel();
  });
  ASSERT_TRUE(spinUntil([&] { return ticks == 3; }));
  EXPECT_FALSE(r.isActive());
  waitPast(0.01);
  EXPECT_EQ(ticks, 3);
}

TEST_F(QtRunLoopTest, CallbackMayReplaceItsOwnTimer) {
  Timer t;
  t = loop.oneShot(0.001, 0, [&] {
    log.push_back("first");
    t = loop.oneShot(0.001, 0, [&] { log.push_back("second"); });
  });
  ASSERT_TRUE(spinUntil([&] { return log.size() == 2; }));
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

// Tolerant timers share wakeups: a timer that has come due fires when the loop is about to wait after
// something else woke it, never before it is due. The due times are read off a clock of the test's; the
// timers' own deadlines (tolerance, at most 5 % of the interval, after the due time) lie far beyond the test.
struct QtRunLoopSharedWakeupTest : ::testing::Test {
  std::chrono::steady_clock::time_point now{};
  QtRunLoop loop{[this] { return now; }};
  std::vector<std::string> log;

  // Another wakeup of the loop: a short timer that moves the test's clock on by `seconds`.
  void wakeAfter(double seconds, const std::string& name) {
    Timer wake = loop.delay(0.001, [this, seconds, name] {
      now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
      log.push_back(name);
    });
    ASSERT_TRUE(spinUntil([&] { return !log.empty() && log.back() == name; }));
    // Lets the loop come to its wait once, where a due timer fires; a short timer wakes it again for the test.
    bool turned = false;
    Timer turn = loop.delay(0.001, [&] { turned = true; });
    ASSERT_TRUE(spinUntil([&] { return turned; }));
  }
  std::function<void()> record(const std::string& name) {
    return [this, name] { log.push_back(name); };
  }
};

TEST_F(QtRunLoopSharedWakeupTest, AOneShotFiresAtTheFirstWakeupAfterItIsDue) {
  Timer sample = loop.oneShot(10, 1, record("sample"));
  wakeAfter(9.9, "tick 1");
  EXPECT_EQ(log, (std::vector<std::string>{"tick 1"}));
  EXPECT_TRUE(sample.isActive());
  wakeAfter(0.2, "tick 2");
  EXPECT_EQ(log, (std::vector<std::string>{"tick 1", "tick 2", "sample"}));
  EXPECT_FALSE(sample.isActive());
  wakeAfter(20, "tick 3");
  EXPECT_EQ(log, (std::vector<std::string>{"tick 1", "tick 2", "sample", "tick 3"}));
}

// A repeating timer keeps its pace: its next due time is an interval after the last, not after it fired.
TEST_F(QtRunLoopSharedWakeupTest, ARepeatingTimerKeepsItsPaceWhenItFiresLate) {
  Timer poll = loop.repeating(10, 1, record("poll"));
  wakeAfter(10.3, "a");   // due at 10: fires
  wakeAfter(9.6, "b");    // 19.9: not yet
  wakeAfter(0.15, "c");   // 20.05: due at 20, fires
  wakeAfter(29.95, "d");  // 50: behind by two intervals, fires once
  wakeAfter(9.9, "e");    // 59.9: due again only an interval later, at 60 (no catching up)
  EXPECT_EQ(log, (std::vector<std::string>{"a", "poll", "b", "c", "poll", "d", "poll", "e"}));
  poll.cancel();
  wakeAfter(100, "f");
  EXPECT_EQ(log.back(), "f");
  EXPECT_EQ(std::count(log.begin(), log.end(), "poll"), 3);
}

TEST_F(QtRunLoopSharedWakeupTest, ACallbackMayCancelAnotherDueTimer) {
  Timer second;
  Timer first = loop.oneShot(10, 1, [&] {
    log.push_back("first");
    second.cancel();
  });
  second = loop.oneShot(10.1, 1, record("second"));
  wakeAfter(11, "tick");
  EXPECT_EQ(log, (std::vector<std::string>{"tick", "first"}));
}

// On the real clock, a tolerant timer that nothing else wakes the loop for fires by itself, never early.
TEST(QtRunLoopToleranceTest, TolerantTimersFireOnTheirOwnAndNeverEarly) {
  QtRunLoop loop;
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> at;
  const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  Timer once = loop.oneShot(0.04, 1, [&] { at.push_back(since()); });
  Timer repeating;
  std::vector<double> ticks;
  repeating = loop.repeating(0.02, 1, [&] {
    ticks.push_back(since());
    if (ticks.size() == 3) repeating.cancel();
  });
  ASSERT_TRUE(spinUntil([&] { return at.size() == 1 && ticks.size() == 3; })) << at.size() << " " << ticks.size();
  EXPECT_GE(at[0], 0.04);
  for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_GE(ticks[i], 0.02 * double(i + 1)) << i;
  EXPECT_FALSE(once.isActive());
  EXPECT_FALSE(repeating.isActive());
}

TEST(QtRunLoopLifetimeTest, TimersAndTasksOutlivingTheLoopAreInert) {
  bool ran = false;
  Timer survivor;
  {
    QtRunLoop loop;
    survivor = loop.oneShot(0.001, 0, [&] { ran = true; });
    loop.post([&] { ran = true; });
  }
  EXPECT_FALSE(survivor.isActive());
  survivor.cancel();
  QtRunLoop other;
  bool passed = false;
  Timer sentinel = other.oneShot(0.01, 0, [&] { passed = true; });
  ASSERT_TRUE(spinUntil([&] { return passed; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace avrine::test_qt_run_loop
