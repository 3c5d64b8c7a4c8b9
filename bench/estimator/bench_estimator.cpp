// Cost of one estimator step, the work the sampling engine does on every sample, and of the drain-model
// fit, each held against its floor in CPU over all threads (the cold fit on the wall clock as well):
//  - BM_EstimatorStep / BM_EstimatorStepFitted against BM_PlainStep / BM_PlainStepFitted: the step's
//    arithmetic for a reading on battery written out in one function, from the same state and reading to
//    the same estimate and the same new state, returned as a copy as the step's interface returns it: the
//    three averages, the blend with the fitted prior of the local hour (asked of the same calendar on every
//    step, as the step asks it), the time of empty with its shown time on the clock's grid and its range.
//  - BM_FitThirtyDays / BM_FitThirtyDaysColdThread against BM_PlainFit / BM_PlainFitColdThread: the same
//    fitted parameters from the same 43,200 readings in one plain pass (the per-local-hour sums of the last
//    two weeks with the local hour from the same calendar, asked once a day as LocalHours asks it; the
//    sessions on battery and plugged in; the energy and the charge currents of each), then the back-test:
//    the plain step over the readings on battery, as the fit replays the estimator to find the likely range.
//    The cold floor runs in a fresh thread with its own calendar, as the cold fit does.
// Each floor is checked once against the code it stands beside: a floor that computed something else
// would not be a floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <thread>

#include "app/core/estimator.h"
#include "bench/support/floors.h"
#include "shared/calendar/calendar.h"
#include "tests/app/core/synthetic_trace.h"

namespace avrine {
namespace {

Reading draining(Date at, std::int64_t mah, std::int64_t ma) {
  Reading r;
  r.date = at;
  r.mah = mah;
  r.maxMah = 5000;
  r.mv = 11800;
  r.ma = ma;
  r.osPercent = mah / 50;
  return r;
}

// The plain step: a reading on battery (not plugged in, drawing current, with voltage and capacities).
// `hourOf(now)` gives the local hour, asked only with a fitted model.
template <class HourOf>
EstimatorStep plainStep(const EstimatorState& previous, const Reading& r, const EstimatorConfig& c, HourOf&& hourOf) {
  EstimatorStep out;
  out.state = previous;
  EstimatorState& st = out.state;
  const Date now = r.date;
  const bool changed = !previous.state || *previous.state != PowerState::discharging;
  const bool force = changed || r.gap;
  st.candidate.reset();
  st.candidateTicks = 0;
  if (changed) {
    if (!(st.lastDrainSample && now - *st.lastDrainSample < c.flickerWindow)) {
      st.draw = {};
      st.drawNow = {};
      st.voltage = {};
      st.drainStart = now;
      st.mismatchSince.reset();
    }
    st.lastSample.reset();
  }
  double dt = c.maxSampleGap;
  if (!r.gap) {
    const double e = st.lastSample ? now - *st.lastSample : c.nominalTick;
    dt = std::isnan(e) || e < 1 ? 1 : std::min(e, c.maxSampleGap);
  }
  const double mv = static_cast<double>(*r.mv), watts = -static_cast<double>(*r.ma) * mv / 1'000'000;
  const double a = std::exp2(-dt / c.drawHalfLife), b = std::exp2(-dt / c.nowHalfLife),
               v = std::exp2(-dt / c.voltageHalfLife);
  st.draw = {a * st.draw.m + (1 - a) * watts, a * st.draw.s + (1 - a)};
  st.drawNow = {b * st.drawNow.m + (1 - b) * watts, b * st.drawNow.s + (1 - b)};
  st.voltage = {v * st.voltage.m + (1 - v) * mv, v * st.voltage.s + (1 - v)};
  st.lastSample = now;
  st.lastDrainSample = now;
  st.state = PowerState::discharging;
  const bool settling = now - *st.drainStart < c.settle;

  const double mah = static_cast<double>(*r.mah), maxMah = static_cast<double>(*r.maxMah);
  Estimate& est = out.estimate;
  est.state = PowerState::discharging;
  est.fraction = std::clamp(mah / maxMah, 0.0, 1.0);
  est.targetPercent = static_cast<std::int64_t>(cal::roundHalfAwayFromZero(c.chargeTarget * 100));
  est.displayPercent = r.osPercent;
  est.watts = st.drawNow.m / st.drawNow.s;
  est.settling = settling;

  const FittedParams* fitted = c.fittedInUse();
  const double correction = fitted && fitted->energyCorrection ? *fitted->energyCorrection : c.energyCorrection;
  const double measured = st.draw.m / st.draw.s;
  double draw = measured;
  std::optional<double> prior;
  if (fitted) {
    const int hour = hourOf(now);
    if (hour >= 0 && hour < 24) prior = fitted->hourlyDraw[static_cast<std::size_t>(hour)];
    if (!prior) prior = fitted->overallDraw;
  }
  if (prior) {
    const double elapsed = std::max(now - *st.drainStart, 0.0);
    double weight = std::min(elapsed * c.blendMaxWeight / c.blendRamp, c.blendMaxWeight);
    if (elapsed < c.blendRamp) {
      st.mismatchSince.reset();
    } else if (*prior > 0 && !c.mismatchBand.contains(measured / *prior)) {
      const Date since = st.mismatchSince.value_or(now);
      if (now - since >= c.mismatchHold) weight = c.mismatchWeight;
      st.mismatchSince = since;
    } else {
      st.mismatchSince.reset();
    }
    draw = *prior * (1 - weight) + measured * weight;
  }
  const double usableMah = std::max(mah - maxMah * c.emptyFraction, 0.0);
  std::optional<Date> raw;
  if (prior || !settling) {
    if (draw < c.minWatts) {
      est.beyondDay = true;
    } else {
      const double hours = correction * usableMah * (st.voltage.m / st.voltage.s / 1000) / 1000 / draw;
      if (hours > c.maxHours)
        est.beyondDay = true;
      else
        raw = now + hours * 3600;
    }
  } else {
    const double instant = std::abs(static_cast<double>(*r.ma)) * mv / 1'000'000;
    if (instant >= c.minWatts) {
      const double hours = correction * usableMah * (mv / 1000) / 1000 / instant;
      if (hours <= c.maxHours) raw = now + hours * 3600;
    }
  }

  // The shown time: on the clock's grid, moved only after a few samples out of the dead band.
  ShownTime& shown = st.until;
  if (!raw) {
    shown = {};
  } else {
    const bool last = *raw - now < c.finalStretch;
    const double step = last ? c.finalRoundingStep : c.roundingStep, band = last ? c.finalDeadband : c.deadband;
    Date rounded = Date::fromUnix(cal::roundHalfAwayFromZero(raw->unix() / step) * step);
    if (rounded < now || (rounded == now && *raw > now))
      rounded = Date::fromUnix(std::ceil(std::max(raw->unix(), now.unix()) / step) * step);
    if (!shown.shown || force || *shown.shown <= now || (std::abs(*raw - *shown.shown) >= band &&
                                                         ++shown.pending >= c.confirmTicks)) {
      shown = {rounded, 0};
    } else if (std::abs(*raw - *shown.shown) < band) {
      shown.pending = 0;
    }
  }
  est.until = shown.shown;
  if (est.until) {
    const double left = *est.until - now;
    const double low = std::min(fitted && fitted->rangeLow ? *fitted->rangeLow : 1 - c.rangeBand, 1.0);
    const double high = std::max(fitted && fitted->rangeHigh ? *fitted->rangeHigh : 1 + c.rangeBand, 1.0);
    est.rangeStart = Date::fromUnix(std::floor((now + low * left).unix() / c.roundingStep) * c.roundingStep);
    est.rangeEnd = Date::fromUnix(std::ceil((now + high * left).unix() / c.roundingStep) * c.roundingStep);
  }
  st.to80 = {};
  st.full = {};
  return out;
}

EstimatorConfig fittedConfig() {
  EstimatorConfig config;
  config.fittedModel = true;
  config.fitted = FittedParams{};
  for (std::size_t h = 0; h < FittedParams::kHours; ++h) config.fitted->hourlyDraw[h] = 8 + double(h % 5);
  return config;
}

// A settled discharge session, then one sample a minute with a wobbling current; `step(state, reading)`.
template <class Step>
void runSteps(benchmark::State& bench, Step&& step) {
  Date now = Date::fromUnix(1699920000);
  EstimatorState state;
  std::int64_t mah = 4500;
  for (int i = 0; i < 30; ++i) {
    now += 60;
    state = step(state, draining(now, mah--, -1400)).state;
  }
  std::int64_t i = 0;
  for (auto _ : bench) {
    now += 60;
    Reading r = draining(now, 4000 - (i % 2000), -1000 - (i % 7) * 100);
    auto out = step(state, r);
    benchmark::DoNotOptimize(out.estimate);
    state = std::move(out.state);
    ++i;
  }
}

// The plain step is checked against the step over a day of the benchmark's readings.
template <class Step, class Plain>
bool sameSteps(Step&& step, Plain&& plain) {
  Date now = Date::fromUnix(1699920000);
  EstimatorState a, b;
  for (std::int64_t i = 0; i < 1440; ++i) {
    now += 60;
    const Reading r = i < 30 ? draining(now, 4500 - i, -1400) : draining(now, 4000 - (i % 2000), -1000 - (i % 7) * 100);
    auto x = step(a, r);
    auto y = plain(b, r);
    if (!(x.state == y.state && x.estimate == y.estimate)) return false;
    a = x.state;
    b = y.state;
  }
  return true;
}

const auto noHour = [](Date) { return -1; };

void BM_EstimatorStep(benchmark::State& bench) {
  runSteps(bench, [](const EstimatorState& s, const Reading& r) {
    return EstimatorState::step(s, r, EstimatorConfig::defaults(), nullptr);
  });
}
BENCHMARK(BM_EstimatorStep)->MeasureProcessCPUTime();

void BM_PlainStep(benchmark::State& bench) {
  const auto plain = [](const EstimatorState& s, const Reading& r) {
    return plainStep(s, r, EstimatorConfig::defaults(), noHour);
  };
  const auto step = [](const EstimatorState& s, const Reading& r) {
    return EstimatorState::step(s, r, EstimatorConfig::defaults(), nullptr);
  };
  if (!sameSteps(step, plain)) return bench.SkipWithError("the plain step differs from the step");
  runSteps(bench, plain);
}
BENCHMARK(BM_PlainStep)->MeasureProcessCPUTime();

// With the fitted model the step also looks up the local hour.
void BM_EstimatorStepFitted(benchmark::State& bench) {
  const EstimatorConfig config = fittedConfig();
  const cal::Calendar calendar("en_US", "Europe/Berlin");
  runSteps(bench, [&](const EstimatorState& s, const Reading& r) { return EstimatorState::step(s, r, config, &calendar); });
}
BENCHMARK(BM_EstimatorStepFitted)->MeasureProcessCPUTime();

void BM_PlainStepFitted(benchmark::State& bench) {
  const EstimatorConfig config = fittedConfig();
  const cal::Calendar calendar("en_US", "Europe/Berlin");
  const auto plain = [&](const EstimatorState& s, const Reading& r) {
    return plainStep(s, r, config, [&](Date d) { return calendar.hour(d); });
  };
  const auto step = [&](const EstimatorState& s, const Reading& r) { return EstimatorState::step(s, r, config, &calendar); };
  if (!sameSteps(step, plain)) return bench.SkipWithError("the plain fitted step differs from the step");
  runSteps(bench, plain);
}
BENCHMARK(BM_PlainStepFitted)->MeasureProcessCPUTime();

// ---- The fit and its floor.

double quartile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double p = static_cast<double>(v.size() - 1) * q;
  const auto k = static_cast<std::size_t>(std::floor(p));
  const std::size_t next = std::min(k + 1, v.size() - 1);
  return v[k] + (p - static_cast<double>(k)) * (v[next] - v[k]);
}

double plainMedian(std::vector<double> v) { return quartile(std::move(v), 0.5); }

double levelOf(const Reading& r) {  // every reading of the trace has its capacities
  return std::clamp(static_cast<double>(*r.mah) / static_cast<double>(*r.maxMah), 0.0, 1.0);
}

// The fitted parameters of readings oldest first, all before `now`, the last one plugged in.
FittedParams plainFit(const std::vector<Reading>& readings, Date now, const EstimatorConfig& c,
                      const cal::Calendar& calendar) {
  FittedParams out;
  out.fittedAt = now;
  const Date windowStart = now - c.priorWindow;
  std::array<double, 24> wattSeconds{}, seconds{};
  LocalHours hourOf(calendar);
  std::optional<Date> previous;
  const std::size_t bins = 6;  // (1 - taperBinStart) / taperBinWidth
  std::vector<std::vector<double>> binFactors(bins);
  std::vector<double> energyRatios;
  std::int64_t chargeSessions = 0;
  std::vector<std::pair<std::size_t, std::size_t>> battery;  // [begin, end) of each session on battery

  // The session under way: on battery, where its level crossed the two marks and its lowest charge;
  // plugged in, its charge currents by level.
  std::size_t begin = 0;
  std::optional<std::size_t> half, empty;
  std::vector<std::pair<double, double>> points;
  bool full = false;
  const auto close = [&](std::size_t end) {
    if (!readings[begin].external) {
      battery.emplace_back(begin, end);
      if (levelOf(readings[begin]) > c.energyFitFrom && half && empty && *half < *empty) {
        double energy = 0;
        for (std::size_t k = *half + 1; k <= *empty; ++k) {
          const Reading& r = readings[k];
          if (r.gap || *r.ma >= 0) continue;
          energy += -static_cast<double>(*r.ma) * static_cast<double>(*r.mv) / 1'000'000 *
                    std::min(r.date - readings[k - 1].date, c.maxSampleGap) / 3600;
        }
        const Reading &a = readings[*half], &b = readings[*empty];
        const double drop = (static_cast<double>(*a.mah) * static_cast<double>(*a.mv) -
                             static_cast<double>(*b.mah) * static_cast<double>(*b.mv)) / 1'000'000;
        if (drop > 0 && energy > 0) energyRatios.push_back(energy / drop);
      }
      return;
    }
    std::vector<double> base;
    std::vector<std::vector<double>> byBin(bins);
    for (const auto& [l, ma] : points) {
      if (l >= 0.5 && l < c.taperBinStart) base.push_back(ma);
      if (l < c.taperBinStart) continue;
      // The bin by division, then the fit's own test of its edges on it and its neighbours.
      const auto near = std::min(static_cast<std::size_t>((l - c.taperBinStart) / c.taperBinWidth), bins - 1);
      for (std::size_t k = near > 0 ? near - 1 : 0; k <= std::min(near + 1, bins - 1); ++k) {
        const double lower = static_cast<double>(k) * c.taperBinWidth + c.taperBinStart;
        if (l >= lower && (l < lower + c.taperBinWidth || k + 1 == bins)) byBin[k].push_back(ma);
      }
    }
    if (base.size() < 3 || !full) return;
    const double baseCurrent = plainMedian(base);
    if (baseCurrent <= 0) return;
    ++chargeSessions;
    for (std::size_t k = 0; k < bins; ++k)
      if (!byBin[k].empty()) binFactors[k].push_back(plainMedian(byBin[k]) / baseCurrent);
  };

  for (std::size_t i = 0; i < readings.size(); ++i) {
    const Reading& r = readings[i];
    if (i > 0 && r.external != readings[i - 1].external) {
      close(i);
      begin = i;
      half.reset();
      empty.reset();
      points.clear();
      full = false;
    }
    const double level = levelOf(r);
    if (r.external) {
      if (r.charging && *r.ma >= 1) points.emplace_back(level, static_cast<double>(*r.ma));
      full = full || r.fullyCharged || level >= 0.99;
    } else {
      if (!half && level <= c.energyFitFrom) half = i;
      if (!empty && level <= c.emptyFraction) empty = i;
    }
    if (r.date < windowStart) continue;
    const std::optional<Date> before = std::exchange(previous, r.date);
    if (r.external || r.gap || *r.ma >= 0) continue;
    const double dt = std::clamp(before ? r.date - *before : c.nominalTick, 0.0, c.maxSampleGap);
    const auto h = static_cast<std::size_t>(hourOf(r.date));
    wattSeconds[h] += -static_cast<double>(*r.ma) * static_cast<double>(*r.mv) / 1'000'000 * dt;
    seconds[h] += dt;
  }
  close(readings.size());

  double totalWs = 0, totalS = 0;
  for (int h = 0; h < 24; ++h) {
    double ws = 0, s = 0;
    for (int k = h - 1; k <= h + 1; ++k) {
      ws += wattSeconds[static_cast<std::size_t>((k + 24) % 24)];
      s += seconds[static_cast<std::size_t>((k + 24) % 24)];
    }
    if (s >= c.priorMinSeconds && s > 0) out.hourlyDraw[static_cast<std::size_t>(h)] = ws / s;
    totalWs += wattSeconds[static_cast<std::size_t>(h)];
    totalS += seconds[static_cast<std::size_t>(h)];
  }
  if (totalS >= c.priorMinSeconds && totalS > 0) out.overallDraw = totalWs / totalS;
  if (static_cast<std::int64_t>(energyRatios.size()) >= c.minEmptySessions)
    out.energyCorrection = std::clamp(plainMedian(energyRatios), c.energyCorrectionRange.lowerBound,
                                      c.energyCorrectionRange.upperBound);
  if (chargeSessions >= c.minChargeSessions) {
    std::vector<double> taper;
    for (std::size_t k = 0; k < bins; ++k) {
      const double centre = (static_cast<double>(k) + 0.5) * c.taperBinWidth + c.taperBinStart;
      const double fallback =
          c.chargeTarget > centre ? 1 : 1 - (centre - c.chargeTarget) * (1 - c.taperEndFactor) / (1 - c.chargeTarget);
      taper.push_back(std::clamp(binFactors[k].empty() ? fallback : plainMedian(binFactors[k]), 0.05, 1.0));
    }
    out.taper = std::move(taper);
  }

  // The back-test: the plain step over each session on battery, the predicted time to empty at each
  // checkpoint level it passes against the time it actually took.
  EstimatorConfig backTest = c;
  backTest.fittedModel = true;
  backTest.fitted = out;
  LocalHours hours(calendar);
  std::vector<double> ratios;
  for (const auto& [from, to] : battery) {
    std::size_t endAt = from;
    for (std::size_t k = from; k < to; ++k)
      if (*readings[k].mah < *readings[endAt].mah) endAt = k;
    const Reading& end = readings[endAt];
    const double startLevel = levelOf(readings[from]), endLevel = levelOf(end);
    std::vector<double> levels;
    for (double l : c.checkpointLevels)
      if (l < startLevel && l - endLevel >= c.checkpointMinDrop) levels.push_back(l);
    EstimatorState state;
    std::size_t next = 0;
    for (std::size_t i = from; i < to; ++i) {
      const Reading& r = readings[i];
      EstimatorStep step = plainStep(state, r, backTest, hours);
      state = step.state;
      const double l = levelOf(r);
      if (next >= levels.size() || levels[next] < l) continue;
      while (next < levels.size() && levels[next] >= l) ++next;
      double sleep = 0;
      for (std::size_t k = i + 1; k < to; ++k)
        if (readings[k].gap && readings[k].date <= end.date) sleep += readings[k].date - readings[k - 1].date;
      const Estimate& e = step.estimate;
      if (sleep > c.checkpointMaxSleep || end.date <= r.date || e.beyondDay || !e.until) continue;
      const double mah = static_cast<double>(*r.mah);
      const double share = (mah - static_cast<double>(*end.mah)) /
                           std::max(mah - static_cast<double>(*r.maxMah) * c.emptyFraction, 1.0);
      const double predicted = (*e.until - r.date) / 60 * share;
      if (predicted > 0) ratios.push_back((end.date - r.date - sleep) / 60 / predicted);
    }
  }
  if (c.maxRangeRatios >= 0 && ratios.size() > static_cast<std::size_t>(c.maxRangeRatios))
    ratios.erase(ratios.begin(), ratios.end() - c.maxRangeRatios);
  if (!ratios.empty() && static_cast<std::int64_t>(ratios.size()) >= c.minRangeRatios) {
    out.rangeLow = quartile(ratios, 0.25);
    out.rangeHigh = quartile(ratios, 0.75);
  }
  return out;
}

const Date kMidnight = Date::fromUnix(1793491200);
const Date kFitAt = kMidnight + 30 * 86400.0;

using Fit = FittedParams (*)(const std::vector<Reading>&, Date, const EstimatorConfig&, const cal::Calendar&);

// The drain-model fit over what the sampling engine hands it: 30 days of one reading a minute (43,200).
// It runs off the main thread at most once a day; the aim is 200 ms or less.
void warmFit(benchmark::State& bench, Fit fit) {
  const auto readings = test::SyntheticTrace::make(kMidnight, 30);
  const cal::Calendar calendar("en_US", "Europe/Berlin");
  if (fit != &FittedParams::fit &&
      fit(readings, kFitAt, EstimatorConfig::defaults(), calendar) !=
          FittedParams::fit(readings, kFitAt, EstimatorConfig::defaults(), calendar))
    return bench.SkipWithError("the plain fit differs from the fit");
  for (auto _ : bench) {
    auto fitted = fit(readings, kFitAt, EstimatorConfig::defaults(), calendar);
    benchmark::DoNotOptimize(fitted);
  }
  bench.counters["readings"] = static_cast<double>(readings.size());
}

// The same fit as the app runs it: once, in a thread of its own, whose memory is fresh each time.
void coldFit(benchmark::State& bench, Fit fit) {
  const auto readings = test::SyntheticTrace::make(kMidnight, 30);
  for (auto _ : bench) {
    std::thread([&] {
      const cal::Calendar calendar("en_US", "Europe/Berlin");
      auto fitted = fit(readings, kFitAt, EstimatorConfig::defaults(), calendar);
      benchmark::DoNotOptimize(fitted);
    }).join();
  }
}

void BM_FitThirtyDays(benchmark::State& bench) { warmFit(bench, &FittedParams::fit); }
BENCHMARK(BM_FitThirtyDays)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
void BM_PlainFit(benchmark::State& bench) { warmFit(bench, &plainFit); }
BENCHMARK(BM_PlainFit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_FitThirtyDaysColdThread(benchmark::State& bench) { coldFit(bench, &FittedParams::fit); }
BENCHMARK(BM_FitThirtyDaysColdThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
void BM_PlainFitColdThread(benchmark::State& bench) { coldFit(bench, &plainFit); }
BENCHMARK(BM_PlainFitColdThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace avrine

// The shared printer's three decimals of a millisecond would show a step (a tenth of a microsecond) as 0:
// the lines are printed here in the same form with the digits the figure needs.
int main(int argc, char** argv) {
  using avrine::bench::Measure;
  avrine::bench::FloorReporter reporter;
  if (!avrine::bench::runShuffled(argc, argv, reporter)) return 1;
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_EstimatorStep/process_time", "BM_PlainStep/process_time"},
      {"BM_EstimatorStepFitted/process_time", "BM_PlainStepFitted/process_time"},
      {"BM_FitThirtyDays/process_time", "BM_PlainFit/process_time"},
      {"BM_FitThirtyDaysColdThread/process_time/real_time", "BM_PlainFitColdThread/process_time/real_time"}};
  for (const auto& [figure, floor] : pairs) {
    for (Measure m : {Measure::cpu, Measure::wall}) {
      // Only the cold fit's figure was a wall-clock one; the others are CPU alone.
      if (m == Measure::wall && std::string_view(figure).find("real_time") == std::string_view::npos) continue;
      const double f = reporter.milliseconds(figure, m), base = reporter.milliseconds(floor, m);
      if (f < 0 || base < 0) continue;  // filtered out of this run
      std::printf("%s: %.*f ms %s (floor %.*f ms %s, ratio %.2f)\n", figure, f < 0.01 ? 6 : 3, f,
                  avrine::bench::clockName(m), base < 0.01 ? 6 : 3, base, avrine::bench::clockName(m),
                  base > 0 ? f / base : 0.0);
    }
  }
  std::fflush(stdout);
  return 0;
}
