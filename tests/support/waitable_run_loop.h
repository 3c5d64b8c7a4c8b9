#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "shared/core/manual_run_loop.h"
#include "tests/support/patience.h"

namespace avrine::test {

// The manual run loop, plus a way to wait for what other threads (a socket's, a daemon connection's)
// post to it. Time still moves only when the test advances the fake clock.
class WaitableLoop final : public RunLoop {
 public:
  explicit WaitableLoop(FakeClock& clock) : inner_(clock) {}

  void post(std::function<void()> task) override {
    inner_.post(std::move(task));
    std::lock_guard l(m_);
    ++posts_;
    cv_.notify_all();
  }
  Timer oneShot(double delay, double tolerance, std::function<void()> fire) override {
    return inner_.oneShot(delay, tolerance, std::move(fire));
  }
  Timer repeating(double interval, double tolerance, std::function<void()> fire) override {
    return inner_.repeating(interval, tolerance, std::move(fire));
  }
  bool isMainThread() const override { return inner_.isMainThread(); }

  void advance(double seconds) { inner_.advance(seconds); }
  void runPending() { inner_.runPending(); }
  int scheduledCount() const { return inner_.scheduledCount(); }
  double nextFireIn() const { return inner_.nextFireIn(); }

  // Runs what is posted until `done` holds; false when it does not within the patience.
  bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      long seen;
      {
        std::lock_guard l(m_);
        seen = posts_;
      }
      inner_.runPending();
      if (done()) return true;
      std::unique_lock l(m_);
      if (!cv_.wait_until(l, deadline, [&] { return posts_ != seen; })) return false;
    }
  }

 private:
  ManualRunLoop inner_;
  std::mutex m_;
  std::condition_variable cv_;
  long posts_ = 0;
};

}  // namespace avrine::test
