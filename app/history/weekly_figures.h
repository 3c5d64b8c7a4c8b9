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

// When the weekly summary is due and what one charge lasted; the summary itself is the shared record.
namespace weekly_summary {

// Over (session seconds, fraction of a full charge used) pairs: seconds per full charge; none when the
// fractions sum to less than 0.2.
std::optional<double> perCharge(const std::vector<std::pair<double, double>>& sessions);
// The latest Monday 10:00:00 at or before `before`; a 10:00 that a DST change skips moves to the next
// time that exists, one that repeats is taken the first time.
std::optional<Date> lastSlot(Date before, const cal::Calendar& calendar);
// lastSlot asked at every sample: worked out again only once the next slot has come (or in another zone),
// so a week of samples works it out about once.
class LastSlot {
 public:
  std::optional<Date> operator()(Date before, const cal::Calendar& calendar);

 private:
  std::optional<Date> slot_;
  Date next_;  // the slot after slot_: from it on, the answer changes
  std::string zone_;
};
// Nothing sent yet, or the last one sent before the slot.
inline bool isDue(std::optional<Date> lastSent, Date slot) { return !lastSent || *lastSent < slot; }

}  // namespace weekly_summary

}  // namespace avrine
