#include "app/charge/top_up_schedule.h"

namespace avrine {

std::optional<Date> nextTarget(const TopUpSchedule& schedule, Date now, const cal::Calendar& calendar) {
  if (schedule.weekdays.empty()) return std::nullopt;
  const Date day0 = calendar.startOfDay(now);
  // Eight days, so that a weekday whose time has passed today is found again a week later.
  for (int offset = 0; offset <= 7; ++offset) {
    const Date day = calendar.addingDays(day0, offset);
    auto c = calendar.components(day);
    if (!schedule.weekdays.count(c.weekday)) continue;
    c.hour = schedule.hour;
    c.minute = schedule.minute;
    c.second = 0;
    const auto candidate = calendar.date(c);
    if (candidate && *candidate >= now) return candidate;
  }
  return std::nullopt;
}

}  // namespace avrine
