#pragma once

#include <memory>
#include <thread>

#include "shared/core/run_loop.h"

class QObject;

namespace avrine {

// The main thread's Qt event loop. Build it on the thread that runs QCoreApplication::exec(); post() may be
// called from any thread, timers are made, kept and cancelled on the main thread. Timers that outlive the
// loop are inert: they never fire and cancelling them is harmless.
class QtRunLoop final : public RunLoop {
 public:
  QtRunLoop();
  ~QtRunLoop() override;
  QtRunLoop(const QtRunLoop&) = delete;
  QtRunLoop& operator=(const QtRunLoop&) = delete;

  void post(std::function<void()> task) override;
  Timer oneShot(double delay, double tolerance, std::function<void()> fire) override;
  Timer repeating(double interval, double tolerance, std::function<void()> fire) override;
  bool isMainThread() const override { return std::this_thread::get_id() == owner_; }

 private:
  Timer schedule(double interval, double tolerance, bool repeats, std::function<void()> fire);

  std::unique_ptr<QObject> context_;  // lives on the main thread; parent of every timer
  std::thread::id owner_;
};

}  // namespace avrine
