/*
 * Words the battery estimate for the places that show it: headline, subline, menu bar,
 * accessibility labels and symbol. Small formatters for percents, watts, durations and clock times
 * come first, and the sentences are built from them. headline and subline test in the same order,
 * stale, charge control, settling and then the power state, so that the two fit together; a change
 * to one order should be made in both. Optional parts are gathered in lists and put together by
 * joined. The current time is always an argument.
 */
#include "shared/texts/status_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"
#include "shared/texts/phrases.h"

namespace avrine::StatusText {

std::string joined(const std::vector<std::optional<std::string>>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    // Unknown and empty parts are skipped before a separator is added, so the result never starts
    // or ends with one, or holds two in a row, because of a missing part.
    if (!part || part->empty()) continue;
    if (!out.empty()) out += separator;
    out += *part;
  }
  return out;
}

long long wholePercent(double fraction) { return cal::roundToInteger(fraction * 100.0); }

long long wholeMinutes(double seconds) {
  // Clamping would not remove a NaN, and converting one to an integer is undefined, so values that
  // are not finite leave here as 0.
  if (!std::isfinite(seconds)) return 0;
  // Far beyond any duration shown; keeps the conversion defined.
  constexpr double kLimit = 1e15;
  // The cast cuts towards zero: 119 seconds are 1 minute, and -30 seconds are 0.
  return static_cast<long long>(std::clamp(seconds / 60.0, -kLimit, kLimit));
}

std::string percentText(long long percent) { return L10n::tr("%lld%", {std::int64_t(percent)}); }

std::string wattsNumber(double watts) {
  const int digits = 10 > watts ? 1 : 0;  // false for NaN, which gets no fraction digits
  // A number format's usual rounding, ties to the even digit; only percents round halves away from zero.
  const double scale = digits ? 10.0 : 1.0;
  // The digit count was fixed before rounding, so 9.96 becomes "10.0", not "10". Ties go to the
  // even digit in the default rounding mode: 12.5 gives 12, and 7.25 gives 7.2.
  const double rounded = std::isfinite(watts) ? std::nearbyint(watts * scale) / scale : watts;
  return cal::formatFixed(rounded, digits, L10n::currentLocale(L10n::Category::numeric));
}

std::string wattsText(double watts) { return L10n::withUnit(wattsNumber(watts), "W"); }

std::string durationText(double seconds) {
  const long long m = wholeMinutes(seconds);
  // A negative duration takes the minutes branch below and reads "0 min".
  const std::int64_t c = m < 0 ? 0 : m;
  // Days start at 2880 minutes, which is 48 hours; up to then hours are counted on. 3000 minutes
  // are 50 hours and read "2 d 2 h", with leftover minutes dropped.
  if (m > 2879) return L10n::tr("%lld d %lld h", {c / 1440, (c / 60) % 24});
  if (m <= 59) return L10n::tr("%lld min", {c % 60});
  // 125 minutes read "2 h 5 min", while 120 read "2 h" without a zero part.
  if (c % 60 != 0) return L10n::tr("%lld h %lld min", {c / 60, c % 60});
  return L10n::tr("%lld h", {c / 60});
}

std::string clockDuration(double seconds) {
  long long m = wholeMinutes(seconds);
  if (m < 0) m = 0;
  // The limit in wholeMinutes keeps the hours to 14 digits, so the text fits well within the
  // buffer.
  char buffer[48];
  // Minutes are padded to two digits and hours never turn into days: 125 minutes give "2:05", and
  // 3000 give "50:00".
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld", m / 60, m % 60);
  return buffer;
}

std::string clockTime(Date date) { return cal::Calendar(L10n::currentLocale(L10n::Category::time)).shortTime(date); }

Date shownEnd(Date end, Date now) {
  if (end >= now) return end;
  // An end that has passed is moved to the next full minute, so no time in the past is shown. With
  // now at 100 s the result is 120 s; a now that is exactly on the minute stays as it is.
  return Date::fromUnix(std::ceil(now.unix() / 60) * 60);
}

std::string endTime(Date end, Date now) { return clockTime(shownEnd(end, now)); }

namespace {

using L10n::tr;

// The percent at which a calibration turns from running down to charging.
constexpr std::int64_t kCalibrationLow = 15;

// A date before now gives a negative difference, which durationText shows as "0 min".
std::string durationUntil(Date date, Date now) { return durationText(date - now); }

bool isHeldOrNotCharging(PowerState s) { return s == PowerState::hold || s == PowerState::notCharging; }

std::string temperature(double celsius) { return Phrases::temperatureText(celsius, 0, Phrases::temperatureLocale()); }

// "Full in 2 h 5 min (16:10)", or "Full: estimating…" while the time of full is unknown.
std::string fullPart(const Estimate& e, Date now) {
  if (!e.full) return tr("Full: estimating…");
  return tr("Full in %@ (%@)", {durationUntil(*e.full, now), endTime(*e.full, now)});
}

}  // namespace

std::string headline(const Estimate& e, Date now) {
  // A stale estimate keeps its percent but makes no statement about time.
  if (e.stale) return percentText(e.percent());
  // Only the held and heat-paused cases replace the headline. Other kinds of charge control go on
  // to the tests below and are explained by the subline.
  if (isHeldOrNotCharging(e.state) && e.control) {
    const auto kind = e.control->kind();
    if (kind == ChargeControlStatus::Case::held) return tr("Held at %lld%", {e.percent()});
    if (kind == ChargeControlStatus::Case::heatPaused) return tr("Charging paused at %lld%", {e.percent()});
  }
  if (e.settling) {
    // While settling, a time is given only for a draining battery, and "About" marks it as
    // provisional; charging waits as "Estimating…".
    if (e.until && isDraining(e.state)) return tr("About %@ left", {durationUntil(*e.until, now)});
    return tr("Estimating…");
  }
  switch (e.state) {
    case PowerState::discharging:
    case PowerState::acDischarging:
      // Tested before until, so a drain this long gets no exact duration even if an end is known.
      if (e.beyondDay) return tr("More than a day left");
      if (e.until) return tr("%@ left", {durationUntil(*e.until, now)});
      return tr("Estimating…");
    case PowerState::charging:
      // The percent printed is targetPercent, so with a target of 90 the time in to80 reads "90%
      // in …".
      if (e.to80) return tr("%lld% in %@", {e.targetPercent, durationUntil(*e.to80, now)});
      if (e.full) return tr("Full in %@", {durationUntil(*e.full, now)});
      return tr("Charging");
    // If the level of the hold is unknown, the current percent stands in for it.
    case PowerState::hold: return tr("On hold at %lld%", {e.holdPercent.value_or(e.percent())});
    case PowerState::notCharging: return tr("Not charging");
    case PowerState::full: return tr("Fully charged");
    case PowerState::noBattery: return tr("No battery");
  }
  return tr("Estimating…");
}

std::optional<std::string> subline(const Estimate& e, Date now) {
  if (e.stale) return tr("Open Avrine to update");
  // Charging is included here because a top-up or a calibration also needs explaining while
  // current flows in. A status with nothing to say returns none, and the ordinary lines below
  // apply.
  if (e.control && (isHeldOrNotCharging(e.state) || e.state == PowerState::charging))
    if (auto line = chargeControlLine(*e.control)) return line;
  if (e.settling) {
    if (!e.until) return tr("Avrine learns how you use your laptop");
    return tr("A first estimate. It gets more precise over the next few minutes.");
  }
  switch (e.state) {
    case PowerState::discharging:
      if (e.until) return tr("Until about %@", {endTime(*e.until, now)});
      return std::nullopt;
    case PowerState::acDischarging: return tr("Plugged in, but using more power than the adapter gives");
    case PowerState::charging:
      if (e.to80) return tr("%lld% at %@ · %@", {e.targetPercent, endTime(*e.to80, now), fullPart(e, now)});
      if (e.full) return tr("Full at %@", {endTime(*e.full, now)});
      return std::nullopt;
    case PowerState::hold: return tr("Charging paused by the system or a charge limit");
    case PowerState::notCharging: return tr("Check the power adapter");
    case PowerState::full: return std::nullopt;
    case PowerState::noBattery: return tr("This system has no battery, so Avrine has nothing to measure.");
  }
  return std::nullopt;
}

std::optional<std::string> chargeControlLine(const ChargeControlStatus& status) {
  using S = ChargeControlStatus;
  // The if constexpr chain compiles each branch only for its own alternative, which is why the
  // branches can use fields the others lack. A newly added alternative would land in the last
  // branch and show no line, without a compile error.
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, S::Held>) {
          return tr("Charge limit %lld% · charging resumes below %lld%",
                    {std::int64_t(v.limit), std::int64_t(v.resumeBelow)});
        } else if constexpr (std::is_same_v<T, S::HeatPaused>) {
          return tr("The battery is at %@. Charging resumes when it cools.", {temperature(v.celsius)});
        } else if constexpr (std::is_same_v<T, S::DischargingToLimit>) {
          return tr("Running on battery down to your %lld% limit", {std::int64_t(v.limit)});
        } else if constexpr (std::is_same_v<T, S::TopUp>) {
          if (v.until) return tr("Top Up to 100%, until %@ at the latest", {clockTime(*v.until)});
          return tr("Top Up to 100%");
        } else if constexpr (std::is_same_v<T, S::Calibrating>) {
          switch (v.step) {
            case CalibrationStep::discharge: return tr("Calibrating: running down to %lld%", {kCalibrationLow});
            case CalibrationStep::charge: return tr("Calibrating: charging to 100%");
            case CalibrationStep::hold: return tr("Calibrating: holding at 100% for an hour");
          }
          // Reached only when the step is none of the enumerators.
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, S::Asleep>) {
          return tr("Not charging while the laptop sleeps");
        } else {
          return std::nullopt;  // off, or charging towards the limit: nothing to explain
        }
      },
      status.value);
}

std::optional<std::string> likelyRange(const Estimate& e) {
  // Both ends are required, since the sentence makes no sense with one.
  if (!isDraining(e.state) || !e.rangeStart || !e.rangeEnd) return std::nullopt;
  return tr("Likely between %@ and %@", {clockTime(*e.rangeStart), clockTime(*e.rangeEnd)});
}

std::optional<std::string> powerDrawText(const Estimate& e) {
  // A stale reading is left out, because the sentence speaks of the present.
  if (!e.watts || e.stale) return std::nullopt;
  if (e.state == PowerState::charging) return tr("Charging at %@ W", {wattsNumber(*e.watts)});
  return tr("Using %@ W", {wattsNumber(*e.watts)});
}

std::string systemLine(const SystemLoad& load) {
  // The CPU figure keeps its place with a dash when the load is unknown, and a known temperature
  // can still follow it.
  std::string line = load.cpu ? "CPU " + percentText(wholePercent(*load.cpu)) : "CPU —";
  if (load.cpuTemp) line += tr(" at %@", {temperature(*load.cpuTemp)});
  line += lineSeparator;
  // States 2 and above share one wording here, unlike thermalStateLabel, which tells them apart.
  line += load.thermal < 2 ? load.thermalLabel() : tr("slowed to cool");
  if (load.lowPower) {
    line += lineSeparator;
    line += tr("Power Saver");
  }
  return line;
}

std::optional<std::string> healthSummary(const BatteryHealth& health) {
  std::vector<std::optional<std::string>> parts;
  if (health.capacity) parts.push_back(tr("%lld% capacity", {std::int64_t(wholePercent(*health.capacity))}));
  if (health.cycles) parts.push_back(Phrases::cyclesText(*health.cycles));
  if (health.temperature) parts.push_back(temperature(*health.temperature));
  std::string text = joined(parts, lineSeparator);
  // With all three figures unknown the joined text is empty; returning none lets callers drop the
  // part altogether.
  if (text.empty()) return std::nullopt;
  return text;
}

std::string accessibilitySummary(const Estimate& e, Date now) {
  return joined({tr("Battery %lld percent", {e.percent()}), headline(e, now), subline(e, now)}, listSeparator);
}

std::string panelHeaderAccessibilityLabel(const Estimate& e, Date now) {
  // The two single sentences need a fresh, settled estimate; everything else is put together from
  // parts below.
  if (!e.stale && !e.settling) {
    if (e.state == PowerState::discharging && e.until) {
      return joined(
          {tr("Battery %lld%, %@ left, until %@", {e.percent(), durationUntil(*e.until, now), endTime(*e.until, now)}),
           likelyRange(e)},
          listSeparator);
    }
    // With a charge control status present this sentence is passed over, so that the subline can
    // explain the control instead.
    if (e.state == PowerState::charging && !e.control && e.to80 && e.full) {
      return joined({tr("Battery %lld%, %lld% in %@, full at %@",
                        {e.percent(), e.targetPercent, durationUntil(*e.to80, now), endTime(*e.full, now)}),
                     likelyRange(e)},
                    listSeparator);
    }
  }
  std::vector<std::optional<std::string>> parts;
  const bool showsPercent =
      e.state != PowerState::noBattery && e.state != PowerState::hold && e.state != PowerState::notCharging;
  if (showsPercent) parts.push_back(tr("Battery %lld%", {e.percent()}));
  // A stale headline is nothing but the percent, which would be spoken twice after the part added
  // above.
  if (!e.stale) parts.push_back(headline(e, now));
  parts.push_back(subline(e, now));
  parts.push_back(likelyRange(e));
  return joined(parts, listSeparator);
}

// The remaining time is in seconds. The icon-only mode is treated like time left, so this always
// returns a text and hiding it is up to the caller.
std::string menuBarTime(Date date, MenuBarMode mode, double remaining) {
  switch (mode) {
    case MenuBarMode::until: return clockTime(date);
    case MenuBarMode::both: return clockDuration(remaining) + std::string(lineSeparator) + clockTime(date);
    case MenuBarMode::timeLeft:
    case MenuBarMode::iconOnly: break;
  }
  return clockDuration(remaining);
}

std::optional<std::string> menuBarText(const Estimate& e, MenuBarMode mode, Date now) {
  const auto timeOf = [&](Date date) {
    // The corrected end feeds both the clock time and the countdown, so the two agree. If the end
    // has passed and now is 100 s, the end becomes 120 s and the countdown reads "0:00".
    const Date end = shownEnd(date, now);
    return menuBarTime(end, mode, end - now);
  };
  if (e.settling) {
    // The tilde marks a first estimate, as "About" does in the headline.
    if (e.until && isDraining(e.state)) return "~" + timeOf(*e.until);
    return std::nullopt;
  }
  switch (e.state) {
    case PowerState::discharging:
    case PowerState::acDischarging:
      if (e.beyondDay) return ">24h";
      if (e.until) return timeOf(*e.until);
      return std::nullopt;
    case PowerState::charging: {
      std::vector<std::optional<std::string>> parts;
      // The percent as the language writes it ("80 %" in German), as everywhere else.
      if (e.to80) parts.push_back(percentText(e.targetPercent) + " " + timeOf(*e.to80));
      if (e.full) parts.push_back(percentText(100) + " " + timeOf(*e.full));
      std::string text = joined(parts, lineSeparator);
      if (text.empty()) return std::nullopt;
      return text;
    }
    case PowerState::hold:
      // No fallback to the current percent here, unlike in headline: without a known hold level
      // the menu bar stays without text.
      if (e.holdPercent) return percentText(*e.holdPercent);
      return std::nullopt;
    case PowerState::notCharging: return percentText(e.percent());
    case PowerState::full:
    case PowerState::noBattery: return std::nullopt;
  }
  return std::nullopt;
}

std::string batterySymbol(const Estimate& e, Date now) {
  switch (e.state) {
    case PowerState::notCharging:
    case PowerState::full:
    case PowerState::noBattery: return "powerplug";
    // A hold shares the charging symbol.
    case PowerState::charging:
    case PowerState::hold: return "battery.100percent.bolt";
    case PowerState::discharging:
    case PowerState::acDischarging: break;
  }
  // Less than ten minutes left (or already past): the empty battery, whatever the level says.
  if (e.until && *e.until - now < 600) return "battery.0percent";
  // A fraction above 1 (only the system's percent known) or a corrupt one must still name a symbol
  // that exists.
  const double fraction = std::isfinite(e.fraction) ? std::clamp(e.fraction, 0.0, 1.0) : 0.0;
  // Rounds to the nearest quarter, so only 0, 25, 50, 75 and 100 can come out: 0.6 * 4 is 2.4,
  // which gives 2 and "battery.50percent", while 0.875 * 4 is 3.5 and gives 100.
  return "battery." + std::to_string(cal::roundToInteger(fraction * 4) * 25) + "percent";
}

}  // namespace avrine::StatusText
