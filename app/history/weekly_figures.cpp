/*
 * Turns per-day battery energy into average watts by weekday and by calendar week, charge sessions
 * into seconds per full charge, and a moment into the weekly slot at or before it. Averages divide
 * summed joules by summed seconds, so days with more battery time weigh more. Day and week
 * boundaries come from the calendar passed in; only LastSlot keeps state between calls.
 */
#include "app/history/weekly_figures.h"

namespace avrine {

namespace {

constexpr int kMinimumDailyRows = 7;             // a week of daily summaries
constexpr double kMinimumBatterySeconds = 1800;  // a day counts with half an hour on battery
constexpr double kMinimumChargeUsed = 0.2;
constexpr int kSlotWeekday = 2;  // Monday
constexpr int kSlotHour = 10;

// A weekday or week that no entry matches comes out as none, not as zero watts.
template <class Keep>
std::optional<double> averageOf(const std::vector<WeekdayDraw::Entry>& entries, Keep keep) {
  std::vector<WeekdayDraw::Entry> chosen;
  for (const auto& e : entries)
    if (keep(e)) chosen.push_back(e);
  return WeekdayDraw::averageWatts(chosen);
}

}  // namespace

// Weighted by time: 3600 J over 1800 s and 3600 J over 3600 s give 7200 / 5400 = 1.33 W, not the
// 1.5 W midway between the two days.
std::optional<double> WeekdayDraw::averageWatts(const std::vector<Entry>& entries) {
  double joules = 0, seconds = 0;
  for (const auto& e : entries) {
    joules += e.joules;
    seconds += e.seconds;
  }
  if (entries.empty() || seconds <= 0) return std::nullopt;
  return joules / seconds;
}

std::optional<WeekdayDraw> WeekdayDraw::build(const std::vector<Entry>& perDay, int dailyRows, Date now,
                                              const cal::Calendar& calendar) {
  if (dailyRows < kMinimumDailyRows) return std::nullopt;
  std::vector<Entry> kept;
  for (const auto& e : perDay)
    if (e.seconds >= kMinimumBatterySeconds) kept.push_back(e);
  if (kept.empty()) return std::nullopt;

  WeekdayDraw out;
  const int first = calendar.firstWeekday();
  for (int i = 0; i < 7; ++i) {
    // Weekdays run from 1 to 7: with first = 2 this gives 2 to 7, then (2 + 6 - 1) % 7 + 1 = 1.
    const int weekday = (first + i - 1) % 7 + 1;
    out.days.push_back({weekday, averageOf(kept, [&](const Entry& e) { return calendar.weekday(e.day) == weekday; })});
  }

  // Calendar weeks, so that a week with a DST change keeps its 167 or 169 hours.
  const Date weekStart = calendar.startOfWeek(now);
  const Date weekEnd = calendar.addingDays(weekStart, 7);
  const Date lastWeekStart = calendar.addingDays(weekStart, -7);
  out.thisWeek = averageOf(kept, [&](const Entry& e) { return e.day >= weekStart && e.day < weekEnd; });
  out.lastWeek = averageOf(kept, [&](const Entry& e) { return e.day >= lastWeekStart && e.day < weekStart; });
  return out;
}

namespace weekly_summary {

std::optional<double> perCharge(const std::vector<std::pair<double, double>>& sessions) {
  double seconds = 0, used = 0;
  for (const auto& [s, f] : sessions) {
    seconds += s;
    used += f;
  }
  // The floor also keeps the division away from zero. Sessions of 3600 s using 0.1 and 7200 s
  // using 0.2 give 10800 / 0.3 = 36000 s.
  if (sessions.empty() || used < kMinimumChargeUsed) return std::nullopt;
  return seconds / used;
}

std::optional<Date> lastSlot(Date before, const cal::Calendar& calendar) {
  const Date today = calendar.startOfDay(before);
  // Today's slot may still lie ahead, so look back one day more than a week.
  for (int back = 0; back <= 7; ++back) {
    cal::DateComponents c = calendar.components(calendar.addingDays(today, -back));
    if (c.weekday != kSlotWeekday) continue;
    c.hour = kSlotHour;
    c.minute = 0;
    c.second = 0;
    // On a Monday at 09:00 the slot of back = 0 is still ahead, so the loop runs on to back = 7.
    if (const auto slot = calendar.date(c); slot && *slot <= before) return slot;
  }
  return std::nullopt;
}

std::optional<Date> LastSlot::operator()(Date before, const cal::Calendar& calendar) {
  std::string zone = calendar.timeZoneId();
  // The kept answer holds from slot_ up to, not including, next_; a clock set back before slot_ is
  // worked out again.
  if (slot_ && zone == zone_ && !(before < *slot_) && before < next_) return slot_;
  const auto slot = lastSlot(before, calendar);
  // Eight days on is the Tuesday after the next slot, DST changes or not.
  const auto next = slot ? lastSlot(*slot + 8 * 86400.0, calendar) : std::nullopt;
  slot_.reset();
  if (slot && next && *next > *slot) {
    slot_ = slot;
    next_ = *next;
    zone_ = std::move(zone);
  }
  return slot;
}

}  // namespace weekly_summary

}  // namespace avrine
