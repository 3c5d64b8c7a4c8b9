#include "app/charge/top_up_schedule.h"

#include <gtest/gtest.h>

namespace avrine::test_top_up_schedule {
namespace {

// New York: clocks jump from 02:00 to 03:00 on Sunday 10 March 2024 and repeat 01:00-02:00 on Sunday
// 3 November 2024. Times below are Unix seconds of those wall times.
const cal::Calendar kNewYork("en_US", "America/New_York");

Date at(double unixSeconds) { return Date::fromUnix(unixSeconds); }

constexpr double kMonday0759 = 1709557140;  // Monday 4 March 2024, 07:59 EST
constexpr double kMonday0800 = 1709557200;
constexpr double kMonday0801 = 1709557260;
constexpr double kNextMonday0800 = 1710158400;        // 11 March, 08:00 EDT: one day of the week is 23 h long
constexpr double kSpringSunday0000 = 1710046800;      // 10 March, 00:00 EST
constexpr double kSpringSunday0300 = 1710054000;      // 10 March, 03:00 EDT, right after the jump
constexpr double kFallSunday0000 = 1730606400;        // 3 November, 00:00 EDT
constexpr double kFallSunday0130First = 1730611800;   // 01:30 EDT, the first of the two
constexpr double kFallSunday0145Second = 1730616300;  // 01:45 EST, the second time round
constexpr double kNextSunday0130 = 1731220200;        // 10 November, 01:30 EST
constexpr double kSunday1200 = 1709485200;            // Sunday 3 March 2024, 12:00 EST
constexpr double kSaturday0800 = 1709989200;          // Saturday 9 March 2024, 08:00 EST

TEST(TopUpScheduleNextTargetTest, FindsTheNextFullByTimeAcrossClockChanges) {
  struct Row {
    const char* name;
    TopUpSchedule schedule;
    double now;
    std::optional<double> want;
  };
  const Row rows[] = {
      {"a minute before, the same day", {{2}, 8, 0}, kMonday0759, kMonday0800},
      {"exactly at the target", {{2}, 8, 0}, kMonday0800, kMonday0800},
      {"a minute after, a week later across the spring change", {{2}, 8, 0}, kMonday0801, kNextMonday0800},
      {"a skipped time gives the first time after the jump", {{1}, 2, 30}, kSpringSunday0000, kSpringSunday0300},
      {"a repeated time gives its first occurrence", {{1}, 1, 30}, kFallSunday0000, kFallSunday0130First},
      {"past the first occurrence, the next week", {{1}, 1, 30}, kFallSunday0145Second, kNextSunday0130},
      {"six days ahead", {{7}, 8, 0}, kSunday1200, kSaturday0800},
      {"the nearest of several days", {{2, 3, 4, 5, 6}, 8, 0}, kSunday1200, kSunday1200 + 20 * 3600},
      {"no weekdays", {{}, 8, 0}, kMonday0759, std::nullopt},
      {"an hour no day has", {{1, 2, 3, 4, 5, 6, 7}, 24, 0}, kMonday0759, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = nextTarget(row.schedule, at(row.now), kNewYork);
    if (row.want) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->unix(), *row.want);
    } else {
      EXPECT_FALSE(got);
    }
  }
}

}  // namespace
}  // namespace avrine::test_top_up_schedule
