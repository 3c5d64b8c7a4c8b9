/*
 * Answers questions about the battery and the temperatures with finished sentences, put together
 * from the smaller texts of StatusText and Phrases. Parts that may be unknown are passed on as
 * empty optionals, and StatusText::joined leaves them out. The caller supplies the current time,
 * so the duration and the clock time in one answer refer to the same moment.
 */
#include "shared/texts/shortcut_phrases.h"

#include <algorithm>
#include <vector>

#include "shared/l10n/l10n.h"
#include "shared/records/component_temp.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"

namespace avrine::Phrases {

using L10n::tr;

TimeLeftAnswer timeLeftAnswer(const Estimate& e, Date now) {
  // An end that has already passed counts as 0 seconds, so the returned value is never negative.
  const auto secondsTo = [now](Date date) { return std::max(0.0, date - now); };
  if (!e.stale && !e.settling) {
    if (isDraining(e.state) && !e.beyondDay && e.until) {
      const double s = secondsTo(*e.until);
      return {tr("%@, until about %@", {StatusText::durationText(s), StatusText::endTime(*e.until, now)}), s};
    }
    // The charge target is answered before the full charge when both times are known. The sentence
    // prints targetPercent, whatever the field's name suggests.
    if (e.state == PowerState::charging && e.to80) {
      const double s = secondsTo(*e.to80);
      return {tr("%lld% in %@, at about %@",
                 {e.targetPercent, StatusText::durationText(s), StatusText::endTime(*e.to80, now)}),
              s};
    }
    if (e.state == PowerState::charging && e.full) {
      const double s = secondsTo(*e.full);
      return {tr("Full in %@, at about %@", {StatusText::durationText(s), StatusText::endTime(*e.full, now)}), s};
    }
  }
  // Everything without a usable time ends here, including a drain of more than a day, even if its
  // end is known.
  return {StatusText::headline(e, now), std::nullopt};
}

std::string powerStateLabel(PowerState state) {
  switch (state) {
    case PowerState::discharging: return tr("On battery");
    case PowerState::acDischarging: return tr("Plugged in, using the battery");
    case PowerState::charging: return tr("Charging");
    case PowerState::hold: return tr("On hold");
    case PowerState::notCharging: return tr("Not charging");
    case PowerState::full: return tr("Fully charged");
    case PowerState::noBattery: return tr("No battery");
  }
  return tr("No battery");
}

std::string batteryStatusSummary(const Estimate& e, const std::optional<BatteryHealth>& health) {
  // Returns early so that no percent or power figure is shown for a battery that isn't there.
  if (e.state == PowerState::noBattery) return tr("No battery");
  return StatusText::joined({StatusText::percentText(e.percent()), powerStateLabel(e.state),
                             StatusText::powerDrawText(e), health ? StatusText::healthSummary(*health) : std::nullopt},
                            StatusText::lineSeparator);
}

std::optional<std::string> temperatureSummary(const std::optional<SystemLoad>& load,
                                              const std::optional<BatteryHealth>& health) {
  const auto temps = ComponentTemp::list(load, health);
  // Without a single component temperature there is no answer, even when the load carries a
  // thermal state: the state alone would not be a temperature summary.
  if (temps.empty()) return std::nullopt;
  std::vector<std::optional<std::string>> parts;
  if (load) parts.emplace_back(thermalStateLabel(load->thermal));
  // One lookup for the whole list keeps all components in the same unit.
  const std::string locale = temperatureLocale();
  for (const ComponentTemp& t : temps)
    parts.emplace_back(componentLabel(t.kind) + " " + temperatureText(t.celsius, 0, locale));
  return StatusText::joined(parts, StatusText::lineSeparator);
}

std::string chargeControlOnConfirmation(std::int64_t limit) {
  return tr("Charge Control is on: charging stops at %lld%.", {limit});
}

std::string chargeLimitSetConfirmation(std::int64_t limit, bool controlOn) {
  if (controlOn) return tr("Charge limit set to %lld%.", {limit});
  // The limit is confirmed either way; the second sentence tells the user that it has no effect
  // yet.
  return tr("Charge limit set to %lld%. Turn on Charge Control to use it.", {limit});
}

}  // namespace avrine::Phrases
