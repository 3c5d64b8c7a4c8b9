// The drain-model fit: the mean draw on battery per hour of the day, the usable-energy correction, the
// charge-current taper above the charge target, and the likely range measured by replaying the estimator
// over past discharges. Pure functions of readings oldest first.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/core/estimator_records.h"
#include "shared/calendar/calendar.h"

namespace avrine {

namespace {

// The fit's level of a reading: the charge over the full-charge capacity, else the system's percent.
std::optional<double> fitLevel(const Reading& r) {
  // A charge above the full-charge capacity counts as 1, and a capacity below 1 mAh is passed over
  // in favour of the percent.
  if (r.mah && r.maxMah && *r.maxMah >= 1)
    return std::clamp(static_cast<double>(*r.mah) / static_cast<double>(*r.maxMah), 0.0, 1.0);
  if (r.osPercent) return static_cast<double>(*r.osPercent) / 100;
  return std::nullopt;
}

double median(std::vector<double> v) { return quantile(std::move(v), 0.5).value_or(0); }

// Maximal runs of readings with the same `external`.
void splitSessions(std::span<const Reading> readings, ReadingRuns& battery, ReadingRuns& plugged) {
  // Every reading lands in exactly one run. Two readings on battery, one plugged in and one on
  // battery make two battery runs and one plugged run.
  for (std::size_t i = 0; i < readings.size();) {
    std::size_t j = i;
    while (j < readings.size() && readings[j].external == readings[i].external) ++j;
    (readings[i].external ? plugged : battery).push_back(readings.subspan(i, j - i));
    i = j;
  }
}

// The hourly profile of the readings from `windowStart` on; an older reading among them is left out.
FittedParams::HourlyProfile profileSince(std::span<const Reading> readings, Date windowStart,
                                         const EstimatorConfig& config, const cal::Calendar& calendar);

std::size_t binCount(const EstimatorConfig& c) {
  if (c.taperBinWidth <= 0) return 0;
  // Rounded rather than truncated, because the quotient can fall just short of a whole number: a
  // start of 0.8 and a width of 0.05 must give 4 bins, not 3.
  const double n = cal::roundHalfAwayFromZero((1 - c.taperBinStart) / c.taperBinWidth);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

int LocalHours::operator()(Date d) {
  // The calendar is asked about the day only when a date leaves the cached one, so readings in
  // time order cost few lookups.
  if (!(dayStart_ <= d && d < nextDay_)) {
    dayStart_ = calendar_.startOfDay(d);
    nextDay_ = calendar_.addingDays(dayStart_, 1);
    // A day whose midnight was skipped starts later, and a date the calendar cannot place in its day:
    // both are asked by the quarter hour.
    const cal::DateComponents start = calendar_.components(dayStart_);
    // Only a day of exactly 24 hours that starts at 00:00:00 lets the hour follow from the seconds
    // elapsed: 30600 s after midnight is hour 8. A day of 23 or 25 hours at a clock change fails
    // the test.
    wholeDay_ = nextDay_ - dayStart_ == 86400 && start.hour == 0 && start.minute == 0 && start.second == 0 &&
                dayStart_ <= d && d < nextDay_;
  }
  if (wholeDay_) return static_cast<int>((d - dayStart_) / 3600);
  const double bucket = std::floor(d.seconds / 900);
  // One lookup, at the start of the quarter hour, answers for all dates in it.
  if (bucket_ != bucket) {
    bucket_ = bucket;
    hour_ = calendar_.hour(Date(bucket * 900));
  }
  return hour_;
}

// Interpolates linearly between the two nearest sorted values; `q` has to lie in 0…1. For 10, 20,
// 30, 40 and a `q` of 0.25 the position is 0.75, which gives 17.5.
std::optional<double> quantile(std::vector<double> v, double q) {
  if (v.empty()) return std::nullopt;
  std::sort(v.begin(), v.end());
  const double p = static_cast<double>(v.size() - 1) * q;
  const auto k = static_cast<std::size_t>(std::floor(p));
  // At a `q` of 1 there is no next value, so the last one stands in for it.
  const std::size_t next = std::min(k + 1, v.size() - 1);
  return v[k] + (p - static_cast<double>(k)) * (v[next] - v[k]);
}

FittedParams FittedParams::fit(const std::vector<Reading>& readings, Date now, const EstimatorConfig& config,
                               const cal::Calendar& calendar) {
  // Readings come oldest first, so those at or after `now` are a tail and the rest a view of the list. Only
  // a list out of order (a reading from before `now` after a later one) is copied without them.
  std::span<const Reading> kept(readings);
  // Declared at function level because `kept` may become a view of it and is used until the end of
  // the fit.
  std::vector<Reading> filtered;
  const auto late = std::find_if(readings.begin(), readings.end(), [&](const Reading& r) { return !(r.date < now); });
  if (std::any_of(late, readings.end(), [&](const Reading& r) { return r.date < now; })) {
    std::copy_if(readings.begin(), readings.end(), std::back_inserter(filtered),
                 [&](const Reading& r) { return r.date < now; });
    kept = filtered;
  } else {
    kept = kept.first(static_cast<std::size_t>(late - readings.begin()));
  }
  // A discharge still under way is not fitted.
  while (!kept.empty() && !kept.back().external) kept = kept.first(kept.size() - 1);

  FittedParams result;
  result.fittedAt = now;

  // The prior window limits the hourly profile alone; the energy, taper and range fits use all
  // kept readings.
  const HourlyProfile profile = profileSince(kept, now - config.priorWindow, config, calendar);
  result.hourlyDraw = profile.hourlyDraw;
  result.overallDraw = profile.overallDraw;

  ReadingRuns battery, plugged;
  splitSessions(kept, battery, plugged);
  result.energyCorrection = energyCorrectionFit(battery, config);
  result.taper = taperFit(plugged, config);

  // The range is fitted last because it measures the errors of an estimator that already uses the
  // profile and correction found above. The copy's `fitted` has no range yet, which does no harm:
  // the range fit reads only the predicted and actual times.
  EstimatorConfig backTest = config;
  backTest.fittedModel = true;
  backTest.fitted = result;
  if (auto range = rangeFit(Checkpoint::replayAll(battery, backTest, calendar), config)) {
    result.rangeLow = range->first;
    result.rangeHigh = range->second;
  }
  return result;
}

std::optional<std::pair<double, double>> FittedParams::rangeFit(const std::vector<Checkpoint>& checkpoints,
                                                                const EstimatorConfig& config) {
  // Each ratio is actual over predicted time, so 80 minutes where 100 were predicted gives 0.8.
  // Checkpoints without a positive prediction drop out. Above the maximum count the earliest go
  // first, which keeps the latest sessions as long as the checkpoints come oldest first.
  std::vector<double> ratios;
  for (const Checkpoint& c : checkpoints)
    if (c.predicted && *c.predicted > 0) ratios.push_back(c.actual / *c.predicted);
  if (config.maxRangeRatios >= 0 && ratios.size() > static_cast<std::size_t>(config.maxRangeRatios))
    ratios.erase(ratios.begin(), ratios.end() - config.maxRangeRatios);
  if (ratios.empty() || static_cast<std::int64_t>(ratios.size()) < config.minRangeRatios) return std::nullopt;
  // The quartiles enclose about the middle half of the past ratios. The estimator multiplies the
  // time left by them to get the likely range.
  return std::make_pair(*quantile(ratios, 0.25), *quantile(ratios, 0.75));
}

FittedParams::HourlyProfile FittedParams::hourlyProfile(std::span<const Reading> readings,
                                                        const EstimatorConfig& config, const cal::Calendar& calendar) {
  return profileSince(readings, Date::distantPast(), config, calendar);
}

namespace {
FittedParams::HourlyProfile profileSince(std::span<const Reading> readings, Date windowStart,
                                         const EstimatorConfig& config, const cal::Calendar& calendar) {
  constexpr std::size_t kHours = FittedParams::kHours;
  // Readings are oldest first, so the window is the tail; a stray older one later on is still left out.
  const auto first =
      std::find_if(readings.begin(), readings.end(), [&](const Reading& r) { return r.date >= windowStart; });
  std::array<double, kHours> wattSeconds{};
  std::array<double, kHours> seconds{};
  LocalHours hourOf(calendar);
  std::optional<Date> previous;
  for (auto it = first; it != readings.end(); ++it) {
    const Reading& r = *it;
    if (r.date < windowStart) continue;
    // Updated before the filter below, so plugged-in readings also move it on. The first battery
    // reading after a charge then stands for the time since the last plugged reading, not for the
    // whole charge.
    const std::optional<Date> before = std::exchange(previous, r.date);
    if (r.external || r.gap || !r.ma || *r.ma >= 0 || !r.mv) continue;
    const double draw = -static_cast<double>(*r.ma) * static_cast<double>(*r.mv) / 1'000'000;
    // The window's first reading counts as one nominal tick, and a reading dated before its
    // predecessor gets no weight.
    const double dt = std::clamp(before ? r.date - *before : config.nominalTick, 0.0, config.maxSampleGap);
    const int h = hourOf(r.date);
    if (h < 0 || h >= static_cast<int>(kHours)) continue;
    wattSeconds[static_cast<std::size_t>(h)] += draw * dt;
    seconds[static_cast<std::size_t>(h)] += dt;
  }
  FittedParams::HourlyProfile out;
  for (std::size_t h = 0; h < kHours; ++h)
    out.hourlyDraw[h] = FittedParams::hourDraw(static_cast<int>(h), wattSeconds, seconds, config);
  double totalWs = 0, totalS = 0;
  // Summed from the raw hours, not from the hourly means: those pool neighbouring hours and would
  // count the same seconds more than once.
  for (std::size_t h = 0; h < kHours; ++h) {
    totalWs += wattSeconds[h];
    totalS += seconds[h];
  }
  if (totalS >= config.priorMinSeconds && totalS > 0) out.overallDraw = totalWs / totalS;
  return out;
}
}  // namespace

// Pools the hour with its neighbours on both sides, weighted by time, so that a thinly covered
// hour can still get a value.
std::optional<double> FittedParams::hourDraw(int hour, const std::array<double, kHours>& wattSeconds,
                                             const std::array<double, kHours>& seconds, const EstimatorConfig& config) {
  double ws = 0, s = 0;
  for (std::int64_t h = hour - config.priorHourSpan; h <= hour + config.priorHourSpan; ++h) {
    // The hours wrap at midnight. With a span of 1, hour 0 pools 23, 0 and 1; the added 24 is
    // needed because the remainder of -1 is -1 in C++.
    const auto i = static_cast<std::size_t>(((h % 24) + 24) % 24);
    ws += wattSeconds[i];
    s += seconds[i];
  }
  // The second test prevents a division by zero when the configured minimum is zero.
  if (s < config.priorMinSeconds || s <= 0) return std::nullopt;
  return ws / s;
}

std::optional<double> FittedParams::energyCorrectionFit(const ReadingRuns& sessions, const EstimatorConfig& config) {
  std::vector<double> ratios;
  for (const auto& s : sessions)
    if (auto r = sessionEnergyRatio(s, config)) ratios.push_back(*r);
  if (static_cast<std::int64_t>(ratios.size()) < config.minEmptySessions || ratios.empty()) return std::nullopt;
  // The median keeps one odd session from pulling the correction, and the clamp bounds what the
  // estimator can ever multiply by.
  return std::clamp(median(ratios), config.energyCorrectionRange.lowerBound, config.energyCorrectionRange.upperBound);
}

// Divides the energy measured flowing out by the drop in charge times voltage between two levels.
// A drop from 4000 mAh at 12000 mV to 500 mAh at 11000 mV is 42.5 Wh; with 40 Wh measured, the
// ratio is about 0.94.
std::optional<double> FittedParams::sessionEnergyRatio(std::span<const Reading> session,
                                                       const EstimatorConfig& config) {
  if (session.empty()) return std::nullopt;
  const auto first = fitLevel(session.front());
  // The session has to start above the upper level, or the moment it crossed that level is
  // unknown.
  if (!first || *first <= config.energyFitFrom) return std::nullopt;
  std::optional<std::size_t> i, j;
  for (std::size_t k = 0; k < session.size() && !(i && j); ++k) {
    // An unknown level reads as full, so that it is not taken for a crossing.
    const double l = fitLevel(session[k]).value_or(1);
    if (!i && l <= config.energyFitFrom) i = k;
    if (!j && l <= config.emptyFraction) j = k;
  }
  if (!i || !j || *i >= *j) return std::nullopt;
  const Reading& a = session[*i];
  const Reading& b = session[*j];
  if (!a.mah || !a.mv || !b.mah || !b.mv) return std::nullopt;
  double energy = 0;
  // Starts one past the upper crossing, because each reading accounts for the interval before it.
  for (std::size_t k = *i + 1; k <= *j; ++k) {
    const Reading& r = session[k];
    if (r.gap || !r.ma || *r.ma >= 0 || !r.mv) continue;
    const double dt = std::min(r.date - session[k - 1].date, config.maxSampleGap);
    energy += -static_cast<double>(*r.ma) * static_cast<double>(*r.mv) / 1'000'000 * dt / 3600;
  }
  const double drop = (static_cast<double>(*a.mah) * static_cast<double>(*a.mv) -
                       static_cast<double>(*b.mah) * static_cast<double>(*b.mv)) /
                      1'000'000;
  if (drop > 0 && energy > 0) return energy / drop;
  return std::nullopt;
}

// Gives, for each level bin above the taper start, the charge current as a share of the session's
// own steady current. Working in shares lets sessions with different chargers be combined.
std::optional<std::vector<double>> FittedParams::taperFit(const ReadingRuns& sessions, const EstimatorConfig& config) {
  const std::size_t n = binCount(config);
  std::vector<std::vector<double>> bins(n);
  std::int64_t used = 0;
  for (const auto& session : sessions) {
    std::vector<std::pair<double, double>> points;  // (level, mA)
    for (const Reading& r : session) {
      const auto l = fitLevel(r);
      if (r.charging && r.ma && *r.ma >= 1 && l) points.emplace_back(*l, static_cast<double>(*r.ma));
    }
    std::vector<double> baseCurrents;
    for (const auto& [l, ma] : points)
      if (l >= 0.5 && l < config.taperBinStart) baseCurrents.push_back(ma);
    // Fewer than three samples of the steady current are too few for a base to divide by, so the
    // session is passed over.
    if (baseCurrents.size() < 3) continue;
    const double base = median(baseCurrents);
    if (base <= 0) continue;
    const bool reachesFull = std::any_of(session.begin(), session.end(), [](const Reading& r) {
      return r.fullyCharged || fitLevel(r).value_or(0) >= 0.99;
    });
    // A charge that stopped early would fill only the lower bins.
    if (!reachesFull) continue;
    ++used;
    for (std::size_t k = 0; k < n; ++k) {
      const double lower = static_cast<double>(k) * config.taperBinWidth + config.taperBinStart;
      std::vector<double> currents;
      // The last bin has no upper bound, so a level of exactly 1 falls into it.
      for (const auto& [l, ma] : points)
        if (l >= lower && (l < lower + config.taperBinWidth || k + 1 == n)) currents.push_back(ma);
      // One median per session, so a session with many samples weighs no more than a short one. A
      // median of 900 mA over a base of 3000 mA adds 0.3.
      if (!currents.empty()) bins[k].push_back(median(currents) / base);
    }
  }
  if (used < config.minChargeSessions) return std::nullopt;
  std::vector<double> taper;
  for (std::size_t k = 0; k < n; ++k) taper.push_back(binFactor(k, bins, config));
  return taper;
}

double FittedParams::binFactor(std::size_t k, const std::vector<std::vector<double>>& bins,
                               const EstimatorConfig& config) {
  const double centre = (static_cast<double>(k) + 0.5) * config.taperBinWidth + config.taperBinStart;
  // A bin without data follows a straight line from 1 at the charge target down to the end factor
  // at full. With a target of 0.8, an end factor of 0.2 and a centre of 0.9 the factor is 0.6.
  const double fallback =
      config.chargeTarget > centre
          ? 1
          : 1 - (centre - config.chargeTarget) * (1 - config.taperEndFactor) / (1 - config.chargeTarget);
  const double factor = k < bins.size() && !bins[k].empty() ? median(bins[k]) : fallback;
  return std::clamp(factor, 0.05, 1.0);
}

std::vector<Checkpoint> Checkpoint::replay(std::span<const Reading> session, const EstimatorConfig& config,
                                           const cal::Calendar& calendar) {
  std::vector<Checkpoint> out;
  LocalHours hours(calendar);
  replayInto(out, session, config, hours);
  return out;
}

// Runs a fresh estimator over the session and, at chosen levels, records what it predicted beside
// what then happened. Appends nothing when the start level, the charge or the end level is
// unknown.
void Checkpoint::replayInto(std::vector<Checkpoint>& out, std::span<const Reading> session,
                            const EstimatorConfig& config, LocalHours& hours) {
  if (session.empty()) return;
  const auto startLevel = fitLevel(session.front());
  if (!startLevel) return;
  std::optional<std::int64_t> lowest;
  for (const Reading& r : session)
    if (r.mah && (!lowest || *r.mah < *lowest)) lowest = r.mah;
  if (!lowest) return;
  // The first reading at the lowest charge is the end, so time spent at that charge or after it
  // does not lengthen the actual duration.
  const auto endIt = std::find_if(session.begin(), session.end(), [&](const Reading& r) { return r.mah == lowest; });
  const Reading& endReading = *endIt;
  const auto endLevel = fitLevel(endReading);
  if (!endLevel) return;

  std::vector<double> levels;
  for (double l : config.checkpointLevels)
    if (l < *startLevel && l - *endLevel >= config.checkpointMinDrop) levels.push_back(l);

  EstimatorState state;
  std::size_t next = 0;  // the first remaining level
  for (std::size_t i = 0; i < session.size(); ++i) {
    const Reading& r = session[i];
    // Every reading goes through the step, not just those at checkpoints, because averages,
    // debouncing and shown times build up from all of them.
    const EstimatorStep step = EstimatorState::step(state, r, config, hours);
    state = step.state;
    const auto l = fitLevel(r);
    if (!l) continue;
    // This relies on the levels being listed from high to low. A reading that falls from 0.85 to
    // 0.55 past levels 0.8 and 0.6 makes one checkpoint, labelled 0.8, and both levels are used
    // up.
    if (next >= levels.size() || levels[next] < *l || !r.mah || !r.maxMah) continue;
    const double label = levels[next];
    while (next < levels.size() && levels[next] >= *l) ++next;

    // Sleep between here and the end is time no estimate can know of.
    double sleep = 0;
    for (std::size_t k = i + 1; k < session.size(); ++k)
      if (session[k].gap && session[k].date <= endReading.date) sleep += session[k].date - session[k - 1].date;
    // The level stays used up even when its checkpoint is dropped here.
    if (sleep > config.checkpointMaxSleep || endReading.date <= r.date) continue;

    const double mah = static_cast<double>(*r.mah);
    const double used = mah - static_cast<double>(*lowest);
    const double usable = std::max(mah - static_cast<double>(*r.maxMah) * config.emptyFraction, 1.0);
    // The estimate runs to empty but the session may have ended earlier, so predictions are scaled
    // to the charge really used. From 3000 down to 1000 mAh with 2750 usable, the share is 0.727
    // and a prediction of 275 minutes becomes 200.
    const double share = used / usable;
    const Estimate& e = step.estimate;
    Checkpoint c;
    c.level = label;
    c.date = r.date;
    c.actual = (endReading.date - r.date - sleep) / 60;
    // Without a shown time the prediction stays unset, and the range fit ignores the checkpoint.
    if (!e.beyondDay && e.until) c.predicted = (*e.until - r.date) / 60 * share;
    if (e.rangeStart) c.early = (*e.rangeStart - r.date) / 60 * share;
    if (e.rangeEnd) c.late = (*e.rangeEnd - r.date) / 60 * share;
    // A reading of no charge at all gives no scale for the system's own estimate.
    if (r.osMinutesToEmpty && *r.mah != 0) c.systemEstimate = static_cast<double>(*r.osMinutesToEmpty) * used / mah;
    out.push_back(c);
  }
}

std::vector<Checkpoint> Checkpoint::replayAll(const ReadingRuns& sessions, const EstimatorConfig& config,
                                              const cal::Calendar& calendar) {
  // One day's hours serve the sessions of that day.
  std::vector<Checkpoint> out;
  LocalHours hours(calendar);
  // Estimator state does not pass from one session to the next; only the cached hours are shared.
  // Appending in session order keeps the checkpoints in the order the range fit trims by.
  for (const auto& s : sessions) replayInto(out, s, config, hours);
  return out;
}

}  // namespace avrine
