/*
 * Turns lists of history, load and network samples into chart descriptors, then turns a descriptor
 * into one spoken text. Each builder splits its samples into date and value lists, fits the axes
 * to them and adds the series that have values. The value labels are stored in the axes as
 * functions, so the spoken text formats a number with the same function as the axis it belongs to.
 * A series on the additional axis is recognised by its points having no y, which ties the point
 * builder to the reader at the end. No state is kept between calls.
 */
#include "shared/views/chart_descriptors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"

namespace avrine::views {

namespace {

using Pairs = std::vector<std::pair<Date, double>>;

// The template below also matches this list type, but overload resolution prefers the plain
// function. The template could not compile for pairs, which have no `date` member.
std::vector<Date> datesOf(const Pairs& pairs) {
  std::vector<Date> out;
  out.reserve(pairs.size());
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

template <class P>
std::vector<Date> datesOf(const std::vector<P>& points) {
  std::vector<Date> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(p.date);
  return out;
}

// The smaller of `floor` and the lowest value, the larger of `ceiling` and the highest.
std::pair<double, double> widened(double floor, double ceiling, const std::vector<const Pairs*>& lists) {
  double lo = floor, hi = ceiling;
  for (const Pairs* l : lists)
    for (const auto& p : *l) {
      lo = std::min(lo, p.second);
      hi = std::max(hi, p.second);
    }
  return {lo, hi};
}

// The key is looked up in the translations here, so callers pass the untranslated name. An empty
// list adds no series, while the axis the caller made for it stays in the descriptor.
void addSeries(ChartDescriptor& d, const std::string& key, const Pairs& pairs, bool additional, bool continuous) {
  if (auto s = ChartDescriptorSource::series(L10n::tr(key), pairs, additional, continuous)) d.series.push_back(*s);
}

}  // namespace

// The dates may come in any order, since the range is found by a minimum and maximum search. No
// dates give 0 to 1.
ChartAxis ChartDescriptorSource::timeAxis(const std::vector<Date>& dates) {
  double lower = 0, upper = 0;
  if (!dates.empty()) {
    const auto [lo, hi] = std::minmax_element(dates.begin(), dates.end());
    lower = lo->seconds;
    upper = hi->seconds;
  }
  // Keeps the range at least one second long, so it never collapses: a single date at 500 gives
  // 500 to 501.
  if (!(upper > lower + 1)) upper = lower + 1;
  return {L10n::tr("Time"), lower, upper, &ChartDescriptorSource::timeLabel};
}

std::optional<ChartSeries> ChartDescriptorSource::series(const std::string& name, const Pairs& points,
                                                         bool onAdditionalAxis, bool continuous) {
  if (points.empty()) return std::nullopt;
  const std::size_t n = points.size();
  // Rounds up, so that the count kept cannot pass the limit: 100 points give step 1 and all stay,
  // 101 give step 2 and 51 stay, 250 give step 3 and 84 stay. Rounding down would give step 1 for
  // 101 points and keep them all.
  const std::size_t step = (n + kMaxSeriesPoints - 1) / kMaxSeriesPoints;
  ChartSeries s{name, continuous, {}};
  for (std::size_t i = 0; i < n; i += step) {
    ChartDataPoint p{points[i].first.seconds, std::nullopt, {}};
    if (onAdditionalAxis)
      p.additional = {points[i].second};
    else
      p.y = points[i].second;
    s.points.push_back(std::move(p));
  }
  return s;
}

// Power is collected just from samples taken on battery that carry a value, so its list can be
// shorter than the charge list. The time axis is fitted to every sample, which lets both series
// share it.
ChartDescriptor ChartDescriptorSource::chargeAndPower(const std::vector<HistoryPoint>& points,
                                                      const std::string& title) {
  Pairs charge, power;
  for (const auto& p : points) {
    charge.emplace_back(p.date, p.fraction * 100);
    if (p.onBattery && p.watts) power.emplace_back(p.date, *p.watts);
  }
  ChartDescriptor d;
  d.title = title;
  d.xAxis = timeAxis(datesOf(points));
  d.yAxis = {L10n::tr("Charge"), 0, 100, &percentLabel};
  // The power axis spans at least 0 to 10 and grows with the data: a peak of 23.5 gives 0 to 23.5.
  const auto [lo, hi] = widened(0, 10, {&power});
  d.additionalAxes.push_back({L10n::tr("Power"), lo, hi, &wattsLabel});
  addSeries(d, "Charge", charge, false, true);
  addSeries(d, "Power", power, true, true);
  return d;
}

// Load and temperature are optional on their own, so a sample may feed one list, both or neither.
// Its date counts for the time axis in each case.
ChartDescriptor ChartDescriptorSource::cpuLoad(const std::vector<LoadPoint>& points, const std::string& title) {
  Pairs cpu, temperature;
  for (const auto& p : points) {
    if (p.cpu) cpu.emplace_back(p.date, *p.cpu * 100);
    if (p.temperature) temperature.emplace_back(p.date, *p.temperature);
  }
  ChartDescriptor d;
  d.title = title;
  d.xAxis = timeAxis(datesOf(points));
  d.yAxis = {L10n::tr("CPU load"), 0, 100, &percentLabel};
  // Readings from 35 to 62 give an axis from 20 to 62; without readings it stays at 20 to 40.
  const auto [lo, hi] = widened(20, 40, {&temperature});
  d.additionalAxes.push_back({L10n::tr("Temperature"), lo, hi, &temperatureLabel});
  addSeries(d, "CPU load", cpu, false, true);
  addSeries(d, "Temperature", temperature, true, true);
  return d;
}

ChartDescriptor ChartDescriptorSource::temperatures(const std::vector<LoadPoint>& points, const std::string& title,
                                                    std::optional<std::string> summary) {
  Pairs cpu, gpu;
  for (const auto& p : points) {
    if (p.cpuTemp) cpu.emplace_back(p.date, *p.cpuTemp);
    if (p.gpuTemp) gpu.emplace_back(p.date, *p.gpuTemp);
  }
  ChartDescriptor d;
  d.title = title;
  d.summary = std::move(summary);
  // The time axis covers just the samples with a reading, unlike the load chart. The joined list
  // is not in date order, which the search in timeAxis allows.
  auto dates = datesOf(cpu);
  const auto gpuDates = datesOf(gpu);
  dates.insert(dates.end(), gpuDates.begin(), gpuDates.end());
  d.xAxis = timeAxis(dates);
  // Both series share the main axis, so its range has to hold the lowest and highest reading of
  // the two lists together.
  const auto [lo, hi] = widened(20, 110, {&cpu, &gpu});
  d.yAxis = {L10n::tr("Temperature"), lo, hi, &temperatureLabel};
  addSeries(d, "CPU", cpu, false, true);
  addSeries(d, "GPU", gpu, false, true);
  return d;
}

ChartDescriptor ChartDescriptorSource::network(const std::vector<NetworkPoint>& points, const std::string& title) {
  Pairs wifi, ethernet;
  bool wifiKept = false, ethernetKept = false;
  for (const auto& p : points) {
    // Each counter is converted before the addition, so the sum is made in floating point and
    // cannot wrap around as an integer sum could.
    const double w = static_cast<double>(p.wifiIn) + static_cast<double>(p.wifiOut);
    const double e = static_cast<double>(p.ethernetIn) + static_cast<double>(p.ethernetOut);
    wifi.emplace_back(p.date, w);
    ethernet.emplace_back(p.date, e);
    // One sample above zero keeps the whole series, its zero samples included. An interface that
    // moved nothing in the entire list is left out.
    wifiKept = wifiKept || w > 0;
    ethernetKept = ethernetKept || e > 0;
  }
  ChartDescriptor d;
  d.title = title;
  const bool any = wifiKept || ethernetKept;
  // With neither interface kept, an empty list is passed on purpose, which gives the time axis its
  // 0 to 1 range.
  d.xAxis = timeAxis(any ? datesOf(points) : std::vector<Date>{});
  std::vector<const Pairs*> kept;
  if (wifiKept) kept.push_back(&wifi);
  if (ethernetKept) kept.push_back(&ethernet);
  const auto [lo, hi] = widened(0, 1, kept);
  d.yAxis = {L10n::tr("Data"), lo, hi, &bytesLabel};
  if (wifiKept) addSeries(d, "Wi-Fi", wifi, false, false);
  if (ethernetKept) addSeries(d, "Ethernet", ethernet, false, false);
  return d;
}

std::string ChartDescriptorSource::percentLabel(double v) { return StatusText::percentText(cal::roundToInteger(v)); }

std::string ChartDescriptorSource::wattsLabel(double v) { return StatusText::wattsText(v); }

std::string ChartDescriptorSource::temperatureLabel(double v) {
  return Phrases::temperatureText(v, 0, Phrases::temperatureLocale());
}

// Negative values and NaN count as 0, and values above 1e18 are capped. For example, 1234567
// becomes 1234.567, then 1.234567 with the second unit, and is written with one decimal as 1.2 MB.
std::string ChartDescriptorSource::bytesLabel(double v) {
  // Decimal units from kilobytes to terabytes; zero is written with a digit.
  const double bytes = !(v > 0) ? 0 : v > 1e18 ? 1e18 : std::trunc(v);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = bytes / 1e3;
  int unit = 0;
  // The unit index stops at 3, the last entry of the table, so larger values stay in terabytes
  // with a growing number.
  while (unit < 3 && value >= 1000) {
    value /= 1000;
    ++unit;
  }
  // Kilobytes have no decimals, and the zero trimming below depends on this being 0 for them:
  // without that guard 500 would be cut to 5.
  const int digits = unit == 0 ? 0 : unit == 1 ? 1 : 2;
  std::string text = cal::formatFixed(value, digits, L10n::currentLocale(L10n::Category::numeric));
  // Trailing zeros after the separator say nothing.
  if (digits > 0) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    // The number follows the numeric locale, so the separator left at the end may be a point or a
    // comma: 2.00 is trimmed to 2. and then to 2.
    if (!text.empty() && (text.back() == '.' || text.back() == ',')) text.pop_back();
  }
  return L10n::withUnit(text, kUnits[unit]);
}

std::string ChartDescriptorSource::timeLabel(double v) {
  const auto calendar = cal::Calendar(L10n::currentLocale(L10n::Category::time));
  const Date d(v);
  return calendar.abbreviatedDate(d) + ", " + calendar.shortTime(d);
}

// Every axis that is read needs its valueLabel set, because calling an empty std::function throws.
// The title and the summary go into the list first, and the axes come before the series.
std::string spokenDescription(const ChartDescriptor& d) {
  std::vector<std::optional<std::string>> parts{d.title, d.summary};
  auto axis = [](const ChartAxis& a) { return a.title + " " + a.valueLabel(a.lower) + " – " + a.valueLabel(a.upper); };
  parts.push_back(axis(d.xAxis));
  parts.push_back(axis(d.yAxis));
  for (const auto& a : d.additionalAxes) parts.push_back(axis(a));
  for (const auto& s : d.series) {
    if (s.points.empty()) continue;
    // The first point decides for the whole series, which works because one series is filled
    // either with y values or with additional ones, never mixed.
    const bool additional = !s.points.front().y;
    const ChartAxis& a = additional && !d.additionalAxes.empty() ? d.additionalAxes.front() : d.yAxis;
    auto value = [&](const ChartDataPoint& p) {
      return p.y ? *p.y : p.additional.empty() ? 0.0 : p.additional.front();
    };
    // Starting from the infinities lets the first value replace both bounds. The series has at
    // least one point here, so neither infinity reaches a label.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& p : s.points) {
      lo = std::min(lo, value(p));
      hi = std::max(hi, value(p));
    }
    // The arguments fill the placeholders in order: name, count, first, last, lowest, highest. The
    // count is that of the points held after thinning.
    parts.push_back(L10n::tr("%@: %lld values from %@ to %@, lowest %@, highest %@",
                             {s.name, std::int64_t(s.points.size()), a.valueLabel(value(s.points.front())),
                              a.valueLabel(value(s.points.back())), a.valueLabel(lo), a.valueLabel(hi)}));
  }
  return StatusText::joined(parts, ". ");
}

}  // namespace avrine::views
