#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "shared/core/run_loop.h"

class QObject;

namespace avrine {

namespace qt_run_loop_detail {
struct Tolerant;
struct DispatcherWatch;
}

// The main thread's Qt event loop. Build it on the thread that runs QCoreApplication::exec(); post() may be
// called from any thread, timers are made, kept and cancelled on the main thread. Timers that outlive the
// loop are inert: they never fire and cancelling them is harmless.
//
// A timer with a tolerance never fires early. Once due it fires when the loop is about to wait anyway (after
// another timer's step, say), and the loop wakes for it on its own when it is due, unless another timer
// with a tolerance comes due within its slack (its tolerance, at most 5 % of its interval: what Qt's coarse
// timers allow): then both fire in that one wakeup. A timer that nothing shares a wakeup with fires on time,
// so that a timer re-armed from its own callback keeps its interval as its period.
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

  std::unique_ptr<QObject> context_;  // lives on the main thread; parent of every timer
  std::thread::id owner_;
  std::shared_ptr<qt_run_loop_detail::Tolerant> tolerant_;  // timer handles hold it weakly
  std::unique_ptr<qt_run_loop_detail::DispatcherWatch> watch_;
};

}  // namespace avrine
