/*
 * Chooses the widgets' short texts from an estimate. The headline and the phrase below it go
 * through the same order of cases, stale, then settling, then the power state, and the phrase
 * mostly gives the form the headline left out: a duration under a clock time, or the reverse. A
 * change to one function usually needs a matching change in the other.
 */
#include "widget/compact_texts.h"

#include <cmath>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"

namespace avrine {

using L10n::tr;

// 2 h 52 min is 10320 s, or 34.4 steps of 300, which rounds to 34 and gives 2 h 50 min. Exactly
// 1800 s still counts in minutes, and less than 30 s rounds to 0.
std::string roundedTimeText(Date date, Date now) {
  const double s = date - now;
  const double step = s > 1800 ? 300 : 60;
  return StatusText::durationText(cal::roundHalfAwayFromZero(s / step) * step);
}

std::string compactEstimateText(const Estimate& e, Date now, bool clockFirst) {
  // Only a snapshot that could not be read at all is stale without a battery: the app has said nothing.
  if (e.stale && e.state == PowerState::noBattery) return tr("Open Avrine to update");
  if (e.stale) return StatusText::headline(e, now);
  // Tested before the power state, so a rough estimate never appears without its "about".
  if (e.settling) {
    // A first estimate, said as the app says it: a time left that is still rough.
    if (e.until && isDraining(e.state)) {
      return clockFirst ? tr("Until about %@", {StatusText::endTime(*e.until, now)})
                        : tr("About %@ left", {roundedTimeText(*e.until, now)});
    }
    return tr("Estimating…");
  }
  switch (e.state) {
    case PowerState::discharging:
    case PowerState::acDischarging:
      // Wins over `until`, even when an end is known.
      if (e.beyondDay) return tr("More than a day");
      if (e.until) {
        return clockFirst ? tr("Until %@", {StatusText::endTime(*e.until, now)})
                          : tr("%@ left", {roundedTimeText(*e.until, now)});
      }
      return tr("Estimating…");
    case PowerState::charging:
      // The target comes before full. Its figure is targetPercent, while the time is to80.
      if (e.to80) {
        return clockFirst ? tr("%lld% at %@", {e.targetPercent, StatusText::endTime(*e.to80, now)})
                          : tr("%lld% in %@", {e.targetPercent, roundedTimeText(*e.to80, now)});
      }
      if (e.full) {
        return clockFirst ? tr("Full at %@", {StatusText::endTime(*e.full, now)})
                          : tr("Full in %@", {roundedTimeText(*e.full, now)});
      }
      return tr("Charging");
    default: return StatusText::headline(e, now);
  }
}

std::optional<std::string> compactTimePhrase(const Estimate& e, Date now, bool clockFirst) {
  if (e.stale && e.state == PowerState::noBattery) return std::nullopt;  // the headline already asks for the app
  if (e.stale) return StatusText::subline(e, now);
  // No phrase yet: the headline already carries the one rough figure there is.
  if (e.settling) return std::nullopt;
  switch (e.state) {
    case PowerState::discharging:
    case PowerState::acDischarging:
      if (!e.until) return std::nullopt;
      return clockFirst ? tr("about %@ left", {roundedTimeText(*e.until, now)})
                        : tr("until %@", {StatusText::endTime(*e.until, now)});
    case PowerState::hold:
    case PowerState::notCharging: return StatusText::subline(e, now);
    case PowerState::charging:
      // The headline is about the target here, so the phrase adds the full time, as a clock time
      // whatever clockFirst says. With to80 alone there is nothing to add.
      if (e.to80 && e.full) return tr("full at %@", {StatusText::endTime(*e.full, now)});
      if (e.full) {
        return clockFirst ? tr("in about %@", {roundedTimeText(*e.full, now)})
                          : tr("at %@", {StatusText::endTime(*e.full, now)});
      }
      return std::nullopt;
    case PowerState::full:
    case PowerState::noBattery: return std::nullopt;
  }
  return std::nullopt;
}

// 2400 rpm of 7800 is 30.8, shown as 31%. Testing the maximum for being above 0 also prevents a
// division by zero.
std::string fansLine(double rpm, std::optional<double> maxRpm) {
  std::string text =
      tr("Fans %@ rpm",
         {cal::formatInteger(cal::roundToInteger(rpm), true, L10n::currentLocale(L10n::Category::numeric))});
  if (maxRpm && *maxRpm > 0) {
    text += StatusText::lineSeparator;
    text += StatusText::percentText(cal::roundToInteger(rpm / *maxRpm * 100));
  }
  return text;
}

std::string updatedText(Date date) { return tr("Updated %@", {StatusText::clockTime(date)}); }

}  // namespace avrine
