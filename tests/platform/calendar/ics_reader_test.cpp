#include "platform/calendar/ics_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "tests/support/hostile_calendars.h"

namespace avrine::test_ics_reader {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// 2026-12-14 09:00:00 UTC, a Monday, and the span the battery warning reads from then.
const Date kMonday9 = Date::fromUnix(1797238800);
const Date kWindowEnd = kMonday9 + 15300;

// A calendar's events (without the calendar around them) and where their occurrences start.
struct StartsRow {
  const char* what;
  std::string events;
  std::vector<double> starts;  // seconds after Monday 09:00 UTC
};

class IcsReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    savedTz ? setenv("TZ", savedTz->c_str(), 1) : unsetenv("TZ");
    tzset();
  }
  IcsFileRead read(const std::string& text, IcsLimits limits = {}) {
    return readIcsText(text, "work.ics", "file:///cal/work.ics", kMonday9, kWindowEnd, {"me@example.org"}, limits);
  }
  void expectStarts(const std::vector<StartsRow>& rows) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      const IcsFileRead r = read(test::calendarOf(row.events));
      std::vector<double> starts;
      for (const auto& e : r.events) starts.push_back(*e.start - kMonday9);
      EXPECT_EQ(starts, row.starts);
      EXPECT_THAT(r.cutShort, IsEmpty());
    }
  }
  std::optional<std::string> savedTz;
};

// Each of these kept the app's main thread for minutes. Now each ends within its bounds: a rule that can
// never happen is searched for across the window only, a rule that must be counted from 1970 walks its
// share and is cut short, and a line of megabytes is left out. Each says what was left out.
TEST_F(IcsReaderTest, HostileCalendarsAreReadWithinTheirBoundsAndSaySo) {
  struct Expected {
    std::size_t events;
    const char* cut;  // in what the read says it left out; none: nothing was
  };
  const std::vector<Expected> expected = {
      {0, nullptr},
      {0, "\"never-counted\" needs more than 10000 steps"},
      {0, "\"secondly\" needs more than 10000 steps"},
      {0, "\"minutely-49\" needs more than 400 steps"},
      {1, "1 line longer than 65536 bytes left out"},
  };
  const auto calendars = test::hostileCalendars();
  ASSERT_EQ(calendars.size(), expected.size());
  for (std::size_t i = 0; i < calendars.size(); ++i) {
    SCOPED_TRACE(calendars[i].name);
    const IcsFileRead r = read(calendars[i].text);
    EXPECT_FALSE(r.unreadable);
    EXPECT_EQ(r.events.size(), expected[i].events);
    if (expected[i].cut)
      EXPECT_THAT(r.cutShort, Contains(HasSubstr(expected[i].cut)));
    else
      EXPECT_THAT(r.cutShort, IsEmpty());
  }
}

// Expanding only the window keeps every occurrence where the whole expansion would put it: rules of every
// frequency, with intervals, counts, exceptions, floating times and dates.
TEST_F(IcsReaderTest, RulesExpandedAcrossTheWindowOnlyKeepTheirOccurrences) {
  const std::vector<StartsRow> rows = {
      {"daily since 1970", test::repeatingEvent("a", "FREQ=DAILY", "19700101T093000Z"), {1800}},
      {"every five hours from the 1st (12:30, not the grid of the window)",
       test::repeatingEvent("a", "FREQ=HOURLY;INTERVAL=5", "20261201T093000Z"),
       {3.5 * 3600}},
      {"every 90 minutes since 2001",
       test::repeatingEvent("a", "FREQ=MINUTELY;INTERVAL=90", "20010101T000000Z"),
       {0, 1.5 * 3600, 3 * 3600}},
      {"every third Monday", test::repeatingEvent("a", "FREQ=WEEKLY;INTERVAL=3;BYDAY=MO", "20261102T093000Z"), {1800}},
      {"not this week", test::repeatingEvent("a", "FREQ=WEEKLY;INTERVAL=3;BYDAY=MO", "20261109T093000Z"), {}},
      {"second Monday of the month", test::repeatingEvent("a", "FREQ=MONTHLY;BYDAY=2MO", "20250113T093000Z"), {1800}},
      {"counted, reaching today", test::repeatingEvent("a", "FREQ=DAILY;COUNT=3", "20261212T100000Z"), {3600}},
      {"counted, over before today", test::repeatingEvent("a", "FREQ=DAILY;COUNT=3", "20261201T100000Z"), {}},
      {"until yesterday", test::repeatingEvent("a", "FREQ=DAILY;UNTIL=20261213T235959Z", "20260101T100000Z"), {}},
      {"floating time", test::repeatingEvent("a", "FREQ=DAILY", "20200101T110000"), {2 * 3600}},
      {"today excluded",
       "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20261201T100000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY\r\n"
       "EXDATE:20261214T100000Z\r\nEND:VEVENT\r\n",
       {}},
      {"started before the window, still running", test::repeatingEvent("a", "FREQ=DAILY", "19900101T084500Z"), {-900}},
      {"one added date",
       "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20261201T100000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY;COUNT=1\r\n"
       "RDATE:20261214T120000Z\r\nEND:VEVENT\r\n",
       {3 * 3600}},
      {"yearly on a date since 1990",
       "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:19901214\r\nDTEND;VALUE=DATE:19901215\r\n"
       "RRULE:FREQ=YEARLY\r\nEND:VEVENT\r\n",
       {-9 * 3600}},
  };
  expectStarts(rows);
}

// The bounds belong to each rule and to the file: one greedy rule leaves the others their share, one
// greedy file leaves a plain meeting in it alone, and a reader that runs out of time stops between events.
TEST_F(IcsReaderTest, TheBoundsOfOneRuleLeaveTheRestOfTheFile) {
  const std::string meeting =
      "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTART:20261214T100000Z\r\nDTEND:20261214T110000Z\r\nEND:VEVENT\r\n";
  const std::string standup = test::repeatingEvent("standup", "FREQ=DAILY", "20260101T093000Z");
  std::string greedy;
  for (int i = 0; i < 5; ++i)
    greedy += test::repeatingEvent("greedy-" + std::to_string(i), "FREQ=SECONDLY;COUNT=9999999");
  const IcsFileRead r = read(test::calendarOf(greedy + meeting + standup));
  std::vector<std::string> ids;
  for (const auto& e : r.events) ids.push_back(e.itemIdentifier);
  EXPECT_EQ(ids, (std::vector<std::string>{"meeting", "standup"}));
  for (int i = 0; i < 5; ++i)
    EXPECT_THAT(r.cutShort, Contains(HasSubstr("\"greedy-" + std::to_string(i) + "\" needs more than")));

  // A reader that stops is looked at while the file is parsed and between its events after that.
  const std::string three = test::calendarOf(meeting + standup + meeting);
  IcsLimits counting;
  int checks = 0;
  counting.expired = [&checks] { return ++checks, false; };
  ASSERT_EQ(read(three, counting).events.size(), 3u);
  const int parseChecks = checks - 3;
  ASSERT_GT(parseChecks, 1);
  struct Row {
    int stopAfter;  // checks
    std::size_t events;
    const char* cut;
  };
  for (const Row& row : {Row{1, 0, "reading stopped while the file was parsed"},
                         Row{parseChecks + 1, 1, "reading stopped; 2 events left out"}}) {
    SCOPED_TRACE(row.stopAfter);
    IcsLimits limits;
    checks = 0;
    limits.expired = [&checks, &row] { return ++checks > row.stopAfter; };
    const IcsFileRead stopped = read(three, limits);
    EXPECT_EQ(stopped.events.size(), row.events);
    EXPECT_THAT(stopped.cutShort, Contains(row.cut));
  }
}

// A rule is expanded across the window asked for and no further: in UTC for times of UTC or of a zone,
// and for floating times on the user's wall clock, widened only by the offsets of the user's zone at the
// window's ends and the hour a change of the clocks may move them. Counted in steps of the expansion.
TEST_F(IcsReaderTest, ARuleIsExpandedAcrossTheWindowOnly) {
  struct Row {
    const char* what;
    const char* tz;
    std::string event;
    std::uint64_t steps;  // the window's minutes, the half hour an occurrence lasts, and the step past it
  };
  const std::uint64_t window = (15300 + 1800) / 60 + 2;
  const std::vector<Row> rows = {
      {"every minute since 2001, UTC", "UTC", test::repeatingEvent("a", "FREQ=MINUTELY", "20010101T000000Z"), window},
      {"every minute since 2001, floating, UTC", "UTC", test::repeatingEvent("a", "FREQ=MINUTELY", "20010101T000000"),
       window + 120},
      {"every minute since 2001, floating, Berlin", "Europe/Berlin",
       test::repeatingEvent("a", "FREQ=MINUTELY", "20010101T000000"), window + 120},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    setenv("TZ", row.tz, 1);
    tzset();
    const IcsFileRead r = read(test::calendarOf(row.event));
    EXPECT_EQ(r.steps, row.steps);
    EXPECT_THAT(r.cutShort, IsEmpty());
    ASSERT_FALSE(r.events.empty());
    EXPECT_LE(*r.events.front().start, kMonday9);
    EXPECT_GE(*r.events.front().start + 1800, kMonday9);
    EXPECT_LE(*r.events.back().start, kWindowEnd);
    EXPECT_GT(*r.events.back().start + 60, kWindowEnd);
  }
}

// The steps all rules of a file may take together: the rules left once they are taken are not expanded
// and the read says so; the file's other events are read all the same.
TEST_F(IcsReaderTest, TheStepsOfAFileBoundAllItsRulesTogether) {
  std::string events;
  for (int i = 0; i < 4; ++i) events += test::repeatingEvent("minutely-" + std::to_string(i), "FREQ=MINUTELY");
  events += "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTART:20261214T100000Z\r\nDTEND:20261214T110000Z\r\nEND:VEVENT\r\n";
  IcsLimits limits;
  limits.maxSteps = 500;
  const IcsFileRead r = read(test::calendarOf(events), limits);
  EXPECT_EQ(r.steps, 500u);
  std::set<std::string> ids;
  for (const auto& e : r.events) ids.insert(e.itemIdentifier);
  EXPECT_EQ(ids, (std::set<std::string>{"minutely-0", "minutely-1", "meeting"}));
  EXPECT_THAT(r.cutShort, Contains("more than 500 steps of repeating events; the rest left out"));
}

// A zone whose offset changes every minute since 1970 (the changes libical would expand at the first
// conversion, minutes to hours and gigabytes) is read a year at a time and a few changes per year: the
// meeting that names it is read, within the hour its offsets can move it, and the read says so.
TEST_F(IcsReaderTest, AZoneThatChangesEveryMinuteIsReadWithinItsBounds) {
  const IcsFileRead r = read(test::flickeringZoneCalendar());
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_NEAR(*r.events[0].start - kMonday9, 3600, 3600);
  EXPECT_EQ(*r.events[0].end - *r.events[0].start, 3600);
  EXPECT_THAT(r.cutShort, Contains(HasSubstr("the time zone \"Flicker\" changes more often than")));
}

// A zone's own rules put its meetings where its wall clock says, summer or winter, north or south, and
// after its rules ended: read with its own onsets, never libical's expansion.
TEST_F(IcsReaderTest, ZonesOfTheCalendarPlaceTheirMeetingsByTheirRules) {
  const std::string berlin =
      "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
      "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nDTSTART:19700329T020000\r\n"
      "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
      "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nDTSTART:19701025T030000\r\n"
      "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  const std::string sydney =
      "BEGIN:VTIMEZONE\r\nTZID:Australia/Sydney\r\n"
      "BEGIN:STANDARD\r\nTZOFFSETFROM:+1100\r\nTZOFFSETTO:+1000\r\nDTSTART:20080406T030000\r\n"
      "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU\r\nEND:STANDARD\r\n"
      "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+1000\r\nTZOFFSETTO:+1100\r\nDTSTART:20081005T020000\r\n"
      "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
  // Summer time until 2011, then standard time for good.
  const std::string ended =
      "BEGIN:VTIMEZONE\r\nTZID:Ended\r\n"
      "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0300\r\nTZOFFSETTO:+0400\r\nDTSTART:19810401T000000\r\n"
      "RRULE:FREQ=YEARLY;BYMONTH=4;BYMONTHDAY=1;UNTIL=20100331T200000Z\r\nEND:DAYLIGHT\r\n"
      "BEGIN:STANDARD\r\nTZOFFSETFROM:+0400\r\nTZOFFSETTO:+0300\r\nDTSTART:19811001T000000\r\n"
      "RRULE:FREQ=YEARLY;BYMONTH=10;BYMONTHDAY=1;UNTIL=20100930T200000Z\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  const auto event = [](const std::string& zone, const std::string& start, const std::string& rule) {
    return "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=" + zone + ":" + start + "\r\nDURATION:PT30M\r\n" +
           (rule.empty() ? "" : "RRULE:" + rule + "\r\n") + "END:VEVENT\r\n";
  };
  const std::vector<StartsRow> rows = {
      {"Berlin, winter", berlin + event("Europe/Berlin", "20261214T110000", ""), {3600}},
      {"Berlin, weekly since summer", berlin + event("Europe/Berlin", "20260706T110000", "FREQ=WEEKLY"), {3600}},
      {"Berlin, weekly until a summer day (UTC)",
       berlin + event("Europe/Berlin", "20260706T110000", "FREQ=WEEKLY;UNTIL=20261214T090000Z"),
       {}},
      {"Berlin, weekly until a winter day (UTC)",
       berlin + event("Europe/Berlin", "20260706T110000", "FREQ=WEEKLY;UNTIL=20261214T100000Z"),
       {3600}},
      {"Sydney, summer in December", sydney + event("Australia/Sydney", "20261214T210000", ""), {3600}},
      {"Sydney, daily since its winter", sydney + event("Australia/Sydney", "20260701T210000", "FREQ=DAILY"),
       {3600}},
      {"a zone whose rules ended", ended + event("Ended", "20261214T130000", ""), {3600}},
  };
  expectStarts(rows);
}

// An office's calendar of years of meetings is read whole, whatever the machine's load: the bounds count
// work, never time, and thousands of weekly series each have the few steps they need.
TEST_F(IcsReaderTest, ALargeOrdinaryCalendarKeepsItsEvents) {
  const std::string text = test::ordinaryLargeCalendar();
  ASSERT_GT(text.size(), 3'000'000u);
  IcsLimits limits;
  limits.expired = [] { return false; };
  const IcsFileRead r = read(text, limits);
  EXPECT_THAT(r.cutShort, IsEmpty());
  std::vector<std::string> ids;
  for (const auto& e : r.events) ids.push_back(e.itemIdentifier);
  ASSERT_EQ(ids.size(), 21u);
  EXPECT_THAT(ids, Contains("meeting"));
  for (int i = 1980; i < 2000; ++i) EXPECT_THAT(ids, Contains("weekly-" + std::to_string(i) + "@example.org"));
}

}  // namespace
}  // namespace avrine::test_ics_reader
