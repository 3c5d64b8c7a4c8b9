#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace avrine {

// The timers of a run loop that may fire late to share a wakeup, and when the loop must wake for them.
// It reads no clock and arms nothing: the loop tells it the time, asks it when to wake next, and lets it
// fire what is due whenever the loop wakes (for whatever reason). One thread.
//
// A timer never fires before it is due. Once due, it fires at the loop's next wakeup. The loop wakes for it
// on its own when it is due, unless another of these timers comes due within its slack: then it waits for
// that one, so that both fire in one wakeup. Nothing else delays it, so a timer re-armed from its own
// callback keeps its interval as its period, and a repeating one comes due an interval after it last did.
class TolerantTimers {
 public:
  using Clock = std::chrono::steady_clock;

  struct Entry {
    std::function<void()> fire;
    Clock::duration interval{};
    Clock::duration slack{};
    bool repeats = false;
    bool pending = true;
    Clock::time_point due;
  };

  // `interval` and `slack` in seconds; negative values count as 0.
  std::shared_ptr<Entry> add(Clock::time_point now, double interval, double slack, bool repeats,
                             std::function<void()> fire);
  void cancel(Entry& e);
  // When the loop must wake on its own for these timers; none when none is pending.
  std::optional<Clock::time_point> nextWakeup() const;
  // Fires, in order of their due times, every timer due by `now`. Callbacks may add and cancel timers.
  void fireDue(Clock::time_point now);

 private:
  // When the loop must wake for `e`: its due time, or the first other due time within its slack.
  Clock::time_point wakeupFor(const Entry& e) const;

  std::vector<std::shared_ptr<Entry>> entries_;  // pending ones only
};

}  // namespace avrine
