#pragma once

// Sleeps on battery: the record of one sleep, why the machine woke while asleep meanwhile, the tuning of
// the sleep-drain features, and the pure rules the sleep watch applies to them.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/date.h"

namespace avrine {

// Tuning of the sleep-drain features; not stored.
struct SleepDrainConfig {
  double minimumSleep = 1200;         // s: shortest gap between two readings on battery that counts as a sleep
  double panelMinimumLoss = 0.05;     // smallest charge loss for the panel line
  double panelLineFor = 10800;        // s: how long after a sleep the panel shows its line
  double alertMinimumLoss = 0.10;     // smallest charge loss of a heavy sleep
  double alertMinimumPerHour = 0.02;  // smallest loss per hour of a heavy sleep
  double keepFor = 2592000;           // s: stored sleeps survive this long before the newest one's end
  std::int64_t maxKept = 200;
};

// Why the machine woke while asleep.
struct WakeCause {
  // In this order.
  enum class Case { lid, network, notification, charger, user, scheduled, other };

  Case kind = Case::other;
  std::optional<std::string> process;  // `scheduled` only: the process that asked for the wake

  static WakeCause lid() { return {Case::lid, std::nullopt}; }
  static WakeCause network() { return {Case::network, std::nullopt}; }
  static WakeCause notification() { return {Case::notification, std::nullopt}; }
  static WakeCause charger() { return {Case::charger, std::nullopt}; }
  static WakeCause user() { return {Case::user, std::nullopt}; }
  static WakeCause scheduled(std::optional<std::string> process = std::nullopt) {
    return {Case::scheduled, std::move(process)};
  }
  static WakeCause other() { return {Case::other, std::nullopt}; }

  // The cause a wake reason names; `process` is kept only for a scheduled wake.
  static WakeCause classify(std::string_view reason, const std::optional<std::string>& process);
  // Maximal runs of letters and numbers (by their Unicode properties), in order.
  static std::vector<std::string> words(std::string_view text);

  bool operator==(const WakeCause& o) const {
    return kind == o.kind && (kind != Case::scheduled || process == o.process);
  }
};

std::string_view caseName(WakeCause::Case c);

void to_json(nlohmann::json& j, const WakeCause& c);
void from_json(const nlohmann::json& j, WakeCause& c);

// One sleep on battery, identified by its start.
struct SleepPeriod {
  Date start;  // the last reading before the sleep
  Date end;    // the first reading after the wake
  double startFraction = 0;
  double endFraction = 0;
  // One entry per wake while asleep between start and end, in log order; absent while the log has not been
  // read or when reading it failed.
  std::optional<std::vector<WakeCause>> wakesWhileAsleep;

  // startFraction − endFraction, 0 when the charge rose.
  double loss() const;
  double duration() const { return end - start; }
  // The most frequent dark-wake cause; on a tie the one met first.
  std::optional<WakeCause> topWakeCause() const;
  bool isHeavy(const SleepDrainConfig& config) const;

  // The stored list (newest first) with `period` added: a stored period with the same start is replaced,
  // periods that ended more than keepFor before the new one's end are dropped, at most maxKept are kept.
  static std::vector<SleepPeriod> merge(const SleepPeriod& period, const std::vector<SleepPeriod>& stored,
                                        const SleepDrainConfig& config);

  bool operator==(const SleepPeriod&) const = default;
};

void to_json(nlohmann::json& j, const SleepPeriod& p);
void from_json(const nlohmann::json& j, SleepPeriod& p);

// The wakes while asleep of the power log between `start` and `end` (both included), in log order. The log holds
// lines of a 25-character time stamp ("yyyy-MM-dd HH:mm:ss +zzzz"), a space, the kind padded with
// spaces, a tab and the message; "Wake Requests" lines name the process that asked for the next wake,
// "DarkWake" lines give the reason after "due to ". Lines that do not fit are skipped.
std::vector<WakeCause> parseWakesWhileAsleep(std::string_view log, Date start, Date end);

// Parses "yyyy-MM-dd HH:mm:ss +zzzz" (exactly that form, a numeric zone offset); none when it does not fit.
std::optional<Date> parsePowerLogDate(std::string_view text);
// Formats a date that way, in the given zone offset (seconds east of UTC).
std::string formatPowerLogDate(Date date, int zoneOffsetSeconds = 0);

}  // namespace avrine

template <>
struct std::hash<avrine::WakeCause> {
  std::size_t operator()(const avrine::WakeCause& c) const noexcept {
    std::size_t h = std::hash<int>()(static_cast<int>(c.kind));
    if (c.kind == avrine::WakeCause::Case::scheduled && c.process) h ^= std::hash<std::string>()(*c.process) * 31 + 1;
    return h;
  }
};
