/*
 * Checks calendar arithmetic, zone tracking, rounding and locale-dependent formatting against
 * fixed expected values. Many cases build an instant from a UTC wall time and ask a New York or a
 * Berlin calendar about it, so that one instant can fall on two different days and clock changes
 * give days of 23 or 25 hours. The tests that set TZ themselves save its old value and put it
 * back, because later tests in the same process would see it.
 */
#include "shared/calendar/calendar.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "shared/l10n/l10n.h"
#include "tests/support/test_support.h"

namespace avrine::cal::test_calendar {
namespace {

// The instant of a UTC wall time.
Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2. timegm
  // reads the fields as UTC whatever TZ says, which keeps the expected instants the same on every
  // machine; mktime would apply the local zone.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return Date::fromUnix(static_cast<double>(timegm(&tm)));
}

// Locale and zone are both named, so these two shared calendars depend neither on TZ nor on L10n's
// current locale.
const Calendar newYork("en_US", "America/New_York");
const Calendar berlin("de_DE", "Europe/Berlin");

TEST(CalendarTest, KeepsItsLocaleAndZone) {
  EXPECT_EQ(newYork.localeId(), "en_US");
  EXPECT_EQ(newYork.timeZoneId(), "America/New_York");
  // The copy must be independent: assigning newYork to it may not change berlin, from which it was
  // made.
  Calendar copy = berlin;
  EXPECT_EQ(copy.timeZoneId(), "Europe/Berlin");
  copy = newYork;
  EXPECT_EQ(copy.localeId(), "en_US");
  EXPECT_EQ(berlin.localeId(), "de_DE");
}

TEST(CalendarTest, ComponentsInTheZone) {
  // 2024-03-10 04:30 UTC is still Saturday evening in New York and Sunday morning in Berlin.
  const Date d = utc(2024, 3, 10, 4, 30, 15);
  // New York is still five hours behind UTC, so 04:30 becomes 23:30 on the 9th. Berlin is one hour
  // ahead and reads 05:30 on the 10th. Weekdays are numbered from 1 for Sunday to 7 for Saturday.
  const auto ny = newYork.components(d);
  EXPECT_EQ(ny.year, 2024);
  EXPECT_EQ(ny.month, 3);
  EXPECT_EQ(ny.day, 9);
  EXPECT_EQ(ny.hour, 23);
  EXPECT_EQ(ny.minute, 30);
  EXPECT_EQ(ny.second, 15);
  EXPECT_EQ(ny.weekday, 7);  // Saturday
  EXPECT_EQ(newYork.dayKey(d), "2024-03-09");
  EXPECT_EQ(berlin.weekday(d), 1);  // Sunday
  EXPECT_EQ(berlin.hour(d), 5);
  EXPECT_EQ(berlin.minute(d), 30);
  EXPECT_EQ(berlin.dayKey(d), "2024-03-10");
  // A fraction of a second before a full minute still belongs to the earlier second.
  EXPECT_EQ(newYork.components(utc(2024, 3, 10, 4, 30, 59) + 0.9995).minute, 30);
}

// An instant, the midnight that opens its local day, and the length of that day. The pointer
// refers to one of the calendars above, which outlive the table.
struct DayCase {
  const Calendar* calendar;
  Date inside;
  Date expectedStart;
  double expectedLength;  // seconds until the next day's start
};

TEST(CalendarTest, StartOfDayAndDayLengthAcrossDst) {
  // Midnight takes the offset in force at that moment. On 10 March New York's day opens at 05:00
  // UTC and the next one at 04:00 UTC, hence 23 hours; on 3 November it opens at 04:00 UTC and the
  // next at 05:00 UTC, hence 25.
  const DayCase cases[] = {
      {&newYork, utc(2024, 3, 10, 16), utc(2024, 3, 10, 5), 23 * 3600},    // spring forward
      {&newYork, utc(2024, 11, 3, 16), utc(2024, 11, 3, 4), 25 * 3600},    // fall back
      {&newYork, utc(2024, 6, 1, 3, 59), utc(2024, 5, 31, 4), 24 * 3600},  // late evening belongs to the day before
      {&berlin, utc(2024, 3, 31, 12), utc(2024, 3, 30, 23), 23 * 3600},
      {&berlin, utc(2024, 10, 27, 12), utc(2024, 10, 26, 22), 25 * 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calendar->timeZoneId() + " " + c.calendar->dayKey(c.inside));
    const Date start = c.calendar->startOfDay(c.inside);
    EXPECT_EQ(start, c.expectedStart);
    // Midnight belongs to the day it opens, so asking again from there must not slip back a day.
    EXPECT_EQ(c.calendar->startOfDay(start), start);
    // Stepping by a calendar day measures the real length; adding a fixed 86400 seconds would fail
    // on the change days.
    EXPECT_EQ(c.calendar->addingDays(start, 1) - start, c.expectedLength);
  }
}

TEST(CalendarTest, AddingDaysKeepsTheWallTimeAcrossDst) {
  // Noon on the Saturday before each change, to noon on the Sunday of the change.
  const Date nySaturday = utc(2024, 3, 9, 17, 0, 0) + 0.25;
  // Noon is 17:00 UTC on Saturday but 16:00 UTC on Sunday, so the instant moves by only 23 hours.
  // The extra 0.25 shows that the fraction of a second survives the step.
  EXPECT_EQ(newYork.addingDays(nySaturday, 1), utc(2024, 3, 10, 16) + 0.25);
  EXPECT_EQ(newYork.addingDays(utc(2024, 3, 10, 16), -1), utc(2024, 3, 9, 17));
  EXPECT_EQ(newYork.addingDays(utc(2024, 11, 2, 16), 1), utc(2024, 11, 3, 17));
  EXPECT_EQ(berlin.addingDays(utc(2024, 3, 30, 11), 1), utc(2024, 3, 31, 10));
  // 365 days later is 30 March 2025, itself a change day: noon moves from 11:00 UTC in winter time
  // to 10:00 UTC in summer time.
  EXPECT_EQ(berlin.addingDays(utc(2024, 3, 30, 11), 365), utc(2025, 3, 30, 10));
  EXPECT_EQ(berlin.addingDays(utc(2024, 3, 30, 11), 0), utc(2024, 3, 30, 11));
  // A wall time that the target day skips lands on the change itself.
  EXPECT_EQ(newYork.addingDays(utc(2024, 3, 9, 7, 30), 1), utc(2024, 3, 10, 7));
}

TEST(CalendarTest, DaysBetweenCountsCalendarDays) {
  EXPECT_EQ(newYork.daysBetween(utc(2024, 3, 9, 23), utc(2024, 3, 11, 3, 59)), 1);  // 18:00 Sat -> 23:59 Sun
  // The sign follows the argument order: an earlier second date gives a negative count.
  EXPECT_EQ(newYork.daysBetween(utc(2024, 3, 11, 12), utc(2024, 3, 9, 12)), -2);
  // This span runs from 00:00 to 23:59 of one Berlin day yet lasts 24 hours 59 minutes. Dividing
  // the elapsed seconds by 86400 would give 1 instead of 0.
  EXPECT_EQ(berlin.daysBetween(utc(2024, 10, 26, 22), utc(2024, 10, 27, 22, 59)), 0);  // the 25-hour day
}

TEST(CalendarTest, DateFromComponentsResolvesSkippedAndRepeatedTimes) {
  struct Case {
    const Calendar* calendar;
    DateComponents wall;
    Date expected;
  };
  // On 10 March New York's clock jumps from 02:00 to 03:00, so 02:00, 02:30 and 03:00 all resolve
  // to 07:00 UTC. On 3 November 01:30 occurs at 05:30 and again at 06:30 UTC, and the earlier one
  // wins; 02:00 occurs just once, at 07:00 UTC.
  const Case cases[] = {
      {&newYork, {2024, 3, 10, 1, 59, 59}, utc(2024, 3, 10, 6, 59, 59)},
      {&newYork, {2024, 3, 10, 2, 30, 0}, utc(2024, 3, 10, 7)},  // skipped: the transition
      {&newYork, {2024, 3, 10, 2, 0, 0}, utc(2024, 3, 10, 7)},
      {&newYork, {2024, 3, 10, 3, 0, 0}, utc(2024, 3, 10, 7)},
      {&newYork, {2024, 11, 3, 1, 30, 0}, utc(2024, 11, 3, 5, 30)},  // repeated: the first (EDT) one
      {&newYork, {2024, 11, 3, 2, 0, 0}, utc(2024, 11, 3, 7)},
      {&berlin, {2024, 3, 31, 2, 30, 0}, utc(2024, 3, 31, 1)},
      {&berlin, {2024, 10, 27, 2, 30, 0}, utc(2024, 10, 27, 0, 30)},
      {&berlin, {2024, 2, 29, 23, 59, 59}, utc(2024, 2, 29, 22, 59, 59)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calendar->timeZoneId() + " " + std::to_string(c.wall.month) + "/" + std::to_string(c.wall.day) +
                 " " + std::to_string(c.wall.hour) + ":" + std::to_string(c.wall.minute));
    EXPECT_EQ(c.calendar->date(c.wall), c.expected);
  }
  // Each entry has one field out of range, such as 29 February in a common year, hour 24 or second
  // -1. date() has to return no value for them, not roll over into a neighbouring day as timegm
  // would.
  const DateComponents invalid[] = {
      {2023, 2, 29, 12, 0, 0}, {2024, 13, 1, 0, 0, 0}, {2024, 1, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0},  {2024, 1, 1, 0, 60, 0}, {2024, 1, 1, 0, 0, -1},
  };
  for (const auto& c : invalid) EXPECT_FALSE(newYork.date(c).has_value()) << c.month << "/" << c.day << " " << c.hour;
}

TEST(CalendarTest, WeekdaysCountFromSunday) {
  // 2024-03-10 was a Sunday.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(newYork.weekday(utc(2024, 3, 10, 12) + i * 86400.0), i + 1) << i;
  // The numbering stays the same where the week begins on Monday: 1 is still Sonntag and 7 Samstag
  // in Berlin.
  EXPECT_EQ(newYork.weekdayName(1), "Sunday");
  EXPECT_EQ(newYork.weekdayName(2, true), "Mon");
  EXPECT_EQ(berlin.weekdayName(1), "Sonntag");
  EXPECT_EQ(berlin.weekdayName(7), "Samstag");
  EXPECT_EQ(newYork.monthName(3), "March");
  EXPECT_EQ(berlin.monthName(3), "März");
  // A month outside 1 to 12 has no name and gives an empty string.
  EXPECT_EQ(newYork.monthName(13), "");
}

TEST(CalendarTest, WeekOfYearFollowsTheLocalesWeek) {
  EXPECT_EQ(newYork.firstWeekday(), 1);
  EXPECT_EQ(berlin.firstWeekday(), 2);
  struct Case {
    Date noonUtc;
    int us;       // Sunday first; the week holding 1 January is week 1
    int germany;  // Monday first; week 1 holds at least 4 days of January
  };
  // 1 January 2021 is a Friday. The American week that holds it ends on Saturday the 2nd, so the
  // 3rd is already in week 2. The German week has only three January days, so it remains week 53
  // of the old year, and week 1 starts on Monday the 4th. 31 December 2024 is a Tuesday whose week
  // has five January days, so both count it as week 1.
  const Case cases[] = {
      {utc(2021, 1, 1, 12), 1, 53},  // Friday
      {utc(2021, 1, 3, 12), 2, 53},  // Sunday
      {utc(2021, 1, 4, 12), 2, 1},   // Monday
      {utc(2024, 1, 7, 12), 2, 1},   // Sunday
      {utc(2024, 12, 28, 12), 52, 52}, {utc(2024, 12, 31, 12), 1, 1}, {utc(2026, 12, 31, 12), 1, 53},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(newYork.dayKey(c.noonUtc));
    EXPECT_EQ(newYork.weekOfYear(c.noonUtc), c.us);
    EXPECT_EQ(berlin.weekOfYear(c.noonUtc), c.germany);
  }
  // Wednesday 2024-03-13: the week starts on Sunday the 10th in New York (a 23-hour day) and on
  // Monday the 11th in Berlin.
  EXPECT_EQ(newYork.startOfWeek(utc(2024, 3, 13, 12)), utc(2024, 3, 10, 5));
  EXPECT_EQ(berlin.startOfWeek(utc(2024, 3, 13, 12)), utc(2024, 3, 10, 23));
  // 23:00 UTC on Sunday is Monday 00:00 in Berlin, and the first instant of a week is its own
  // start.
  EXPECT_EQ(berlin.startOfWeek(utc(2024, 3, 10, 23)), utc(2024, 3, 10, 23));
}

TEST(CalendarTest, ShortTimeAndDateInTheLocalesStyle) {
  const Date afternoon = utc(2024, 7, 4, 19, 5);  // 15:05 in New York, 21:05 in Berlin
  const std::string us = newYork.shortTime(afternoon);
  // Locale data may put an ordinary space or U+202F, a narrow no-break space, before PM, so both
  // are accepted.
  EXPECT_TRUE(us == "3:05 PM" || us == "3:05\u202fPM") << us;
  EXPECT_EQ(berlin.shortTime(afternoon), "21:05");
  // The locale decides the style and the zone decides the hour: a German 24-hour clock showing New
  // York's 15:05.
  EXPECT_EQ(Calendar("de_DE", "America/New_York").shortTime(afternoon), "15:05");
  EXPECT_EQ(newYork.shortDate(afternoon), "7/4/24");
  EXPECT_EQ(berlin.shortDate(afternoon), "04.07.24");
}

TEST(CalendarTest, AbbreviatedDatesInTheLocalesOrder) {
  const Date evening = utc(2024, 3, 5, 22, 40);  // Tuesday 23:40 in Berlin, 17:40 in New York
  const Date later = utc(2024, 3, 7, 12);
  const Date nextYear = utc(2025, 1, 2, 12);
  // The columns are the single date, a range within one year, a range across two years, and the
  // date with its weekday. Within one year the year appears once, at the end; across years both
  // dates carry it.
  const std::pair<Calendar, std::array<const char*, 4>> rows[] = {
      {newYork, {"Mar 5, 2024", "Mar 5 – Mar 7, 2024", "Mar 5, 2024 – Jan 2, 2025", "Tue, Mar 5"}},
      {berlin, {"5. März 2024", "5. März – 7. März 2024", "5. März 2024 – 2. Jan. 2025", "Di., 5. März"}},
  };
  for (const auto& [calendar, texts] : rows) {
    EXPECT_EQ(calendar.abbreviatedDate(evening), texts[0]);
    EXPECT_EQ(calendar.abbreviatedDateRange(evening, later), texts[1]);
    EXPECT_EQ(calendar.abbreviatedDateRange(evening, nextYear), texts[2]);
    EXPECT_EQ(calendar.weekdayDayMonth(evening), texts[3]);
  }
}

TEST(CalendarTest, EmptyIdsTakeL10nsLocaleAndTheSystemZone) {
  // With this override alive, a calendar built without a locale id takes de_DE, and with it a week
  // that begins on Monday.
  L10n::ScopedOverride german(std::nullopt, "de_DE");
  Calendar c;
  EXPECT_EQ(c.localeId(), "de_DE");
  EXPECT_EQ(c.firstWeekday(), 2);
  EXPECT_FALSE(c.timeZoneId().empty());
  EXPECT_EQ(Calendar::current().localeId(), "de_DE");
  // An unknown zone falls back to the system's rather than failing.
  EXPECT_EQ(Calendar("en_US", "Not/AZone").timeZoneId(), c.timeZoneId());

  // The value is copied because setenv may invalidate what getenv returned; afterwards the pointer
  // is only tested for null. That keeps an unset TZ apart from an empty one, which the C library
  // would read as UTC.
  const char* saved = std::getenv("TZ");
  const std::string savedValue = saved ? saved : "";
  setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(Calendar::current().timeZoneId(), "Europe/Berlin");
  if (saved) {
    setenv("TZ", savedValue.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

// Keys and their day starts both ways, from one kept calendar that follows the system's zone.
TEST(SystemDayKeysTest, KeysFollowTheDayAndTheSystemsZoneAcrossMidnightsAndClockChanges) {
  const char* saved = std::getenv("TZ");
  const std::string savedValue = saved ? saved : "";
  // One object serves every zone and offset below, so whatever it remembers from an earlier
  // question must not leak into a later answer.
  SystemDayKeys keys;
  // 2025-03-30 is Berlin's spring-forward day (23 hours), 2025-10-26 its fall-back day (25 hours).
  const Date springMidnight = Date::fromUnix(1743289200);  // 2025-03-30 00:00 +01:00
  const Date fallMidnight = Date::fromUnix(1761429600);    // 2025-10-26 00:00 +02:00
  // Seconds from each midnight. 82800 is 23 hours, where Berlin's spring day ends, 86400 an
  // ordinary day's length, and 90000 is 25 hours, where its autumn day ends; their neighbours test
  // both sides. The jump back to -86400 and the repeated -1 make the questions run backwards as
  // well as forwards.
  const double offsets[] = {-1, 0, 1, 3600, 82799, 82800, 86399, 86400, 90000, -86400, -1};
  // Berlin comes twice, so that returning to an earlier zone is tested too.
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Europe/Berlin"}) {
    setenv("TZ", zone, 1);
    // Called after setenv and before any key is asked for, so that the keys below belong to the
    // new zone.
    keys.recheckZone();
    const Calendar reference("en_US_POSIX", zone);
    for (Date base : {springMidnight, fallMidnight})
      for (double o : offsets) {
        SCOPED_TRACE(testing::Message() << zone << " " << base.unix() << " + " << o);
        const std::string key = keys(base + o);
        EXPECT_EQ(key, reference.dayKey(base + o));
        // The way back leads to the day's first instant, not to the instant asked about: an hour
        // past Berlin's midnight gives that midnight again.
        EXPECT_EQ(keys.dayStart(key), reference.startOfDay(base + o));
      }
    // A key needs padded fields, no trailing text and a date that exists; 30 February fails
    // although its shape is right.
    for (const char* notADay : {"", "2025-3-30", "2025-03-30x", "2025-13-01", "2025-02-30", "day"})
      EXPECT_EQ(keys.dayStart(notADay), std::nullopt) << notADay;
  }
  saved ? setenv("TZ", savedValue.c_str(), 1) : unsetenv("TZ");
}

// The system's zone is asked again only once the interval has passed since the last look, or at once when
// TZ names another zone: a changed /etc/localtime shows on the next look, not at every calendar.
TEST(ZoneWatchTest, AsksTheSystemAtMostOncePerIntervalUnlessTzChanges) {
  // The watch reads these through its callbacks, so the test can move the zone, the clock and TZ
  // by plain assignment. lookups counts how often the system's zone is really fetched.
  std::string systemZone = "Europe/Berlin", tz;
  int lookups = 0;
  double now = 1000;
  ZoneWatch watch([&] { return ++lookups, systemZone; }, [&] { return now; }, [&] { return tz; });

  EXPECT_EQ(watch.zoneId(), "Europe/Berlin");
  EXPECT_EQ(lookups, 1);
  // /etc/localtime replaced: within the minute the last answer stands, without asking.
  systemZone = "America/New_York";
  // The last look was at 1000, so at 1059.9 the interval of 60 seconds is not yet over.
  for (const double at : {1000.0, 1030.0, 1059.9}) {
    now = at;
    EXPECT_EQ(watch.zoneId(), "Europe/Berlin") << at;
  }
  EXPECT_EQ(lookups, 1);
  // A minute after the last look: seen.
  now = 1060;
  EXPECT_EQ(watch.zoneId(), "America/New_York");
  EXPECT_EQ(lookups, 2);
  // The look at 1060 starts a new interval, so a second later the kept answer is used again.
  now = 1061;
  EXPECT_EQ(watch.zoneId(), "America/New_York");
  EXPECT_EQ(lookups, 2);
  // TZ set, changed and unset: each seen at once.
  for (const char* value : {"Asia/Tokyo", "UTC", ""}) {
    tz = value;
    systemZone = *value ? value : "Europe/Berlin";
    EXPECT_EQ(watch.zoneId(), systemZone) << value;
  }
  // Two lookups from before plus one for each of the three TZ values. The clock stood at 1061 all
  // the while, so the interval cannot have caused them.
  EXPECT_EQ(lookups, 5);
}

TEST(RoundingTest, HalfAwayFromZero) {
  // Ties move away from zero on both sides, so -2.5 gives -3 and not -2. 1e15 + 0.5 is a true tie
  // as well, since doubles of that size still hold eighths.
  const std::pair<double, double> cases[] = {{2.5, 3},    {-2.5, -3}, {0.5, 1}, {-0.5, -1}, {1.49, 1},
                                             {-1.49, -1}, {2.51, 3},  {0.0, 0}, {3.0, 3},   {1e15 + 0.5, 1e15 + 1}};
  for (auto [in, out] : cases) EXPECT_EQ(roundHalfAwayFromZero(in), out) << in;
  EXPECT_EQ(roundToInteger(2.5), 3);
  EXPECT_EQ(roundToInteger(-2.5), -3);
  // Casting NaN or an out-of-range double to an integer is undefined in C++, so these need results
  // of their own: 0 for NaN, and the nearest limit for values too large or too small.
  EXPECT_EQ(roundToInteger(std::nan("")), 0);
  EXPECT_EQ(roundToInteger(1e300), std::numeric_limits<long long>::max());
  EXPECT_EQ(roundToInteger(-std::numeric_limits<double>::infinity()), std::numeric_limits<long long>::min());
}

TEST(NumberFormatTest, FixedGroupedAndPercentPerLocale) {
  struct Case {
    std::string got;
    std::string expected;
  };
  // 2.25 and 0.125 are exact in binary and therefore real ties; rounding half to even would give
  // 2.2 and 0,12. formatPercent takes a fraction, so 0.005 is half a percent and rounds up to 1%.
  // German puts a no-break space, U+00A0, before the sign.
  const Case cases[] = {
      {formatFixed(1234.5, 1, "en_US"), "1,234.5"},
      {formatFixed(1234.5, 1, "de_DE"), "1.234,5"},
      {formatFixed(2.25, 1, "en_US"), "2.3"},  // half away from zero, not to even
      {formatFixed(-2.25, 1, "en_US"), "-2.3"},
      {formatFixed(0.125, 2, "de_DE"), "0,13"},
      {formatFixed(-0.04, 1, "en_US"), "0.0"},  // never "-0.0"
      {formatFixed(7, 0, "en_US"), "7"},
      {formatInteger(1234567, true, "en_US"), "1,234,567"},
      {formatInteger(1234567, true, "de_DE"), "1.234.567"},
      {formatInteger(-1234567, false, "de_DE"), "-1234567"},
      {formatPercent(0.57, 0, "en_US"), "57%"},
      {formatPercent(0.57, 0, "de_DE"), "57\u00a0%"},
      {formatPercent(0.1234, 1, "de_DE"), "12,3\u00a0%"},
      {formatPercent(0.005, 0, "en_US"), "1%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  // Without a locale argument the number follows L10n's current locale. The table above names its
  // locales and was filled before this override.
  L10n::ScopedOverride german(std::nullopt, "de_DE");
  EXPECT_EQ(formatFixed(1.5, 1), "1,5");
}

// Without a locale named, times, numbers and units each follow their own variable of the environment:
// an English user with British times and measures reads "23:20" and °C.
TEST(NumberFormatTest, EachKindFollowsItsOwnLocaleVariable) {
  // The lc fields and lang are values for environment variables, where null means unset, not
  // empty. time, number and unit are the expected results. lcAll stands last with a default so
  // that most rows can omit it.
  struct Case {
    const char* lang;
    const char* lcTime;
    const char* lcNumeric;
    const char* lcMeasurement;
    const char* time;
    const char* number;
    TemperatureUnit unit;
    const char* lcAll = nullptr;
  };
  // An unset variable falls back to LANG, and LC_ALL beats them all. With LANG en_US and only
  // LC_TIME set to C, the clock turns to 23:20 while the unit stays Fahrenheit. In the last row
  // LC_ALL=C wins over en_US for both time and measurement.
  const Case cases[] = {
      {"en_US.UTF-8", nullptr, nullptr, nullptr, "11:20 PM", "1,234.5", TemperatureUnit::fahrenheit},
      {"en_US.UTF-8", "en_GB.UTF-8", nullptr, "en_GB.UTF-8", "23:20", "1,234.5", TemperatureUnit::celsius},
      {"C.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", nullptr, "23:20", "1.234,5", TemperatureUnit::celsius},
      {"de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "11:20 PM", "1,234.5", TemperatureUnit::fahrenheit},
      // The C locales, glibc's C.UTF-8 among them, are metric with a 24-hour clock.
      {"C.UTF-8", nullptr, nullptr, nullptr, "23:20", "1,234.5", TemperatureUnit::celsius},
      {"C", nullptr, nullptr, nullptr, "23:20", "1,234.5", TemperatureUnit::celsius},
      {"POSIX", nullptr, nullptr, nullptr, "23:20", "1,234.5", TemperatureUnit::celsius},
      {"en_US.UTF-8", "C.UTF-8", nullptr, "C", "23:20", "1,234.5", TemperatureUnit::celsius},
      {"en_US.UTF-8", "C", nullptr, nullptr, "23:20", "1,234.5", TemperatureUnit::fahrenheit},
      {"en_US.UTF-8", nullptr, nullptr, "C.UTF-8", "11:20 PM", "1,234.5", TemperatureUnit::celsius},
      {"en_US.UTF-8", nullptr, nullptr, nullptr, "23:20", "1,234.5", TemperatureUnit::celsius, "C.UTF-8"},
      {"en_US.UTF-8", "en_US.UTF-8", nullptr, "en_US.UTF-8", "23:20", "1,234.5", TemperatureUnit::celsius, "C"},
  };
  // Clears any locale set in L10n, so that the environment decides.
  L10n::setCurrentLocale(std::nullopt);
  const auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + (c.lcTime ? c.lcTime : "-") + " " + (c.lcNumeric ? c.lcNumeric : "-") +
                 " " + (c.lcMeasurement ? c.lcMeasurement : "-") + " " + (c.lcAll ? c.lcAll : "-"));
    // Variables that a row leaves out are passed as nullopt, so that the settings of the machine
    // running the test cannot influence the result.
    test::ScopedEnvironment environment({{"LANGUAGE", std::nullopt},
                                         {"LC_ALL", value(c.lcAll)},
                                         {"LC_MESSAGES", std::nullopt},
                                         {"LANG", value(c.lang)},
                                         {"LC_TIME", value(c.lcTime)},
                                         {"LC_NUMERIC", value(c.lcNumeric)},
                                         {"LC_MEASUREMENT", value(c.lcMeasurement)}});
    // The empty locale id leaves the style to the environment, while the named zone fixes the
    // hour: 23:20 UTC can only read 23:20 or 11:20 PM.
    std::string time = Calendar({}, "UTC").shortTime(utc(2026, 3, 10, 23, 20));
    // U+202F takes three bytes in UTF-8, hence the 3. Turning it into an ordinary space lets one
    // expected text match either form.
    if (const auto narrow = time.find("\u202f"); narrow != std::string::npos) time.replace(narrow, 3, " ");
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(formatFixed(1234.5, 1), c.number);
    EXPECT_EQ(preferredTemperatureUnit(), c.unit);
  }
}

// The region decides, not the language: en_US and en_GB are both English but differ in their unit.
TEST(NumberFormatTest, PreferredTemperatureUnit) {
  EXPECT_EQ(preferredTemperatureUnit("en_US"), TemperatureUnit::fahrenheit);
  EXPECT_EQ(preferredTemperatureUnit("en_GB"), TemperatureUnit::celsius);
  EXPECT_EQ(preferredTemperatureUnit("de_DE"), TemperatureUnit::celsius);
  EXPECT_EQ(preferredTemperatureUnit(L10n::kPosixLocale), TemperatureUnit::celsius);
}

}  // namespace
}  // namespace avrine::cal::test_calendar
