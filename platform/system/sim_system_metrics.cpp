/*
 * Serves preset metrics: setters store values and readers return them under one mutex, so one
 * thread can change them while another samples. Only cpuTicks() computes anything.
 */
#include "platform/system/sim_system_metrics.h"

#include <algorithm>
#include <cmath>

namespace avrine {

std::optional<CPUTicks> SimSystemMetrics::cpuTicks() {
  std::lock_guard l(m_);
  if (!script_.empty()) {
    // An absent entry is remembered too, so a script ending in one keeps failing afterwards unless
    // a steady load is set.
    last_ = script_.front();
    script_.pop_front();
    return last_;
  }
  if (clock_) {
    // Negative time is raised to 0 before the unsigned conversion. At 10 s with busy_ 0.3, total
    // is 1000 and busy 300, giving user 200, system 100 and idle 700.
    const auto total = static_cast<std::uint64_t>(std::llround(std::max(0.0, clock_->monotonic()) * 100));
    const auto busy = static_cast<std::uint64_t>(std::llround(static_cast<double>(total) * busy_));
    const std::uint64_t user = busy * 2 / 3;
    return CPUTicks{user, busy - user, total - busy, 0};
  }
  return last_;
}

std::optional<std::array<double, 3>> SimSystemMetrics::loadAverages() {
  std::lock_guard l(m_);
  return load_;
}

int SimSystemMetrics::thermalState() {
  std::lock_guard l(m_);
  return thermal_;
}

bool SimSystemMetrics::thermalStateKnown() {
  std::lock_guard l(m_);
  return thermalKnown_;
}

bool SimSystemMetrics::lowPowerMode() {
  std::lock_guard l(m_);
  return lowPower_;
}

void SimSystemMetrics::scriptTicks(std::deque<std::optional<CPUTicks>> ticks) {
  std::lock_guard l(m_);
  script_ = std::move(ticks);
}

void SimSystemMetrics::setSteadyLoad(const Clock& clock, double busy) {
  std::lock_guard l(m_);
  // Only the address is kept, so the clock must outlive its use here.
  clock_ = &clock;
  // The upper bound keeps busy from exceeding total, where the idle subtraction would wrap.
  busy_ = std::clamp(busy, 0.0, 1.0);
}

void SimSystemMetrics::setLoadAverages(std::optional<std::array<double, 3>> values) {
  std::lock_guard l(m_);
  load_ = values;
}

void SimSystemMetrics::setThermalState(int state) {
  std::lock_guard l(m_);
  thermal_ = state;
}

void SimSystemMetrics::setThermalStateKnown(bool known) {
  std::lock_guard l(m_);
  thermalKnown_ = known;
}

void SimSystemMetrics::setLowPowerMode(bool on) {
  std::lock_guard l(m_);
  lowPower_ = on;
}

}  // namespace avrine
