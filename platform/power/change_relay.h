#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "shared/core/run_loop.h"

namespace avrine {

// Carries change events from a backend's own thread to the main run loop. Events that arrive while one
// is still queued are folded into it (a notification carries no data, so one delivery covers them all).
// Once the relay is destroyed, nothing queued reaches the callback any more.
class ChangeRelay {
 public:
  ChangeRelay(RunLoop& runLoop, std::function<void()> onChange);
  ~ChangeRelay();
  ChangeRelay(const ChangeRelay&) = delete;
  ChangeRelay& operator=(const ChangeRelay&) = delete;

  // Callable from any thread.
  void notify();

 private:
  struct Shared {
    std::function<void()> onChange;
    std::atomic<bool> queued{false};
  };
  RunLoop& runLoop_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace avrine
