#include "platform/calendar/ics_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/hostile_calendars.h"

namespace avrine::test_ics_reader {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// 2026-12-14 09:00:00 UTC, a Monday, and the span the battery warning reads from then.
const Date kMonday9 = Date::fromUnix(1797238800);
const Date kWindowEnd = kMonday9 + 15300;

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
  struct Row {
    const char* what;
    std::string event;
    std::vector<double> starts;  // seconds after Monday 09:00
  };
  const std::vector<Row> rows = {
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const IcsFileRead r = read(test::calendarOf(row.event));
    std::vector<double> starts;
    for (const auto& e : r.events) starts.push_back(*e.start - kMonday9);
    EXPECT_EQ(starts, row.starts);
    EXPECT_THAT(r.cutShort, IsEmpty());
  }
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

  IcsLimits limits;
  int checks = 0;
  limits.expired = [&checks] { return ++checks > 1; };
  const IcsFileRead late = read(test::calendarOf(meeting + standup + meeting), limits);
  EXPECT_EQ(late.events.size(), 1u);
  EXPECT_THAT(late.cutShort, Contains("reading took too long; 2 events left out"));
}

}  // namespace
}  // namespace avrine::test_ics_reader
