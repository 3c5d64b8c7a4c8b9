/*
 * Runs posted tasks and timer callbacks one at a time on an Asio strand. Each timer is a shared
 * object whose pending wait holds a reference to it, so it stays alive until that wait completes.
 * Cancelling sets atomic flags at once on the calling thread, while the Asio timer itself is
 * started and cancelled only on the strand.
 */
#include "helper/strand_run_loop.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <memory>

namespace avrine {

namespace {

class StrandTimer final : public Timer::State, public std::enable_shared_from_this<StrandTimer> {
 public:
  StrandTimer(asio::strand<asio::io_context::executor_type> strand, double interval, double tolerance, bool repeats,
              std::function<void()> fire)
      : strand_(strand),
        timer_(strand),
        interval_(interval),
        tolerance_(tolerance),
        repeats_(repeats),
        fire_(std::move(fire)) {}

  void start() {
    timer_.expires_after(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(interval_)));
    timer_.async_wait([self = shared_from_this()](std::error_code ec) {
      // A wait that has already expired can complete without an error after a cancel, so the flag
      // is checked as well.
      if (ec || self->cancelled_) return;
      // Cleared before the callback, which therefore already sees a one-shot timer as inactive.
      if (!self->repeats_) self->active_ = false;
      self->fire_();
      // The next wait starts when the callback returns: a 60 s interval with a 2 s callback fires
      // about every 62 s. The callback may cancel its own timer, hence the second check.
      if (self->repeats_ && !self->cancelled_) self->start();
    });
  }

  void cancel() override {
    cancelled_ = true;
    active_ = false;
    // The Asio timer may only be touched on its strand.
    if (strand_.running_in_this_thread()) {
      timer_.cancel();
    } else {
      asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
    }
  }
  bool isActive() const override { return active_; }
  double interval() const override { return interval_; }
  double tolerance() const override { return tolerance_; }

 private:
  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  double interval_;
  double tolerance_;
  bool repeats_;
  std::function<void()> fire_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> active_{true};
};

}  // namespace

void StrandRunLoop::post(std::function<void()> task) { asio::post(strand_, std::move(task)); }

Timer StrandRunLoop::oneShot(double delay, double tolerance, std::function<void()> fire) {
  auto t = std::make_shared<StrandTimer>(strand_, delay, tolerance, false, std::move(fire));
  // Started on the strand, like every other use of the Asio timer.
  if (strand_.running_in_this_thread())
    t->start();
  else
    asio::post(strand_, [t] { t->start(); });
  return Timer(t);
}

Timer StrandRunLoop::repeating(double interval, double tolerance, std::function<void()> fire) {
  auto t = std::make_shared<StrandTimer>(strand_, interval, tolerance, true, std::move(fire));
  if (strand_.running_in_this_thread())
    t->start();
  else
    asio::post(strand_, [t] { t->start(); });
  return Timer(t);
}

}  // namespace avrine
