#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/calendar/calendar.h"
#include "shared/core/date.h"

// The pure geometry of the chart family: scales, Fritsch-Carlson monotone curves, axis values for a
// desired count and time axis values on the local calendar. No painting here.
namespace avrine::views::chart {

// Maps the closed domain [d0, d1] onto the range [r0, r1]. A domain of no length maps everything to r0.
struct LinearScale {
  double d0 = 0, d1 = 1, r0 = 0, r1 = 1;
  double map(double v) const { return d1 == d0 ? r0 : r0 + (v - d0) * (r1 - r0) / (d1 - d0); }
  double invert(double x) const { return r1 == r0 ? d0 : d0 + (x - r0) * (d1 - d0) / (r1 - r0); }
};

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// One cubic Bézier segment from `from` to `to`.
struct Cubic {
  Point from, c1, c2, to;
};

// Tangents by Fritsch-Carlson for points ordered by x: the curve through them never overshoots, so a
// step stays a step and a monotone run stays monotone. Points that share an x get a flat tangent.
std::vector<double> monotoneTangents(const std::vector<Point>& points);
// The curve through the points as Bézier segments (one fewer than the points).
std::vector<Cubic> monotoneCurve(const std::vector<Point>& points);
// The curve's value at parameter t (0…1) of one segment.
Point evaluate(const Cubic& c, double t);

// About `desired` round axis values (1, 2 or 5 times a power of ten) covering [lo, hi].
std::vector<double> niceValues(double lo, double hi, int desired);

// The fraction digits (0 to 3) that show each of an axis's values exactly, so that every label of one
// axis has the same form ("0 W", "5 W", "10 W" rather than "0.0 W", "5.0 W", "10 W").
int fractionDigits(const std::vector<double>& values);

// The horizontal extent of a label on an axis.
struct LabelSpan {
  double left = 0, right = 0;
};
// Which of an axis's labels, given in order, to draw: all when none comes nearer to the next than
// `gap`, else every second, every third, … from the first, so that the drawn ones keep even steps.
std::vector<std::size_t> spacedLabels(const std::vector<LabelSpan>& spans, double gap);

// About `desired` time axis values inside [lower, upper], on whole minutes, hours or local days of
// `calendar`, evenly stepped.
std::vector<Date> timeValues(Date lower, Date upper, int desired, const cal::Calendar& calendar);

// A labelled value of the time axis.
struct TimeMark {
  Date date;
  std::string label;
  bool operator==(const TimeMark&) const = default;
};

// The time axis of [lower, upper] with about `desired` marks. An axis over a whole local day or more
// sits on local midnights and names the days ("Mar 14", "14. Dez."): a time there would say nothing of
// which day it is. Over more than twice `desired` weeks the marks are firsts of months, with the year
// where the axis spans more than one. A shorter span, or a day's length that holds fewer than two
// midnights (the last 24 hours), sits on whole hours or minutes named by their time, except that local
// midnight names its day.
std::vector<TimeMark> timeMarks(Date lower, Date upper, int desired, const cal::Calendar& calendar);

}  // namespace avrine::views::chart
