#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace avrine {

// A scheduled callback. Cancelled when the handle is destroyed or cancel() is called, so a
// service that owns its timers can never be called back after it is gone. Move-only.
class Timer {
 public:
  struct State {
    virtual ~State() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
    virtual double interval() const = 0;   // seconds
    virtual double tolerance() const = 0;  // seconds
  };

  Timer() = default;
  explicit Timer(std::shared_ptr<State> s) : state_(std::move(s)) {}
  Timer(Timer&& o) noexcept = default;
  Timer& operator=(Timer&& o) noexcept {
    if (this != &o) {
      cancel();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void cancel() {
    if (state_) std::exchange(state_, nullptr)->cancel();
  }
  // True while the timer is scheduled (a fired one-shot is no longer active).
  bool isActive() const { return state_ && state_->isActive(); }
  double interval() const { return state_ ? state_->interval() : 0; }
  double tolerance() const { return state_ ? state_->tolerance() : 0; }

 private:
  std::shared_ptr<State> state_;
};

// The main thread's event loop as the services see it.
class RunLoop {
 public:
  virtual ~RunLoop() = default;

  // Runs `task` on the main thread soon, after what is already queued. Callable from any thread.
  virtual void post(std::function<void()> task) = 0;

  // Fires once after `delay` seconds, at most `tolerance` seconds late.
  [[nodiscard]] virtual Timer oneShot(double delay, double tolerance, std::function<void()> fire) = 0;

  // Fires every `interval` seconds, each at most `tolerance` seconds late.
  [[nodiscard]] virtual Timer repeating(double interval, double tolerance, std::function<void()> fire) = 0;

  // A cancellable delay (a one-shot without tolerance).
  [[nodiscard]] Timer delay(double seconds, std::function<void()> fire) { return oneShot(seconds, 0, std::move(fire)); }

  // True on the thread that runs the loop.
  virtual bool isMainThread() const = 0;
};

}  // namespace avrine
