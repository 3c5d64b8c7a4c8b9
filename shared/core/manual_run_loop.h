#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "shared/core/clock.h"
#include "shared/core/run_loop.h"

namespace avrine {

// A run loop for tests: nothing happens until the test advances the fake clock. Due timers fire in
// order of their fire dates (ties in order of creation), each exactly at its fire date, with the clock
// set to that date; posted tasks run after each timer and on runPending().
class ManualRunLoop final : public RunLoop {
 public:
  explicit ManualRunLoop(FakeClock& clock);
  ~ManualRunLoop() override;

  void post(std::function<void()> task) override;
  Timer oneShot(double delay, double tolerance, std::function<void()> fire) override;
  Timer repeating(double interval, double tolerance, std::function<void()> fire) override;
  bool isMainThread() const override { return std::this_thread::get_id() == owner_; }

  // Runs posted tasks (including ones they post) until none is left. Returns how many ran.
  int runPending();
  // Moves the clock forward by `seconds`, firing every timer that falls due on the way.
  void advance(double seconds);
  // Advances to the next timer's fire date and fires it; false when no timer is scheduled.
  bool fireNext();
  // Seconds until the next scheduled timer, or a negative value when none is scheduled.
  double nextFireIn() const;
  int scheduledCount() const;

  FakeClock& clock() { return clock_; }

 private:
  struct Entry;
  struct TimerState;
  void fire(std::shared_ptr<Entry> e);

  FakeClock& clock_;
  std::thread::id owner_;
  mutable std::mutex postMutex_;
  std::deque<std::function<void()>> posted_;
  // Ordered by (fire time, sequence).
  std::map<std::pair<double, long>, std::shared_ptr<Entry>> timers_;
  long seq_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
