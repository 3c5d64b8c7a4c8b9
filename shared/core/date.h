#pragma once

#include <chrono>
#include <compare>
#include <nlohmann/json_fwd.hpp>

namespace avrine {

// A point in time as seconds since 1 January 2001 00:00 UTC, the form every stored record uses.
struct Date {
  double seconds = 0;  // since the reference date

  static constexpr double kUnixOffset = 978307200.0;  // 2001-01-01 in Unix seconds

  constexpr Date() = default;
  constexpr explicit Date(double secondsSinceReference) : seconds(secondsSinceReference) {}

  // Year 1 and year 4001: far enough for "never" yet representable in every clock we convert to.
  static constexpr Date distantPast() { return Date(-63114076800.0); }
  static constexpr Date distantFuture() { return Date(63113904000.0); }

  static constexpr Date fromUnix(double unixSeconds) { return Date(unixSeconds - kUnixOffset); }
  constexpr double unix() const { return seconds + kUnixOffset; }

  static Date fromSystem(std::chrono::system_clock::time_point tp);
  // Clamped to what the system clock can hold, so distant dates never overflow.
  std::chrono::system_clock::time_point toSystem() const;

  // Milliseconds since 1970, rounded half away from zero (the history's time stamps).
  long long unixMilliseconds() const;
  static Date fromUnixMilliseconds(long long ms) { return fromUnix(static_cast<double>(ms) / 1000.0); }

  constexpr Date operator+(double s) const { return Date(seconds + s); }
  constexpr Date operator-(double s) const { return Date(seconds - s); }
  constexpr double operator-(Date other) const { return seconds - other.seconds; }
  constexpr Date& operator+=(double s) {
    seconds += s;
    return *this;
  }
  constexpr auto operator<=>(const Date&) const = default;
  constexpr bool operator==(const Date&) const = default;

  // Seconds from `other` to this date.
  constexpr double timeIntervalSince(Date other) const { return seconds - other.seconds; }
};

void to_json(nlohmann::json& j, const Date& d);
void from_json(const nlohmann::json& j, Date& d);

}  // namespace avrine
