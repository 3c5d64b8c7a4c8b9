/*
 * Reads the system's wall, monotonic and boot-time clocks; the last two share readClock, which
 * yields seconds as a double.
 */
#include "shared/core/clock.h"

#include <time.h>

namespace avrine {

namespace {
double readClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  // For example, 5 s and 250000000 ns give 5.25.
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
}  // namespace

Date SystemClock::now() const { return Date::fromSystem(std::chrono::system_clock::now()); }
double SystemClock::monotonic() const { return readClock(CLOCK_MONOTONIC); }
double SystemClock::continuous() const { return readClock(CLOCK_BOOTTIME); }

SystemClock& SystemClock::shared() {
  static SystemClock clock;
  return clock;
}

}  // namespace avrine
