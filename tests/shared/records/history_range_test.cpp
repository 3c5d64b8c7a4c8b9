/*
 * Checks the five look-back ranges and the spans that combine a range with an optional fixed
 * period. The range table pins each value's place in the picker list, its stored text, its seconds
 * and its English and German texts, and the stored text must parse back to the same value. The
 * span tests pass `now` in as an argument, so their results do not depend on the clock. They share
 * one 23-hour day, which shows up arithmetic that takes a calendar day for 86,400 seconds.
 */
#include "shared/records/history_range.h"

#include <gtest/gtest.h>

#include "shared/l10n/l10n.h"

namespace avrine::test_history_range {
namespace {

TEST(HistoryRangeTest, CasesTextsAndStoredForm) {
  struct Case {
    HistoryRange range;
    const char* stored;
    double duration;
    const char* title;
    const char* shortTitle;
    const char* phrase;
    const char* lastLabel;
    const char* germanTitle;
    const char* germanShortTitle;  // "7 Tage", never the bare "T."
  };
  const Case cases[] = {
      {HistoryRange::hours4, "hours4", 14400, "4 Hours", "4h", "the last 4 hours", "Last 4 hours", "4 Stunden",
       "4\u00a0h"},
      {HistoryRange::hours8, "hours8", 28800, "8 Hours", "8h", "the last 8 hours", "Last 8 hours", "8 Stunden",
       "8\u00a0h"},
      {HistoryRange::hours24, "hours24", 86400, "24 Hours", "24h", "the last 24 hours", "Last 24 hours", "24 Stunden",
       "24\u00a0h"},
      {HistoryRange::days7, "days7", 604800, "7 Days", "7d", "the last 7 days", "Last 7 days", "7 Tage", "7\u00a0Tage"},
      {HistoryRange::days30, "days30", 2592000, "30 Days", "30d", "the last 30 days", "Last 30 days", "30 Tage",
       "30\u00a0Tage"},
  };
  // Asserted, not just expected: the loop indexes kAllHistoryRanges by the length of this table,
  // so a shorter list would be read past its end.
  ASSERT_EQ(kAllHistoryRanges.size(), std::size(cases));
  L10n::ScopedOverride english("en");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(kAllHistoryRanges[i], c.range) << "picker order";
    EXPECT_STREQ(toString(c.range), c.stored);
    EXPECT_EQ(historyRangeFromString(c.stored), c.range);
    EXPECT_EQ(duration(c.range), c.duration);
    EXPECT_EQ(title(c.range), c.title);
    EXPECT_EQ(shortTitle(c.range), c.shortTitle);
    EXPECT_EQ(phrase(c.range), c.phrase);
    EXPECT_EQ(lastLabel(c.range), c.lastLabel);
    // Lives until the end of this pass. The English checks at the top of the next pass hold only
    // because the outer override is in force again by then.
    L10n::ScopedOverride german("de");
    EXPECT_EQ(title(c.range), c.germanTitle);
    EXPECT_EQ(shortTitle(c.range), c.germanShortTitle);
  }
  // The stored text must match in full: other capitals, a blank inside or after it, an unknown
  // number of hours and an empty text give nullopt, not the nearest range.
  for (const char* other : {"", "Hours8", "HOURS8", "hours 8", "hours12", "days7 "})
    EXPECT_EQ(historyRangeFromString(other), std::nullopt) << '"' << other << '"';
}

// Berlin's 23-hour day: the clocks went forward on 30 March 2025.
constexpr Date kShortDayStart = Date::fromUnix(1743289200);  // 2025-03-30 00:00 +01:00
// 82,800 seconds after the start, or 23 hours; adding 86,400 instead would land at 01:00 on 31
// March.
constexpr Date kShortDayEnd = Date::fromUnix(1743372000);    // 2025-03-31 00:00 +02:00

TEST(HistorySpanTest, BoundsWithAndWithoutAPeriod) {
  struct Case {
    const char* name;
    HistorySpan span;
    Date now;
    Date start;
    Date end;
    Date queryEnd;
    bool includesNow;
  };
  const Date now = kShortDayStart + 20 * 3600;  // 21:00 local on the short day
  const DateInterval shortDay{kShortDayStart, kShortDayEnd};
  const DateInterval yesterday{kShortDayStart - 86400, kShortDayStart};
  // Once a period is set, the range no longer counts: the running day starts at its own midnight
  // although days7 is given. Its end is cut back to `now`, while queryEnd keeps the period's full
  // end. The last row passes kShortDayEnd as `now`: a period that ends at that very second is
  // already over, so includesNow is false.
  const Case cases[] = {
      // Ranges reach back in elapsed seconds, whatever the wall clock did meanwhile.
      {"24 hours across the change", {HistoryRange::hours24, {}}, now, now - 86400, now, Date::distantFuture(), true},
      {"7 days", {HistoryRange::days7, {}}, now, now - 604800, now, Date::distantFuture(), true},
      {"the running 23-hour day", {HistoryRange::days7, shortDay}, now, kShortDayStart, now, kShortDayEnd, true},
      {"a period that ended",
       {HistoryRange::hours4, yesterday},
       now,
       yesterday.start,
       yesterday.end,
       yesterday.end,
       false},
      {"a period that ends exactly now",
       {HistoryRange::hours4, shortDay},
       kShortDayEnd,
       kShortDayStart,
       kShortDayEnd,
       kShortDayEnd,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.span.start(c.now), c.start);
    EXPECT_EQ(c.span.end(c.now), c.end);
    EXPECT_EQ(c.span.queryEnd(), c.queryEnd);
    EXPECT_EQ(c.span.includesNow(c.now), c.includesNow);
  }
  EXPECT_EQ(HistorySpan({HistoryRange::days7, shortDay}).queryEnd() - kShortDayStart, 23 * 3600.0);
}

TEST(HistorySpanTest, ChartDomain) {
  struct Case {
    const char* name;
    HistorySpan span;
    std::optional<Date> first;
    DateInterval expected;
  };
  const Date now = kShortDayStart + 20 * 3600;
  const DateInterval shortDay{kShortDayStart, kShortDayEnd};
  // Without a period the chart starts at the first point, held between the start of the range and
  // one hour before `now`: a point 7,200 s ago is kept, one 1,200 s ago widens to 3,600 s, and one
  // 864,000 s ago is cut to 604,800 s. With a period its own start is used, although the first
  // point is only 60 s old. A future period collapses to an empty interval at `now`, so the start
  // never lies after the end.
  const Case cases[] = {
      {"no data: the last hour", {HistoryRange::hours24, {}}, std::nullopt, {now - 3600, now}},
      {"no data, shortest range: the last hour", {HistoryRange::hours4, {}}, std::nullopt, {now - 3600, now}},
      {"first point 2 h ago", {HistoryRange::hours24, {}}, now - 7200, {now - 7200, now}},
      {"first point 20 min ago", {HistoryRange::hours24, {}}, now - 1200, {now - 3600, now}},
      {"first point before the range", {HistoryRange::days7, {}}, now - 864000, {now - 604800, now}},
      {"a period up to now", {HistoryRange::hours24, shortDay}, now - 60, {kShortDayStart, now}},
      {"a period yet to come", {HistoryRange::hours24, DateInterval{now + 60, now + 3600}}, std::nullopt, {now, now}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.span.chartDomain(now, c.first), c.expected);
  }
}

TEST(HistorySpanTest, PhraseAndEquality) {
  L10n::ScopedOverride english("en");
  const DateInterval p{kShortDayStart, kShortDayEnd};
  EXPECT_EQ(HistorySpan({HistoryRange::days7, {}}).phrase(), "the last 7 days");
  EXPECT_EQ(HistorySpan({HistoryRange::days7, p}).phrase(), "the chosen period");
  // Both members take part in the comparison: dropping the period, changing the range under the
  // same period or moving the period's end by one second is enough to differ.
  EXPECT_NE(HistorySpan({HistoryRange::days7, p}), HistorySpan({HistoryRange::days7, {}}));
  EXPECT_NE(HistorySpan({HistoryRange::days7, p}), HistorySpan({HistoryRange::hours4, p}));
  EXPECT_NE(HistorySpan({HistoryRange::days7, p}),
            HistorySpan({HistoryRange::days7, DateInterval{p.start, p.end + 1}}));
  EXPECT_EQ(HistorySpan({HistoryRange::days7, p}), HistorySpan({HistoryRange::days7, p}));
}

}  // namespace
}  // namespace avrine::test_history_range
