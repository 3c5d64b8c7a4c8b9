/*
 * Turns one battery reading and the previous estimator state into the next state and the figures
 * to show. A step classifies the reading, debounces that against the previous state, opens or
 * resumes a session, feeds the running averages, and then computes the figures for the accepted
 * state. The order matters, because the time to empty reads averages and session starts that the
 * same step has just updated. The previous state is never modified: the caller keeps the returned
 * one and passes it to the next step. Both public step functions share one body and differ only in
 * where the local hour comes from.
 */
#include "app/core/estimator.h"

#include <algorithm>
#include <cmath>

#include "app/core/charging_estimate.h"
#include "shared/calendar/calendar.h"

namespace avrine {

namespace {

// Only these states can be passing glitches of the charger or the controller, so only they wait
// for confirmation; a change into any other state is believed at once.
bool needsConfirmation(PowerState s) {
  return s == PowerState::hold || s == PowerState::notCharging || s == PowerState::acDischarging;
}

// Milliamps times millivolts are microwatts, hence the division: -1500 mA at 12000 mV gives 18 W.
// A zero or positive current is no drain and gives nothing, as does a missing current or voltage.
std::optional<double> drainWatts(const Reading& r) {
  if (r.ma && *r.ma < 0 && r.mv) return -static_cast<double>(*r.ma) * static_cast<double>(*r.mv) / 1'000'000;
  return std::nullopt;
}

// Grid marks count from 1970, like the displayed times.
Date floorToStep(Date d, double step) { return Date::fromUnix(std::floor(d.unix() / step) * step); }
Date ceilToStep(Date d, double step) { return Date::fromUnix(std::ceil(d.unix() / step) * step); }

// Where a step takes the local hour from: a replay's hours, else the given calendar, else the current one.
struct HourSource {
  const cal::Calendar* calendar = nullptr;
  LocalHours* hours = nullptr;

  int operator()(Date now) const {
    if (hours) return (*hours)(now);
    if (calendar) return calendar->hour(now);
    return cal::Calendar::current().hour(now);
  }
};

// The time to empty and its likely range, for a draining state.
void timeToEmpty(EstimatorState& st, Estimate& est, const Reading& reading, const EstimatorConfig& config,
                 bool settling, bool force, Date now, const HourSource& localHour) {
  est.watts = st.drawNow.mean();
  est.settling = settling;

  const FittedParams* fitted = config.fittedInUse();
  const double correction = fitted && fitted->energyCorrection ? *fitted->energyCorrection : config.energyCorrection;
  const std::optional<double> measured = st.draw.mean();

  std::optional<double> draw = measured;
  std::optional<double> prior;
  if (fitted) {
    const int hour = localHour(now);
    // An hour without its own fitted draw, or one outside the table, falls back to the overall
    // draw, which may be absent too.
    if (hour >= 0 && static_cast<std::size_t>(hour) < FittedParams::kHours) prior = fitted->hourlyDraw[hour];
    if (!prior) prior = fitted->overallDraw;
  }
  if (prior) {
    const double elapsed = st.drainStart ? std::max(now - *st.drainStart, 0.0) : 0.0;
    // The measurement's share grows linearly with the session's age. With a ramp of 600 s and a
    // maximum of 0.8, a drain 300 s old weighs the measurement 0.4 and the prior 0.6.
    double weight = std::min(elapsed * config.blendMaxWeight / config.blendRamp, config.blendMaxWeight);
    if (elapsed < config.blendRamp) {
      // The mismatch clock can only start after the ramp, so early, noisy averages do not count
      // towards the hold time.
      st.mismatchSince.reset();
      draw = measured ? *prior * (1 - weight) + *measured * weight : *prior;
    } else if (!measured) {
      st.mismatchSince.reset();
      draw = prior;
    } else {
      // A prior far off the measured draw for a while (a new kind of workload) hands over to the measurement.
      if (*prior > 0 && !config.mismatchBand.contains(*measured / *prior)) {
        // The first mismatched step fixes the start and later ones keep it. One step back inside
        // the band clears it, so the mismatch has to last without a break.
        const Date since = st.mismatchSince.value_or(now);
        if (now - since >= config.mismatchHold) weight = config.mismatchWeight;
        st.mismatchSince = since;
      } else {
        st.mismatchSince.reset();
      }
      draw = *prior * (1 - weight) + *measured * weight;
    }
  }

  const bool capacities = reading.mah && reading.maxMah;
  // Charge below the empty fraction is not counted as usable. With 3000 of 5000 mAh and an empty
  // fraction of 0.05, 2750 mAh remain.
  const double usableMah =
      capacities
          ? std::max(static_cast<double>(*reading.mah) - static_cast<double>(*reading.maxMah) * config.emptyFraction,
                     0.0)
          : 0.0;
  std::optional<Date> raw;
  // A prior allows a figure even while settling; without one, the measured draw has to settle
  // first. Either way `draw` holds a value inside this branch, which the dereferences below rely
  // on.
  if (capacities && (prior || (!settling && measured))) {
    const double volts = st.voltage.mean().value_or(reading.mv ? static_cast<double>(*reading.mv) : 0.0) / 1000;
    if (*draw < config.minWatts) {
      est.beyondDay = true;
    } else {
      // Milliamp-hours times volts over 1000 are watt-hours. 2750 mAh at 12 V are 33 Wh, which
      // last 3 hours at 11 W with a correction of 1.
      const double hours = correction * usableMah * volts / 1000 / *draw;
      if (hours > config.maxHours)
        est.beyondDay = true;
      else
        raw = now + hours * 3600;
    }
  } else if (settling) {
    // Too little data for the average yet: the instant draw gives a first figure.
    if (reading.mv && reading.ma && capacities) {
      const double instant = std::abs(static_cast<double>(*reading.ma)) * static_cast<double>(*reading.mv) / 1'000'000;
      if (instant >= config.minWatts) {
        const double hours = correction * usableMah * (static_cast<double>(*reading.mv) / 1000) / 1000 / instant;
        if (hours <= config.maxHours) raw = now + hours * 3600;
      }
    }
  } else if (!measured || !reading.mah) {
    // The system's own figure is the last resort, once settling is over and the draw or the charge
    // is unknown.
    if (reading.osMinutesToEmpty) raw = now + static_cast<double>(*reading.osMinutesToEmpty) * 60;
  }

  est.until = st.until.update(raw, now, force, config);
  if (est.until) {
    const double left = *est.until - now;
    // The factors are held to at most 1 and at least 1, so the range always encloses the shown
    // time. With 2 hours left and a band of 0.2 it runs from 1.6 to 2.4 hours, then widens
    // outwards to the grid.
    const double low = std::min(fitted && fitted->rangeLow ? *fitted->rangeLow : 1 - config.rangeBand, 1.0);
    const double high = std::max(fitted && fitted->rangeHigh ? *fitted->rangeHigh : 1 + config.rangeBand, 1.0);
    est.rangeStart = floorToStep(now + low * left, config.roundingStep);
    est.rangeEnd = ceilToStep(now + high * left, config.roundingStep);
  }
  st.to80 = {};
  st.full = {};
}

}  // namespace

// The order of the tests decides: a reading that is both charging and flagged full counts as
// charging, and without external power nothing else is looked at.
PowerState classify(const Reading& r, const EstimatorConfig& config) {
  if (!r.external) return PowerState::discharging;
  if (r.charging) return PowerState::charging;
  if (r.fullyCharged) return PowerState::full;

  std::optional<double> level;
  if (r.mah && r.maxMah && *r.maxMah > 0)
    level = static_cast<double>(*r.mah) / static_cast<double>(*r.maxMah);
  else if (r.osPercent)
    level = static_cast<double>(*r.osPercent) / 100;
  if (level && *level >= 0.995) return PowerState::full;

  // A 20 W drain on a 25 W adapter is below the 30 W limit and counts as draining; on a 65 W
  // adapter it falls through to the hold test. An adapter of unknown rating does not rule the
  // drain out.
  if (auto draw = drainWatts(r)) {
    // An adapter with half again the draw in hand would not let the battery drain for long.
    if (*draw >= config.acDrainWatts && (!r.adapterWatts || static_cast<double>(*r.adapterWatts) < 1.5 * *draw))
      return PowerState::acDischarging;
  }

  if (auto fraction = r.fraction())
    return *fraction >= config.holdThreshold ? PowerState::hold : PowerState::notCharging;
  return config.holdThreshold <= 0 ? PowerState::hold : PowerState::notCharging;
}

namespace {

EstimatorStep stepWith(const EstimatorState& previous, const Reading& reading, const EstimatorConfig& config,
                       const HourSource& localHour) {
  EstimatorStep out;
  const std::optional<double> fraction = reading.fraction();
  if (!fraction) {
    // Everything else in the state stays at its defaults, so averages and sessions are forgotten
    // and the next usable reading starts afresh.
    out.state.state = PowerState::noBattery;
    out.estimate = Estimate::placeholder();
    return out;
  }

  const Date now = reading.date;
  EstimatorState& st = out.state;
  st = previous;

  // Debounce.
  const PowerState raw = classify(reading, config);
  const std::optional<PowerState> old = previous.state;
  PowerState s = raw;
  if (!needsConfirmation(raw) || !old || raw == *old) {
    st.candidate.reset();
    st.candidateTicks = 0;
  } else {
    // Only consecutive readings of the same candidate count. With three ticks to confirm, the
    // first two keep the old state and the third switches; a different candidate starts again at
    // 1.
    const std::int64_t ticks = st.candidate == raw ? st.candidateTicks + 1 : 1;
    st.candidateTicks = ticks;
    st.candidate = raw;
    s = ticks >= config.confirmTicks ? raw : *old;
  }
  const bool changed = !old || s != *old;
  const bool force = changed || reading.gap;

  // Sessions.
  if (changed) {
    // Moving between two draining states is no new session, so the averages and the drain start
    // carry over.
    if (isDraining(s) && !(old && isDraining(*old))) {
      // A drain that resumes within moments (a loose plug, a charger hiccup) continues the old session.
      const bool resumes = st.lastDrainSample && now - *st.lastDrainSample < config.flickerWindow;
      if (!resumes) {
        st.draw = {};
        st.drawNow = {};
        st.voltage = {};
        st.drainStart = now;
        st.mismatchSince.reset();
      }
      // Cleared for a resumed drain too, so that its first sample stands for one nominal tick and
      // not for the time spent plugged in.
      st.lastSample.reset();
    } else if (s == PowerState::charging) {
      st.chargeRate = {};
      st.chargeStart = now;
      st.lastSample.reset();
    }
  }

  // Elapsed time this sample stands for.
  double dt = config.maxSampleGap;
  if (!reading.gap) {
    const double e = st.lastSample ? now - *st.lastSample : config.nominalTick;
    // A clock that stood still or went back still gives the sample one second of weight.
    dt = std::isnan(e) || e < 1 ? 1 : std::min(e, config.maxSampleGap);
  }

  // Averages.
  if (isDraining(s) && drainWatts(reading)) {
    st.draw.add(*drainWatts(reading), dt, config.drawHalfLife);
    st.drawNow.add(*drainWatts(reading), dt, config.nowHalfLife);
    st.voltage.add(static_cast<double>(*reading.mv), dt, config.voltageHalfLife);
    // Moves only when a sample was averaged, so the next sample also covers the time of skipped
    // readings, up to the maximum gap.
    st.lastSample = now;
    st.lastDrainSample = now;
  } else if (s == PowerState::charging && reading.ma && *reading.ma > 0) {
    st.chargeRate.add(static_cast<double>(*reading.ma), dt, config.chargeHalfLife);
    st.lastSample = now;
  }
  st.state = s;

  std::optional<Date> sessionStart;
  if (isDraining(s)) sessionStart = st.drainStart;
  if (s == PowerState::charging) sessionStart = st.chargeStart;
  // A resumed drain keeps its old start and therefore does not settle again.
  const bool settling = sessionStart && now - *sessionStart < config.settle;

  Estimate& est = out.estimate;
  est.state = s;
  est.fraction = *fraction;
  est.targetPercent = static_cast<std::int64_t>(cal::roundHalfAwayFromZero(config.chargeTarget * 100));
  est.displayPercent = reading.fullyCharged ? std::optional<std::int64_t>(100) : reading.osPercent;

  switch (s) {
    case PowerState::discharging:
    case PowerState::acDischarging: timeToEmpty(st, est, reading, config, settling, force, now, localHour); break;
    case PowerState::charging:
      chargingEstimate(st, est, reading, config, settling, force, now);
      st.until = {};
      break;
    case PowerState::hold:
      est.holdPercent = reading.osPercent ? *reading.osPercent
                                          : static_cast<std::int64_t>(cal::roundHalfAwayFromZero(*fraction * 100));
      [[fallthrough]];
    case PowerState::notCharging:
    case PowerState::full:
    case PowerState::noBattery:
      st.until = {};
      st.to80 = {};
      st.full = {};
      break;
  }
  return out;
}

}  // namespace

EstimatorStep EstimatorState::step(const EstimatorState& previous, const Reading& reading,
                                   const EstimatorConfig& config, const cal::Calendar* calendar) {
  return stepWith(previous, reading, config, HourSource{calendar, nullptr});
}

EstimatorStep EstimatorState::step(const EstimatorState& previous, const Reading& reading,
                                   const EstimatorConfig& config, LocalHours& hours) {
  return stepWith(previous, reading, config, HourSource{nullptr, &hours});
}

}  // namespace avrine
