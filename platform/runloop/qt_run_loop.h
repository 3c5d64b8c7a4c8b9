#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "shared/core/run_loop.h"

class QObject;

namespace avrine {

namespace qt_run_loop_detail {
struct QtTimerState;
struct DispatcherWatch;
}

// The main thread's Qt event loop. Build it on the thread that runs QCoreApplication::exec(); post() may be
// called from any thread, timers are made, kept and cancelled on the main thread. Timers that outlive the
// loop are inert: they never fire and cancelling them is harmless.
//
// A timer with a tolerance never fires early. It may fire up to its slack late (its tolerance, at most 5 % of
// its interval: what Qt's coarse timers allow), and it does so to share a wakeup: a timer that has come due
// fires when the loop is about to wait anyway (for instance after another timer's step), so that it does
// not wake the loop on its own; when nothing wakes the loop, it fires at the end of its slack.
class QtRunLoop final : public RunLoop {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  QtRunLoop();
  // `now` stands in for the steady clock where a tolerant timer's due time is checked (tests); the Qt
  // timers behind it keep running on real time.
  explicit QtRunLoop(Clock now);
  ~QtRunLoop() override;
  QtRunLoop(const QtRunLoop&) = delete;
  QtRunLoop& operator=(const QtRunLoop&) = delete;

  void post(std::function<void()> task) override;
  Timer oneShot(double delay, double tolerance, std::function<void()> fire) override;
  Timer repeating(double interval, double tolerance, std::function<void()> fire) override;
  bool isMainThread() const override { return std::this_thread::get_id() == owner_; }

 private:
  Timer schedule(double interval, double tolerance, bool repeats, std::function<void()> fire);
  // Watches the thread's event dispatcher for the moments the loop is about to wait.
  void watchDispatcher();
  // Fires every tolerant timer that has come due.
  void fireDue();

  std::unique_ptr<QObject> context_;  // lives on the main thread; parent of every timer
  std::thread::id owner_;
  Clock now_;
  std::vector<std::weak_ptr<qt_run_loop_detail::QtTimerState>> tolerant_;
  std::unique_ptr<qt_run_loop_detail::DispatcherWatch> watch_;
};

}  // namespace avrine
