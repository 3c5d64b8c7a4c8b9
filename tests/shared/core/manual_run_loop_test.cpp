/*
 * Drives timers and posted tasks by hand on a fake clock, so these tests need not wait for real
 * time to pass. advance moves the clock and fires what falls due on the way, runPending runs
 * posted tasks, and callbacks leave marks that are compared afterwards. A serial executor supplies
 * the second thread for posting, and the last test checks that executor by itself.
 */
#include "shared/core/manual_run_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/core/serial_executor.h"

namespace avrine::test_manual_run_loop {
namespace {

struct Loop : ::testing::Test {
  // Must stay above the loop, which is constructed with it.
  FakeClock clock;
  ManualRunLoop loop{clock};
  std::vector<std::string> log;
};

TEST_F(Loop, DueTimersFireInOrderAtTheirDates) {
  const Date start = clock.now();
  std::vector<double> at;
  auto a = loop.oneShot(30, 3, [&] { log.push_back("a"), at.push_back(clock.now() - start); });
  auto b = loop.oneShot(10, 1, [&] { log.push_back("b"), at.push_back(clock.now() - start); });
  auto c = loop.oneShot(10, 0, [&] { log.push_back("c"), at.push_back(clock.now() - start); });
  EXPECT_DOUBLE_EQ(a.tolerance(), 3);
  loop.advance(9.9);
  EXPECT_TRUE(log.empty());
  // From 9.9 this ends at 109.9, yet the callbacks read 10, 10 and 30: the clock stands at each
  // timer's own date while it fires. b and c share a date and fire in the order they were made.
  loop.advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(at, (std::vector<double>{10, 10, 30}));
  EXPECT_FALSE(a.isActive());
  EXPECT_NEAR(clock.now() - start, 109.9, 1e-6);
}

TEST_F(Loop, CancelAndDestroyStopTimers) {
  auto a = loop.oneShot(5, 0, [&] { log.push_back("a"); });
  {
    // The handle dies with this block, which stops the timer just as cancel does.
    auto b = loop.oneShot(5, 0, [&] { log.push_back("b"); });
  }
  a.cancel();
  loop.advance(10);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(loop.scheduledCount(), 0);
}

TEST_F(Loop, RepeatingTimerAndReplacementInsideCallback) {
  int ticks = 0;
  auto r = loop.repeating(60, 6, [&] { ++ticks; });
  Timer next;
  next = loop.oneShot(10, 1, [&] {
    log.push_back("first");
    // Replaces the handle of the timer that is firing right now. The new one counts from date 10
    // and fires at 20, within the same advance.
    next = loop.oneShot(10, 1, [&] { log.push_back("second"); });
  });
  loop.advance(180);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST_F(Loop, PostedTasksRunInOrderFromAnyThread) {
  loop.post([&] { log.push_back("1"); });
  {
    SerialExecutor worker;
    worker.submit([&] { loop.post([&] { log.push_back("2"); }); });
    // Makes sure "2" has been posted before runPending counts the tasks.
    worker.waitIdle();
  }
  EXPECT_EQ(loop.runPending(), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"1", "2"}));
}

TEST(SerialExecutorTest, RunsInSubmissionOrderOffTheCallingThread) {
  SerialExecutor ex;
  std::vector<int> order;
  for (int i = 0; i < 100; ++i) ex.submit([&, i] { order.push_back(i); });
  auto onWorker = ex.async([&] { return ex.isCurrent(); });
  EXPECT_TRUE(onWorker.get());
  ex.waitIdle();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace avrine::test_manual_run_loop
