/*
 * Checks the arithmetic under the charts: curves through points, round axis values, scales, label
 * thinning and time marks. Most expected results are literal lists; the curves are instead sampled
 * and held to a property, and the time values are tested for where they fall in local time. The
 * time tests build their own Berlin calendars, since day boundaries and the clock change depend on
 * the zone.
 */
#include "shared/views/chart_core.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/shared/views/views_test_support.h"

namespace avrine::views::chart::test_chart_core {
namespace {

// Samples every segment of the curve and checks it stays between its two end values: monotone
// interpolation never overshoots.
void expectNoOvershoot(const std::vector<Point>& pts, const char* name) {
  const auto curve = monotoneCurve(pts);
  // The ASSERT leaves this helper before a wrong count could index past pts, but the caller goes
  // on with its next case. pts must not be empty, or the unsigned size() - 1 wraps around.
  ASSERT_EQ(curve.size(), pts.size() - 1) << name;
  for (std::size_t k = 0; k < curve.size(); ++k) {
    const double lo = std::min(pts[k].y, pts[k + 1].y), hi = std::max(pts[k].y, pts[k + 1].y);
    double lastX = pts[k].x;
    for (int i = 0; i <= 50; ++i) {
      const Point p = evaluate(curve[k], i / 50.0);
      // The tolerance absorbs rounding, which matters where both ends have the same y and the
      // allowed range has no height. A NaN fails too, as it compares false; a slope between two
      // points with the same x could produce one.
      EXPECT_GE(p.y, lo - 1e-9) << name << " segment " << k;
      EXPECT_LE(p.y, hi + 1e-9) << name << " segment " << k;
      EXPECT_GE(p.x, lastX - 1e-9) << name << " x goes back in segment " << k;
      lastX = p.x;
    }
  }
}

TEST(ChartCoreTest, MonotoneCurveNeverOvershoots) {
  const struct {
    const char* name;
    std::vector<Point> points;
  } cases[] = {
      {"step", {{0, 0}, {1, 0}, {2, 100}, {3, 100}}},
      {"steep step in uneven spacing", {{0, 10}, {10, 10}, {10.5, 90}, {30, 90}}},
      {"rising", {{0, 0}, {1, 1}, {2, 4}, {3, 9}, {4, 16}}},
      {"spike", {{0, 0}, {1, 0}, {2, 50}, {3, 0}, {4, 0}}},
      {"plateau between slopes", {{0, 0}, {1, 40}, {2, 40}, {3, 80}}},
      {"two points", {{0, 5}, {7, 20}}},
      {"same x twice", {{0, 0}, {1, 10}, {1, 30}, {2, 40}}},
  };
  for (const auto& c : cases) expectNoOvershoot(c.points, c.name);
}

TEST(ChartCoreTest, FlatRunsAndExtremaGetFlatTangents) {
  // The slopes between the points are 0, 100 and 0, so each point touches a flat stretch, and a
  // tangent other than 0 would carry the curve out of it.
  const auto m = monotoneTangents({{0, 0}, {1, 0}, {2, 100}, {3, 100}});
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[2], 0);
  EXPECT_EQ(m[3], 0);
  const auto peak = monotoneTangents({{0, 0}, {1, 10}, {2, 0}});
  EXPECT_EQ(peak[1], 0) << "a local maximum is flat";
  EXPECT_TRUE(monotoneCurve({{0, 1}}).empty());
}

TEST(ChartCoreTest, NiceValuesAndScales) {
  // The count is a wish: the values are multiples of a round step inside the domain, so 0 to 100
  // with 2 gives three, and 3 to 17 starts at 5.
  EXPECT_EQ(niceValues(0, 100, 2), (std::vector<double>{0, 50, 100}));
  EXPECT_EQ(niceValues(0, 20, 4), (std::vector<double>{0, 5, 10, 15, 20}));
  EXPECT_EQ(niceValues(3, 17, 3), (std::vector<double>{5, 10, 15}));
  EXPECT_TRUE(niceValues(5, 5, 4).empty());
  // A domain narrow for its step still gets two values at least.
  EXPECT_EQ(niceValues(26, 34, 3), (std::vector<double>{26, 28, 30, 32, 34}));
  // A step of 5 would put no value between 31 and 34, so a finer one is taken although only one
  // value was asked for.
  EXPECT_EQ(niceValues(31, 34, 1), (std::vector<double>{32, 34}));
  // The range runs backwards, as for a y that grows down the screen: 25 is a quarter of the way
  // from 200 to 0, so 150.
  const LinearScale s{0, 100, 200, 0};
  EXPECT_EQ(s.map(25), 150);
  EXPECT_EQ(s.invert(150), 25);
  EXPECT_EQ((LinearScale{3, 3, 7, 9}.map(100)), 7) << "a domain of no length";
}

TEST(AxisLabels, OneFormOfFractionDigitsPerAxis) {
  // The value that needs the most digits decides for the whole axis: 0.05 makes 0.1 take two as
  // well. 1/3 has no last digit and stops at three, and NaN is passed over.
  const std::vector<std::pair<std::vector<double>, int>> cases{
      {{0, 5, 10, 15}, 0}, {{0, 0.5, 1}, 1}, {{0, 0.2, 0.4}, 1},         {{0, 0.05, 0.1}, 2}, {{-2.5, 0, 2.5}, 1},
      {{1.0 / 3}, 3},      {{}, 0},          {{0, std::nan(""), 10}, 0},
  };
  for (const auto& [values, digits] : cases)
    EXPECT_EQ(fractionDigits(values), digits) << ::testing::PrintToString(values);
}

// Labels that would touch are thinned to every second, third, … so that the drawn ones keep even steps
// rather than leaving one gap where a label happened to collide.
TEST(AxisLabels, CrowdedLabelsAreThinnedEvenly) {
  struct Case {
    const char* name;
    std::vector<LabelSpan> spans;
    std::vector<std::size_t> drawn;
  };
  // With a gap of 6, 50 to 52 is too close, so every second label is drawn and the last one goes
  // too, though it had room. In the five-label case every second would still leave 40 against 40,
  // while every third leaves 40 against 60.
  const std::vector<Case> cases{
      {"room for all", {{0, 40}, {50, 90}, {100, 140}}, {0, 1, 2}},
      {"exactly the gap apart", {{0, 40}, {46, 86}}, {0, 1}},
      {"one pair too close", {{0, 50}, {52, 80}, {100, 140}, {150, 190}}, {0, 2}},
      {"every third fits", {{0, 40}, {20, 60}, {40, 80}, {60, 100}, {80, 120}}, {0, 3}},
      {"a single label", {{0, 400}}, {0}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(spacedLabels(c.spans, 6), c.drawn) << c.name;
}

class TimeValuesTest : public test::ViewsTest {};

TEST_F(TimeValuesTest, SitOnWholeLocalHoursAndDays) {
  const cal::Calendar calendar("en_US", "Europe/Berlin");
  const Date noon = *calendar.date({2026, 3, 10, 12, 17, 0});
  // Eight hours, about four values: every two hours on the even local hour.
  const auto hours = timeValues(noon - 28800, noon, 4, calendar);
  ASSERT_EQ(hours.size(), 4u);
  for (Date d : hours) {
    EXPECT_EQ(calendar.minute(d), 0);
    EXPECT_EQ(calendar.hour(d) % 2, 0);
  }
  // Across the spring change the days still start at local midnight.
  const Date end = *calendar.date({2026, 4, 2, 9, 0, 0});
  // The clock goes forward on 29 March, so this span starts at 8:00 on 26 March, not at 9:00.
  // Values made by adding 86400 s to a midnight would be an hour off after the change.
  const auto days = timeValues(end - 7 * 86400, end, 4, calendar);
  ASSERT_FALSE(days.empty());
  for (Date d : days) {
    EXPECT_EQ(calendar.hour(d), 0);
    EXPECT_EQ(calendar.minute(d), 0);
  }
  EXPECT_TRUE(timeValues(noon, noon, 4, calendar).empty());
}

// Which day a mark is on matters once the axis spans a day: a time alone ("12:00 AM" at both ends) says
// nothing there. Shorter axes tell the time, and the day where they cross midnight.
TEST_F(TimeValuesTest, MarksNameTheDayOverADayAndTheTimeOverHours) {
  struct Case {
    const char* name;
    cal::DateComponents from, to;
    std::vector<std::string> english, german;
  };
  // Length alone does not choose the labels: 18:00 to 18:00 is marked every six hours, while
  // midnight to midnight, also 24 hours, names only its two days. Over a month the marks are a
  // week apart, on Mondays in both locales.
  const std::vector<Case> cases{
      {"eight hours",
       {2026, 3, 10, 10, 0, 0},
       {2026, 3, 10, 18, 0, 0},
       {"10:00 AM", "12:00 PM", "2:00 PM", "4:00 PM", "6:00 PM"},
       {"10:00", "12:00", "14:00", "16:00", "18:00"}},
      {"four hours across midnight",
       {2026, 3, 9, 22, 0, 0},
       {2026, 3, 10, 2, 0, 0},
       {"10:00 PM", "11:00 PM", "Mar 10", "1:00 AM", "2:00 AM"},
       {"22:00", "23:00", "10. März", "01:00", "02:00"}},
      {"the last 24 hours hold one midnight",
       {2026, 3, 9, 18, 0, 0},
       {2026, 3, 10, 18, 0, 0},
       {"6:00 PM", "Mar 10", "6:00 AM", "12:00 PM", "6:00 PM"},
       {"18:00", "10. März", "06:00", "12:00", "18:00"}},
      {"one day, midnight to midnight",
       {2026, 3, 9, 0, 0, 0},
       {2026, 3, 10, 0, 0, 0},
       {"Mar 9", "Mar 10"},
       {"9. März", "10. März"}},
      {"a day shortened by the clock change",
       {2026, 3, 29, 0, 0, 0},
       {2026, 3, 30, 0, 0, 0},
       {"Mar 29", "Mar 30"},
       {"29. März", "30. März"}},
      {"two days",
       {2026, 12, 13, 0, 0, 0},
       {2026, 12, 15, 0, 0, 0},
       {"Dec 13", "Dec 14", "Dec 15"},
       {"13. Dez.", "14. Dez.", "15. Dez."}},
      {"a week",
       {2026, 3, 3, 18, 0, 0},
       {2026, 3, 10, 18, 0, 0},
       {"Mar 4", "Mar 6", "Mar 8", "Mar 10"},
       {"4. März", "6. März", "8. März", "10. März"}},
      {"a month",
       {2026, 2, 8, 18, 0, 0},
       {2026, 3, 10, 18, 0, 0},
       {"Feb 9", "Feb 16", "Feb 23", "Mar 2", "Mar 9"},
       {"9. Feb.", "16. Feb.", "23. Feb.", "2. März", "9. März"}},
      {"three months, on firsts of months",
       {2026, 1, 5, 0, 0, 0},
       {2026, 4, 20, 0, 0, 0},
       {"Feb 1", "Mar 1", "Apr 1"},
       {"1. Feb.", "1. März", "1. Apr."}},
      {"a year, by quarters with their year",
       {2025, 3, 10, 0, 0, 0},
       {2026, 3, 10, 0, 0, 0},
       {"Apr 1, 2025", "Jul 1, 2025", "Oct 1, 2025", "Jan 1, 2026"},
       {"1. Apr. 2025", "1. Juli 2025", "1. Okt. 2025", "1. Jan. 2026"}},
  };
  for (const auto& c : cases)
    for (const bool german : {false, true}) {
      // The language of the labels comes from this calendar; the test sets no current locale.
      const cal::Calendar calendar(german ? "de_DE" : "en_US", "Europe/Berlin");
      const auto marks = timeMarks(*calendar.date(c.from), *calendar.date(c.to), 4, calendar);
      std::vector<std::string> labels;
      for (const auto& m : marks) labels.push_back(m.label);
      EXPECT_EQ(labels, german ? c.german : c.english) << c.name;
      // A mark may lie on either end, as on the midnight axes, but not beyond.
      for (const auto& m : marks) {
        EXPECT_GE(m.date, *calendar.date(c.from)) << c.name;
        EXPECT_LE(m.date, *calendar.date(c.to)) << c.name;
      }
    }
  const cal::Calendar calendar("en_US", "Europe/Berlin");
  const Date noon = *calendar.date({2026, 3, 10, 12, 0, 0});
  EXPECT_TRUE(timeMarks(noon, noon, 4, calendar).empty()) << "an axis of no length";
}

}  // namespace
}  // namespace avrine::views::chart::test_chart_core
