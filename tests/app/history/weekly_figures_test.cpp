#include "app/history/weekly_figures.h"

#include <gtest/gtest.h>

#include <map>

namespace avrine::test_weekly_figures {
namespace {

using Entry = WeekdayDraw::Entry;
using Day = WeekdayDraw::Day;

// Thursday 2025-03-06 12:00 UTC.
constexpr Date kNow = Date::fromUnix(1741262400);
constexpr Date kToday = Date::fromUnix(1741219200);
constexpr double kDay = 86400;

const cal::Calendar sundayFirst("en_US", "UTC");
const cal::Calendar mondayFirst("de_DE", "UTC");

// Thirty days, today first, each with the battery use `use(i)` gives for i days ago.
template <class Use>
std::vector<Entry> days(Use use) {
  std::vector<Entry> out;
  for (int i = 0; i < 30; ++i) out.push_back(use(i, Entry{kToday - i * kDay, 0, 0}));
  return out;
}
Entry used(Entry e, double watts, double seconds) { return {e.day, watts * seconds, seconds}; }

// Weekday numbers in the calendar's order with the given watts (absent where not listed).
std::vector<Day> week(std::vector<int> order, std::map<int, double> watts) {
  std::vector<Day> out;
  for (int w : order) out.push_back({w, watts.count(w) ? std::optional<double>(watts[w]) : std::nullopt});
  return out;
}

TEST(WeekdayDrawTest, BuildsFromTablesOfDays) {
  const std::vector<int> sunFirst = {1, 2, 3, 4, 5, 6, 7}, monFirst = {2, 3, 4, 5, 6, 7, 1};
  const auto everyDay10W = days([](int, Entry e) { return used(e, 10, 3600); });
  // 2025-03-03 and 2025-02-24 are Mondays: 3 and 10 days ago.
  const auto mondays = days([](int i, Entry e) {
    if (i == 3) return used(e, 10, 3600);
    if (i == 10) return used(e, 20, 10800);
    return used(e, 50, 1799);  // below half an hour: left out
  });
  const auto longAgo = days([](int i, Entry e) { return i >= 20 ? used(e, 10, 3600) : e; });
  // This Sunday-first week began 4 days ago (Sunday 2 March), the one before 11 days ago.
  const auto edges = days([](int i, Entry e) {
    if (i == 4) return used(e, 10, 3600);
    if (i == 11) return used(e, 20, 3600);
    return e;
  });
  struct Case {
    const char* name;
    std::vector<Entry> perDay;
    int rows;
    const cal::Calendar* calendar;
    std::optional<WeekdayDraw> expected;
  };
  const Case cases[] = {
      {"six daily rows are not a week", everyDay10W, 6, &sundayFirst, std::nullopt},
      {"seven are", everyDay10W, 7, &sundayFirst,
       WeekdayDraw{week(sunFirst, {{1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}, {6, 10}, {7, 10}}), 10.0, 10.0}},
      {"no day with half an hour on battery", days([](int, Entry e) { return used(e, 10, 1799); }), 30, &sundayFirst,
       std::nullopt},
      {"only Mondays: energy over time, not the mean of the days", mondays, 30, &mondayFirst,
       WeekdayDraw{week(monFirst, {{2, 17.5}}), 10.0, 20.0}},
      {"nothing in the last two weeks", longAgo, 30, &mondayFirst,
       WeekdayDraw{week(monFirst, {{1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}, {6, 10}, {7, 10}}), std::nullopt,
                   std::nullopt}},
      {"days starting exactly at the week starts", edges, 30, &sundayFirst,
       WeekdayDraw{week(sunFirst, {{1, 15}}), 10.0, 20.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WeekdayDraw::build(c.perDay, c.rows, kNow, *c.calendar), c.expected);
  }
}

TEST(WeekdayDrawTest, AverageWatts) {
  EXPECT_EQ(WeekdayDraw::averageWatts({}), std::nullopt);
  EXPECT_EQ(WeekdayDraw::averageWatts({{kToday, 36000, 3600}}), 10.0);
  EXPECT_EQ(WeekdayDraw::averageWatts({{kToday, 5, 0}}), std::nullopt);
}

TEST(WeekdayDrawTest, WeeksFollowTheCalendarAcrossADstChange) {
  // Berlin, Monday first: the week of 31 March 2025 begins on the first Monday after the clocks went
  // forward; the week before it has only 167 hours.
  const cal::Calendar berlin("de_DE", "Europe/Berlin");
  const Date now = Date::fromUnix(1743577200);         // Wednesday 2 April 09:00
  const Date thisMonday = Date::fromUnix(1743372000);  // 31 March 00:00 +02:00
  const Date lastMonday = Date::fromUnix(1742770800);  // 24 March 00:00 +01:00
  const std::vector<Entry> perDay = {
      {thisMonday, 36000, 3600},          // 10 W
      {lastMonday, 72000, 3600},          // 20 W
      {lastMonday - kDay, 108000, 3600},  // the Sunday before: neither week
  };
  const auto draw = WeekdayDraw::build(perDay, 30, now, berlin);
  ASSERT_TRUE(draw);
  EXPECT_EQ(draw->thisWeek, 10.0);
  EXPECT_EQ(draw->lastWeek, 20.0);
  EXPECT_EQ(draw->days.front(), (Day{2, 15.0}));
}

TEST(WeeklySummaryTest, PerChargeAndWhenItIsDue) {
  const auto perCharge = weekly_summary::perCharge({{3600, 0.1}, {7200, 0.2}});
  ASSERT_TRUE(perCharge);
  EXPECT_NEAR(*perCharge, 36000, 1e-9);
  EXPECT_EQ(weekly_summary::perCharge({{3600, 0.1}, {1800, 0.05}}), std::nullopt);
  EXPECT_EQ(weekly_summary::perCharge({}), std::nullopt);

  const Date slot = Date::fromUnix(1743408000);
  EXPECT_TRUE(weekly_summary::isDue(std::nullopt, slot));
  EXPECT_FALSE(weekly_summary::isDue(slot, slot));
  EXPECT_TRUE(weekly_summary::isDue(slot - 1, slot));
  EXPECT_FALSE(weekly_summary::isDue(slot + 3600, slot));
}

TEST(WeeklySummaryTest, LastSlotIsTheLatestMonday10AtOrBefore) {
  struct Case {
    const char* name;
    Date before;
    Date expected;
  };
  // Berlin: Monday 31 March 2025 10:00 is 08:00 UTC (summer time since the day before); Monday 24 March
  // 10:00 was 09:00 UTC.
  const Date slot = Date::fromUnix(1743408000);
  const Date previous = Date::fromUnix(1742806800);
  const Case cases[] = {
      {"Wednesday 09:00: the Monday two days before", Date::fromUnix(1743577200), slot},
      {"Monday 09:59: the Monday a week before, across the change", Date::fromUnix(1743407940), previous},
      {"Monday exactly 10:00: that moment", slot, slot},
      {"Monday a second later", slot + 1, slot},
      {"Sunday night", slot - 36000, previous},
  };
  const cal::Calendar berlin("de_DE", "Europe/Berlin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(weekly_summary::lastSlot(c.before, berlin), c.expected);
  }
}

// Asked at every sample, the kept slot answers what working it out anew answers: three weeks around the
// change to summer time, then in another zone, then back in time (a clock set back).
TEST(WeeklySummaryTest, TheKeptSlotAnswersAsLastSlotAtEverySample) {
  const cal::Calendar berlin("de_DE", "Europe/Berlin");
  const cal::Calendar newYork("en_US", "America/New_York");
  weekly_summary::LastSlot kept;
  const Date from = Date::fromUnix(1742806800) - 2 * 86400.0;  // Saturday 22 March 2025
  int asked = 0;
  const auto check = [&](Date at, const cal::Calendar& calendar) {
    ++asked;
    EXPECT_EQ(kept(at, calendar), weekly_summary::lastSlot(at, calendar)) << at.unix() << " " << calendar.timeZoneId();
  };
  // Every 17 minutes, and each second around the slots.
  for (Date at = from; at < from + 21 * 86400.0; at = at + 1020.0) check(at, berlin);
  for (const double slot : {1742806800.0, 1743408000.0, 1744012800.0})
    for (double d = -2; d <= 2; ++d) check(Date::fromUnix(slot + d), berlin);
  for (Date at = from; at < from + 10 * 86400.0; at = at + 1020.0) check(at, newYork);
  for (Date at = from + 21 * 86400.0; at > from; at = at - 3000.0) check(at, berlin);
  EXPECT_GT(asked, 2500);
}

}  // namespace
}  // namespace avrine::test_weekly_figures
