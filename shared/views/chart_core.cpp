#include "shared/views/chart_core.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace avrine::views::chart {

std::vector<double> monotoneTangents(const std::vector<Point>& p) {
  const std::size_t n = p.size();
  std::vector<double> m(n, 0.0);
  if (n < 2) return m;
  std::vector<double> d(n - 1, 0.0);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const double h = p[k + 1].x - p[k].x;
    d[k] = h > 0 ? (p[k + 1].y - p[k].y) / h : 0.0;
  }
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k) m[k] = d[k - 1] * d[k] <= 0 ? 0.0 : (d[k - 1] + d[k]) / 2;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (d[k] == 0) {
      m[k] = m[k + 1] = 0;
      continue;
    }
    const double a = m[k] / d[k];
    const double b = m[k + 1] / d[k];
    // Opposite signs would bend the curve back: flatten them.
    if (a < 0) m[k] = 0;
    if (b < 0) m[k + 1] = 0;
    const double s = a * a + b * b;
    if (s > 9) {
      const double t = 3 / std::sqrt(s);
      m[k] = t * a * d[k];
      m[k + 1] = t * b * d[k];
    }
  }
  return m;
}

std::vector<Cubic> monotoneCurve(const std::vector<Point>& p) {
  std::vector<Cubic> out;
  if (p.size() < 2) return out;
  const auto m = monotoneTangents(p);
  out.reserve(p.size() - 1);
  for (std::size_t k = 0; k + 1 < p.size(); ++k) {
    const double h = (p[k + 1].x - p[k].x) / 3;
    out.push_back({p[k], {p[k].x + h, p[k].y + m[k] * h}, {p[k + 1].x - h, p[k + 1].y - m[k + 1] * h}, p[k + 1]});
  }
  return out;
}

Point evaluate(const Cubic& c, double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
  return {a * c.from.x + b * c.c1.x + cc * c.c2.x + d * c.to.x, a * c.from.y + b * c.c1.y + cc * c.c2.y + d * c.to.y};
}

std::vector<double> niceValues(double lo, double hi, int desired) {
  std::vector<double> out;
  if (!(hi > lo) || desired < 1 || !std::isfinite(lo) || !std::isfinite(hi)) return out;
  const double raw = (hi - lo) / desired;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double f : {1.0, 2.0, 5.0, 10.0}) {
    step = f * magnitude;
    if (step >= raw) break;
  }
  auto valuesAt = [lo, hi](double by) {
    std::vector<double> values;
    const double first = std::ceil(lo / by) * by;
    for (int i = 0; i < 1000; ++i) {
      const double v = first + i * by;
      if (v > hi + by * 1e-9) break;
      values.push_back(std::abs(v) < 1e-12 ? 0 : v);
    }
    return values;
  };
  out = valuesAt(step);
  // A coarse step can leave a single value inside a narrow domain (26 to 34 at steps of 5 holds only 30),
  // and one label does not make a scale: the next finer nice step (5, 2, 1, 0.5, …) until two fit.
  for (int finer = 0; out.size() < 2 && finer < 8; ++finer) {
    const double unit = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double mantissa = std::round(step / unit);
    step = mantissa >= 5 ? 2 * unit : mantissa >= 2 ? unit : unit / 2;
    out = valuesAt(step);
  }
  return out;
}

int fractionDigits(const std::vector<double>& values) {
  int digits = 0;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    double scaled = v * std::pow(10.0, digits);
    while (digits < 3 && std::fabs(scaled - std::round(scaled)) > 1e-6 * std::max(1.0, std::fabs(scaled))) {
      ++digits;
      scaled = v * std::pow(10.0, digits);
    }
  }
  return digits;
}

std::vector<std::size_t> spacedLabels(const std::vector<LabelSpan>& spans, double gap) {
  std::vector<std::size_t> out;
  for (std::size_t stride = 1; stride <= spans.size(); ++stride) {
    bool apart = true;
    for (std::size_t i = 0; apart && i + stride < spans.size(); i += stride)
      apart = spans[i].right + gap <= spans[i + stride].left;
    if (!apart) continue;
    for (std::size_t i = 0; i < spans.size(); i += stride) out.push_back(i);
    break;
  }
  return out;
}

namespace {

constexpr double kTimeSteps[] = {60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};
// Where the whole days begin in `kTimeSteps`.
constexpr std::size_t kFirstDayStep = 11;

// The first of `steps` that gives at most `desired` values (the last when none does), laid on local
// midnights when it is a whole day and on its multiples counted from local midnight otherwise.
std::vector<Date> steppedValues(Date lower, Date upper, int desired, const cal::Calendar& calendar,
                                std::span<const double> steps) {
  std::vector<Date> out;
  const double span = upper - lower;
  if (!(span > 0) || desired < 1 || steps.empty()) return out;
  double step = steps.back();
  for (double s : steps)
    if (span / s <= desired) {
      step = s;
      break;
    }
  if (step >= 86400) {
    const int days = static_cast<int>(step / 86400);
    Date d = calendar.startOfDay(lower);
    if (d < lower) d = calendar.addingDays(d, 1);
    for (int guard = 0; d <= upper && guard < 1000; ++guard, d = calendar.addingDays(d, days)) out.push_back(d);
    return out;
  }
  const Date midnight = calendar.startOfDay(lower);
  double offset = std::ceil((lower - midnight) / step) * step;
  for (int guard = 0; guard < 1000; ++guard, offset += step) {
    const Date d = midnight + offset;
    if (d > upper) break;
    out.push_back(d);
  }
  return out;
}

// Over months: the first of a month, every 1, 2, 3, 6 or 12 months counted from January, so that
// quarters and half years begin where calendars begin them.
std::vector<Date> monthValues(Date lower, Date upper, int desired, const cal::Calendar& calendar) {
  static constexpr int kMonths[] = {1, 2, 3, 6, 12};
  const double months = (upper - lower) / (30.44 * 86400);
  int step = kMonths[std::size(kMonths) - 1];
  for (int m : kMonths)
    if (months / m <= desired) {
      step = m;
      break;
    }
  Date d = calendar.startOfMonth(lower);
  if (d < lower) d = calendar.addingMonths(d, 1);
  while ((calendar.components(d).month - 1) % step != 0) d = calendar.addingMonths(d, 1);
  std::vector<Date> out;
  for (int guard = 0; d <= upper && guard < 1000; ++guard, d = calendar.addingMonths(d, step)) out.push_back(d);
  return out;
}

}  // namespace

std::vector<Date> timeValues(Date lower, Date upper, int desired, const cal::Calendar& calendar) {
  return steppedValues(lower, upper, desired, calendar, kTimeSteps);
}

std::vector<TimeMark> timeMarks(Date lower, Date upper, int desired, const cal::Calendar& calendar) {
  std::vector<Date> dates;
  // Weeks serve up to twice the marks asked for; beyond, months keep the grid from crowding.
  const bool months = (upper - lower) / 604800 > 2 * desired;
  // A whole local day, so that a day shortened by the clock change still counts.
  const bool days = upper - lower > 0 && calendar.addingDays(lower, 1) <= upper;
  if (months)
    dates = monthValues(lower, upper, desired, calendar);
  else if (days)
    dates = steppedValues(lower, upper, desired, calendar, std::span(kTimeSteps).subspan(kFirstDayStep));
  if (dates.size() < 2) dates = timeValues(lower, upper, desired, calendar);
  // Months over more than one year name the year too: "Jan 1" would stand for several.
  const bool years = months && calendar.components(lower).year != calendar.components(upper).year;
  std::vector<TimeMark> out;
  out.reserve(dates.size());
  for (Date d : dates) {
    const bool midnight = calendar.startOfDay(d) == d;
    out.push_back({d, !midnight ? calendar.shortTime(d) : years ? calendar.abbreviatedDate(d) : calendar.monthDay(d)});
  }
  return out;
}

}  // namespace avrine::views::chart
