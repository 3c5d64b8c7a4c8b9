#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

#include "shared/core/date.h"

namespace avrine {

// Three clocks, injected everywhere: wall time for records, a monotonic clock for time-outs
// (stops while the machine sleeps) and a continuous clock (keeps counting through sleep).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date now() const = 0;
  virtual double monotonic() const = 0;   // seconds, arbitrary origin
  virtual double continuous() const = 0;  // seconds, arbitrary origin
};

class SystemClock final : public Clock {
 public:
  Date now() const override;
  double monotonic() const override;
  double continuous() const override;
  static SystemClock& shared();
};

// A clock that moves only when told to. Thread-safe.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(Date start = Date(800000000.0)) : wall_(start.seconds) {}
  Date now() const override {
    std::lock_guard l(m_);
    return Date(wall_);
  }
  double monotonic() const override {
    std::lock_guard l(m_);
    return mono_;
  }
  double continuous() const override {
    std::lock_guard l(m_);
    return cont_;
  }
  // Moves every clock forward by `seconds`.
  void advance(double seconds) {
    std::lock_guard l(m_);
    wall_ += seconds;
    mono_ += seconds;
    cont_ += seconds;
  }
  // Simulates a sleep: wall and continuous time pass, the monotonic clock does not.
  void sleepFor(double seconds) {
    std::lock_guard l(m_);
    wall_ += seconds;
    cont_ += seconds;
  }
  // Sets the wall clock only (a user or NTP changing the time).
  void setWall(Date d) {
    std::lock_guard l(m_);
    wall_ = d.seconds;
  }

 private:
  mutable std::mutex m_;
  double wall_;
  double mono_ = 1000.0;
  double cont_ = 1000.0;
};

}  // namespace avrine
