#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/calendar/calendar.h"
#include "shared/core/date.h"

namespace avrine {

// The average battery draw per weekday over the last 30 days, with this week's and last week's.
struct WeekdayDraw {
  struct Day {
    int weekday = 1;  // the calendar's numbering, 1 = Sunday
    std::optional<double> watts;

    bool operator==(const Day&) const = default;
  };

  // One calendar day of battery use, as the history gives it.
  struct Entry {
    Date day;  // start of the day
    double joules = 0;
    double seconds = 0;  // on battery
  };

  std::vector<Day> days;  // seven, from the calendar's first weekday
  std::optional<double> thisWeek;
  std::optional<double> lastWeek;

  bool operator==(const WeekdayDraw&) const = default;

  // None with fewer than 7 daily summary rows, or without a day of at least 30 minutes on battery.
  // `perDay` holds at most 30 entries, today first.
  static std::optional<WeekdayDraw> build(const std::vector<Entry>& perDay, int dailyRows, Date now,
                                          const cal::Calendar& calendar);
  // Summed joules over summed seconds; none without seconds.
  static std::optional<double> averageWatts(const std::vector<Entry>& entries);
};

// The content of the weekly summary notification.
struct WeeklySummary {
  std::optional<double> perCharge;  // seconds on battery per full charge during the last week
  std::optional<double> change;     // relative change of `perCharge` against the week before
  std::optional<std::string> topApp;
  std::optional<double> topAppShare;  // of the battery energy
  std::optional<double> health;

  bool operator==(const WeeklySummary&) const = default;

  // Over (session seconds, fraction of a full charge used) pairs: seconds per full charge; none when
  // the fractions sum to less than 0.2.
  static std::optional<double> perChargeOf(const std::vector<std::pair<double, double>>& sessions);
  // The latest Monday 10:00:00 at or before `before`; a 10:00 that a DST change skips moves to the next
  // time that exists, one that repeats is taken the first time.
  static std::optional<Date> lastSlot(Date before, const cal::Calendar& calendar);
  static bool isDue(std::optional<Date> lastSent, Date slot) { return !lastSent || *lastSent < slot; }
};

}  // namespace avrine
