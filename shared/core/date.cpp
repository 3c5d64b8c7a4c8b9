/*
 * Converts Date to and from the system clock, Unix milliseconds and JSON. The clock conversions go
 * through Unix seconds, while JSON holds the seconds since the reference date unchanged.
 */
#include "shared/core/date.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"

namespace avrine {

Date Date::fromSystem(std::chrono::system_clock::time_point tp) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(tp.time_since_epoch()).count();
  return fromUnix(static_cast<double>(us) / 1e6);
}

std::chrono::system_clock::time_point Date::toSystem() const {
  using namespace std::chrono;
  using Rep = system_clock::duration::rep;
  const double ticks = unix() * static_cast<double>(system_clock::period::den) / system_clock::period::num;
  // Half the range is 2^62 for a 64-bit Rep, which a double holds exactly. Limits are tested
  // before the cast because converting an out-of-range double to an integer is undefined.
  constexpr double maxTicks = static_cast<double>(std::numeric_limits<Rep>::max() / 2);
  if (!std::isfinite(ticks) || ticks >= maxTicks)
    return system_clock::time_point(system_clock::duration(static_cast<Rep>(maxTicks)));
  if (ticks <= -maxTicks) return system_clock::time_point(system_clock::duration(static_cast<Rep>(-maxTicks)));
  return system_clock::time_point(system_clock::duration(static_cast<Rep>(ticks)));
}

// Rounding keeps a value a hair below a whole millisecond from losing one to the truncating cast.
long long Date::unixMilliseconds() const { return static_cast<long long>(std::round(unix() * 1000.0)); }

void to_json(nlohmann::json& j, const Date& d) { j = d.seconds; }

void from_json(const nlohmann::json& j, Date& d) {
  if (!j.is_number()) throw json::DecodeError("expected a date (number of seconds)");
  d.seconds = j.get<double>();
  if (!std::isfinite(d.seconds)) throw json::DecodeError("date is not finite");
}

}  // namespace avrine
