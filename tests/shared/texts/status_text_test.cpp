/*
 * Compares the functions that turn seconds, watts, percents and dates into display text with
 * literal expected strings. The formatters take no locale argument, so each test on the Texts
 * fixture sets the current locale before it calls one, and teardown resets it. The rounding and
 * joining tests set no locale and run without the fixture.
 */
#include "shared/texts/status_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_status_text {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The worked examples, each in both locales.
struct Example {
  double value;
  // Picked when the loop's locale equals locales[0], en_US; every other locale is compared with
  // de, so a third locale would need its own column.
  const char* en;
  const char* de;
};

TEST_F(Texts, DurationText) {
  // Seconds are cut to whole minutes: 59 s reads 0 min. From 48 hours on the text changes to days
  // and hours and drops the minutes, so 76 h 59 min is 3 d 4 h. A zero hour part stays after days,
  // while a zero minute part goes after hours. Negative, NaN and infinite input reads as zero.
  const Example rows[] = {
      {0, "0\u00a0min", "0\u00a0Min."},
      {59, "0\u00a0min", "0\u00a0Min."},
      {60, "1\u00a0min", "1\u00a0Min."},
      {45 * 60, "45\u00a0min", "45\u00a0Min."},
      {59 * 60 + 59, "59\u00a0min", "59\u00a0Min."},
      {3600, "1\u00a0h", "1\u00a0Std."},
      {3600 + 60, "1\u00a0h\u00a01\u00a0min", "1\u00a0Std.\u00a01\u00a0Min."},
      {2 * 3600 + 5 * 60 + 59, "2\u00a0h\u00a05\u00a0min", "2\u00a0Std.\u00a05\u00a0Min."},
      {48 * 3600 - 60, "47\u00a0h\u00a059\u00a0min", "47\u00a0Std.\u00a059\u00a0Min."},
      {48 * 3600, "2\u00a0d\u00a00\u00a0h", "2\u00a0T.\u00a00\u00a0Std."},
      {74 * 3600, "3\u00a0d\u00a02\u00a0h", "3\u00a0T.\u00a02\u00a0Std."},
      {76 * 3600 + 59 * 60, "3\u00a0d\u00a04\u00a0h", "3\u00a0T.\u00a04\u00a0Std."},
      {-5 * 60, "0\u00a0min", "0\u00a0Min."},
      {kNaN, "0\u00a0min", "0\u00a0Min."},
      {kInf, "0\u00a0min", "0\u00a0Min."},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const Example& row : rows) {
      EXPECT_EQ(StatusText::durationText(row.value), std::string(locale) == locales[0] ? row.en : row.de)
          << locale << " " << row.value;
    }
  }
}

TEST_F(Texts, ClockDurationIsTheSameInEveryLocale) {
  // Hours keep counting past a day, so 27 hours is 27:00.
  const std::pair<double, const char*> rows[] = {
      {59, "0:00"},         {61, "0:01"}, {59 * 60 + 59, "0:59"}, {2 * 3600 + 5 * 60, "2:05"},
      {27 * 3600, "27:00"}, {-1, "0:00"}, {-7200, "0:00"},        {kNaN, "0:00"},
      {-kInf, "0:00"},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const auto& [seconds, text] : rows) EXPECT_EQ(StatusText::clockDuration(seconds), text) << locale << seconds;
  }
}

TEST_F(Texts, WattsText) {
  // One fraction digit below 10 W, none from 10 W on. 0.25, 44.5 and 45.5 are exact in binary, so
  // they are true ties.
  const Example rows[] = {
      {0, "0.0\u00a0W", "0,0\u00a0W"},
      {7.4, "7.4\u00a0W", "7,4\u00a0W"},
      {9.94, "9.9\u00a0W", "9,9\u00a0W"},
      {9.96, "10.0\u00a0W", "10,0\u00a0W"},  // digits chosen on the raw value
      {10, "10\u00a0W", "10\u00a0W"},
      {10.4, "10\u00a0W", "10\u00a0W"},
      {23, "23\u00a0W", "23\u00a0W"},
      {45.6, "46\u00a0W", "46\u00a0W"},
      {1234.4, "1,234\u00a0W", "1.234\u00a0W"},
      {0.25, "0.2\u00a0W", "0,2\u00a0W"},  // ties go to the even digit, as the number format rounds
      {44.5, "44\u00a0W", "44\u00a0W"},
      {45.5, "46\u00a0W", "46\u00a0W"},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const Example& row : rows) {
      EXPECT_EQ(StatusText::wattsText(row.value), std::string(locale) == locales[0] ? row.en : row.de)
          << locale << " " << row.value;
    }
  }
  // The loop above leaves de_DE as the current locale, which is why the expected text is formatted
  // for de_DE.
  const std::string nan = StatusText::wattsText(kNaN);
  EXPECT_EQ(nan, cal::formatFixed(kNaN, 0, "de_DE") + "\u00a0W") << "no fraction digits for a value that is not a number";
}

TEST_F(Texts, PercentText) {
  const Example rows[] = {{0, "0%", "0\u00a0%"}, {80, "80%", "80\u00a0%"}, {100, "100%", "100\u00a0%"}};
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const Example& row : rows) {
      EXPECT_EQ(StatusText::percentText((long long)row.value), std::string(locale) == locales[0] ? row.en : row.de)
          << locale;
    }
  }
}

TEST_F(Texts, ClockTimeInTheShortTimeStyle) {
  // 2024-03-05 13:05:30 UTC is 14:05 in Berlin.
  const Date afternoon = Date::fromUnix(1709643930);
  const Date morning = Date::fromUnix(1709643930 - 6 * 3600);  // 08:05
  L10n::setCurrentLocale("en_US");
  EXPECT_EQ(StatusText::clockTime(afternoon), "2:05 PM");
  EXPECT_EQ(StatusText::clockTime(morning), "8:05 AM");
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(StatusText::clockTime(afternoon), "14:05");
  EXPECT_EQ(StatusText::clockTime(morning), "08:05");
}

// A bound language changes the localized atoms; the number and clock formats follow the user's
// current locale regardless.
TEST_F(Texts, BoundLanguageAppliesToLookupsOnly) {
  L10n::setCurrentLocale("en_US");
  // Has to be a named object: a temporary would be destroyed at the end of this statement, before
  // the lookups below.
  L10n::ScopedOverride german("de");
  EXPECT_EQ(StatusText::percentText(57), "57\u00a0%");
  EXPECT_EQ(StatusText::durationText(2 * 3600 + 5 * 60), "2\u00a0Std.\u00a05\u00a0Min.");
  EXPECT_EQ(StatusText::wattsText(7.4), "7.4\u00a0W");
  EXPECT_EQ(StatusText::clockTime(Date::fromUnix(1709643930)), "2:05 PM");
}

TEST(Rounding, PercentHalvesAwayFromZeroMinutesTruncate) {
  // 0.125 is exactly 12.5 percent and gives 13, where rounding to even would give 12.
  const std::pair<double, long long> percents[] = {{0.0, 0},    {0.005, 1},   {0.125, 13}, {0.5, 50},
                                                   {0.994, 99}, {0.995, 100}, {1.0, 100},  {-0.005, -1}};
  for (const auto& [fraction, percent] : percents) EXPECT_EQ(StatusText::wholePercent(fraction), percent) << fraction;
  // Cut towards zero: -61 s is -1, where rounding down would give -2. NaN and infinity give 0, but
  // the huge finite value stops at 10^15, which fits a long long.
  const std::pair<double, long long> minutes[] = {
      {0, 0}, {59.9, 0}, {60, 1}, {119.99, 1}, {-59, 0}, {-61, -1}, {kNaN, 0}, {kInf, 0}, {1e300, 1000000000000000LL}};
  for (const auto& [seconds, whole] : minutes) EXPECT_EQ(StatusText::wholeMinutes(seconds), whole) << seconds;
}

TEST(Joined, SkipsAbsentAndEmptyParts) {
  using StatusText::joined;
  // Absent and empty parts are left out together with their separator, so five parts give three
  // texts and two separators.
  EXPECT_EQ(joined({"Charging", std::nullopt, "45\u00a0min", "", "80%"}, StatusText::lineSeparator),
            "Charging · 45\u00a0min · 80%");
  EXPECT_EQ(joined({std::nullopt, "Battery"}, StatusText::listSeparator), "Battery");
  EXPECT_EQ(joined({"One.", "Two."}, StatusText::sentenceSeparator), "One. Two.");
  EXPECT_EQ(joined({}, StatusText::lineSeparator), "");
}

}  // namespace
}  // namespace avrine::test_status_text
