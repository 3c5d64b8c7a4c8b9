#include "platform/runloop/tolerant_timers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace avrine::test_tolerant_timers {
namespace {

using Clock = TolerantTimers::Clock;

// The main loop on a fake clock: it wakes when the timers ask it to, and at the extra moments a test names
// (another source of wakeups), and fires what is due at each wakeup.
struct TolerantTimersTest : ::testing::Test {
  const Clock::time_point start{};
  Clock::time_point now = start;
  TolerantTimers timers;
  std::vector<std::pair<std::string, double>> fired;  // name, seconds since start

  double seconds() const { return std::chrono::duration<double>(now - start).count(); }
  std::function<void()> record(const std::string& name) {
    return [this, name] { fired.emplace_back(name, seconds()); };
  }
  // Runs the loop until `until` seconds, woken also at `extra` (seconds since start, ascending).
  void run(double until, std::vector<double> extra = {}) {
    const auto at = [&](double s) {
      return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    std::size_t next = 0;
    for (;;) {
      auto wake = timers.nextWakeup();
      if (next < extra.size() && (!wake || at(extra[next]) <= *wake)) wake = at(extra[next++]);
      if (!wake || *wake > at(until)) break;
      ASSERT_GE(*wake, now) << "the loop was asked to wake in the past";
      now = *wake;
      timers.fireDue(now);
    }
    now = at(until);
  }
  std::vector<double> timesOf(const std::string& name) const {
    std::vector<double> out;
    for (const auto& [n, s] : fired)
      if (n == name) out.push_back(s);
    return out;
  }
};

// The battery sample's cadence: 60 s with a tolerance of 6 s (a slack of 3 s, 5 % of the interval), armed
// again from each firing as the monitor does, or as one repeating timer. With nothing else waking the loop,
// an hour holds 60 samples, each on its minute.
TEST_F(TolerantTimersTest, AnHourOfIdleHoldsSixtySamplesOnTheMinute) {
  for (const bool repeating : {false, true}) {
    SCOPED_TRACE(repeating ? "repeating" : "re-armed one-shot");
    fired.clear();
    now = start;
    std::shared_ptr<TolerantTimers::Entry> sample;
    std::function<void()> take = [&] {
      record("sample")();
      if (!repeating) sample = timers.add(now, 60, 3, false, take);
    };
    sample = timers.add(now, 60, 3, repeating, take);
    run(3600.5);
    const auto at = timesOf("sample");
    ASSERT_EQ(at.size(), 60u);
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], 60.0 * double(i + 1), 1e-6) << i;
    timers.cancel(*sample);
    EXPECT_FALSE(timers.nextWakeup());
  }
}

// Waiting within its slack for another timer moves one firing, never the pace of a repeating timer.
TEST_F(TolerantTimersTest, ATimerWaitsWithinItsSlackForAnotherOneAndKeepsItsPace) {
  auto poll = timers.add(now, 60, 3, true, record("poll"));
  auto other = timers.add(now, 61.5, 0, false, record("other"));
  auto late = timers.add(now, 200, 3, false, record("late"));  // nothing due within its slack: on time
  run(240.5);
  EXPECT_EQ(timesOf("poll"), (std::vector<double>{61.5, 120, 180, 240}));
  EXPECT_EQ(timesOf("other"), (std::vector<double>{61.5}));
  EXPECT_EQ(timesOf("late"), (std::vector<double>{200}));
}

// Once due, a timer fires at whatever next wakes the loop; never before it is due.
TEST_F(TolerantTimersTest, ADueTimerFiresAtTheNextWakeupAndNeverEarly) {
  auto sample = timers.add(now, 10, 0.5, false, record("sample"));
  auto drain = timers.add(now, 10.2, 1, false, record("drain"));
  run(10.1, {9.9, 10.05});
  EXPECT_EQ(timesOf("sample"), (std::vector<double>{10.05}));
  EXPECT_TRUE(timesOf("drain").empty());
  EXPECT_FALSE(sample->pending);
  EXPECT_TRUE(drain->pending);
}

TEST_F(TolerantTimersTest, CallbacksMayCancelAndAddTimers) {
  std::shared_ptr<TolerantTimers::Entry> second;
  auto first = timers.add(now, 10, 1, false, [&] {
    record("first")();
    timers.cancel(*second);
    timers.add(now, 5, 1, false, record("added"));
  });
  second = timers.add(now, 10.5, 1, false, record("second"));
  run(100);
  EXPECT_EQ(fired, (std::vector<std::pair<std::string, double>>{{"first", 10.5}, {"added", 15.5}}));
  EXPECT_FALSE(second->pending);
  EXPECT_FALSE(timers.nextWakeup());
}

}  // namespace
}  // namespace avrine::test_tolerant_timers
