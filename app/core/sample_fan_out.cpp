/*
 * Passes each sample through the app's per-sample services and keeps the daily count of metered
 * traffic. The call operator runs the bound steps one after another; among them the count takes
 * the sample's network delta, updates the stored day and may answer with a notice, which is turned
 * into text and posted.
 */
#include "app/core/sample_fan_out.h"

#include <cstdio>
#include <limits>

#include "app/texts/phrases.h"
#include "shared/calendar/calendar.h"
#include "shared/core/json_coding.h"
#include "shared/records/battery_health.h"

namespace avrine {

// Data-limit tally ---------------------------------------------------------------------------------

DataLimitTally::DataLimitTally(Defaults& defaults, DayKey dayKey)
    : defaults_(defaults), dayKey_(dayKey ? std::move(dayKey) : DayKey(&DataLimitTally::currentDayKey)) {
  // Text that does not decode leaves the state as constructed; its empty day differs from a date
  // key, so the first sample starts a new day.
  if (auto text = defaults_.string(kDefaultsKey))
    if (auto stored = json::decode<DataLimitState>(*text)) state_ = *stored;
}

namespace {

// The stored tally is a file anyone can edit, and counters can jump: the sum stays at the 64-bit limit
// instead of wrapping around.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum can overflow only when both numbers have the same sign, so the sign of `b` tells which
  // end was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::string DataLimitTally::currentDayKey(Date date) {
  const auto c = cal::Calendar::current().components(date);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buffer;
}

std::optional<DataLimitTally::Notice> DataLimitTally::add(const std::optional<NetworkDelta>& delta, bool metered,
                                                          bool alertOn, int limitGB, Date now) {
  // Widened before multiplying: 3 GB is 3,000,000,000 bytes, already too much for a 32-bit int.
  const std::int64_t limit = alertOn ? static_cast<std::int64_t>(limitGB) * 1'000'000'000 : 0;
  std::int64_t bytes = 0;
  if (delta)
    for (const std::int64_t part : {delta->wifiIn, delta->wifiOut, delta->ethernetIn, delta->ethernetOut})
      bytes = saturatingAdd(bytes, part);
  const std::string today = dayKey_(now);

  // Any other day key, even an earlier one after a clock change, starts again from 0 bytes and not
  // notified.
  const bool sameDay = today == state_.day;
  std::int64_t used = sameDay ? state_.meteredBytes : 0;
  const bool notified = sameDay && state_.notified;
  // Metered bytes count even with the alert off, so switching it on later in the day takes the
  // earlier traffic into account.
  if (metered && bytes > 0) used = saturatingAdd(used, bytes);
  // With a limit of 5 GB, 4.9 GB used and 0.2 GB more give 5.1 GB, which crosses it; reaching the
  // limit exactly is enough.
  const bool crossed = alertOn && used >= limit;

  // Once set, `notified` stays for the day, so raising the limit after a notice brings no second
  // one.
  DataLimitState next{today, used, notified || crossed};
  if (next != state_) {
    state_ = next;
    try {
      defaults_.setString(kDefaultsKey, json::encode(state_));
    } catch (const std::exception&) {
      // Kept in memory; the next change tries again.
    }
  }
  // `notified` still holds the value from before this sample, so only the sample that first
  // crosses gets a notice, even if storing the state failed.
  if (crossed && !notified) return Notice{used, limit};
  return std::nullopt;
}

// Fan-out ------------------------------------------------------------------------------------------

SampleFanOut::SampleFanOut(Steps steps, SettingsStore& settings, DataLimitTally tally, const Clock& clock)
    : steps_(std::move(steps)), settings_(settings), tally_(std::move(tally)), clock_(clock) {}

void SampleFanOut::operator()(const Estimate& estimate, const Reading& reading, const SystemLoad& load) {
  steps_.updateSharedState(estimate, reading, load, steps_.networkDelta(), steps_.metered(), clock_.now());
  // The scan of single apps needs both settings on.
  if (settings_.trackNetwork.value() && settings_.trackNetworkApps.value()) steps_.scanNetworkApps(clock_.now());
  countDataLimit();
  steps_.refreshAccessories(clock_.now(), kAccessoryInterval);
  steps_.evaluateInstantAlerts(estimate, reading, load, clock_.now());
  steps_.evaluateCalendar(estimate, clock_.now());
  steps_.observeSleep(reading);
  // One health record, worked out from this reading, serves both the weekly summary and the
  // service alerts.
  const BatteryHealth health = BatteryHealth::fromReading(reading);
  steps_.checkWeeklySummary(settings_.weeklySummary.value(), health.capacity, clock_.now());
  steps_.checkServiceAlerts(settings_.serviceAlert.value(), health);
}

void SampleFanOut::countDataLimit() {
  auto notice = tally_.add(steps_.networkDelta(), steps_.metered(), settings_.dataLimitAlert.value(),
                           settings_.dataLimitGB.value(), clock_.now());
  if (!notice) return;
  const auto text = Phrases::dataLimitNotification(notice->used, notice->limit);
  steps_.postDataLimit(text.title, text.body);
}

}  // namespace avrine
