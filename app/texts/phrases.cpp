#include "app/texts/phrases.h"

#include <array>
#include <cmath>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"

namespace avrine::Phrases {

NotificationText dataLimitNotification(std::int64_t used, std::int64_t limit) {
  return {L10n::tr("Data limit reached"), L10n::tr("You’ve used %@ on metered connections today. Your limit is %@.",
                                                   {byteCount(used), byteCount(limit)})};
}

NotificationText accessoryLowNotification(const std::string& name, std::int64_t percent) {
  return {L10n::tr("%@ battery is low", {name}),
          L10n::tr("%lld% left. Charge it soon so it doesn’t run out on you.", {percent})};
}

namespace {

std::string stateText(PowerState state) {
  switch (state) {
    case PowerState::discharging: return L10n::tr("On battery");
    case PowerState::acDischarging: return L10n::tr("Plugged in, draining");
    case PowerState::charging: return L10n::tr("Charging");
    case PowerState::hold: return L10n::tr("Holding charge");
    case PowerState::notCharging: return L10n::tr("Not charging");
    case PowerState::full: return L10n::tr("Fully charged");
    case PowerState::noBattery: return L10n::tr("No battery");
  }
  return {};
}

std::optional<std::string> timeText(const Estimate& e, Date now) {
  if (isDraining(e.state)) {
    if (e.settling) return L10n::tr("Estimating…");
    if (e.beyondDay) return L10n::tr("More than a day left");
    if (e.until) return L10n::tr("%@ left", {StatusText::durationText(*e.until - now)});
  } else if (e.state == PowerState::charging && e.full) {
    return L10n::tr("Full in %@", {StatusText::durationText(*e.full - now)});
  }
  return std::nullopt;
}

// Drops zeros after the decimal separator, and the separator when nothing is left after it.
std::string trimFraction(std::string text, int fractionDigits) {
  if (fractionDigits == 0) return text;
  int dropped = 0;
  while (dropped < fractionDigits && !text.empty() && text.back() == '0') {
    text.pop_back();
    ++dropped;
  }
  if (dropped == fractionDigits) {
    // The separator may be more than one byte in some locales; it is what follows the last digit.
    while (!text.empty() && (text.back() < '0' || text.back() > '9')) text.pop_back();
  }
  return text;
}

}  // namespace

std::string statusSummary(const Estimate& estimate, Date now) {
  std::optional<std::string> percent;
  if (estimate.state != PowerState::noBattery) percent = StatusText::percentText(estimate.percent());
  return StatusText::joined({percent, stateText(estimate.state), timeText(estimate, now)}, StatusText::lineSeparator);
}

std::string byteCount(std::int64_t bytes) {
  const std::int64_t magnitude = bytes < 0 ? -bytes : bytes;
  if (magnitude == 0) return L10n::tr("Zero KB");
  if (magnitude < 1000) return bytes == 1 ? L10n::tr("1 byte") : L10n::tr("%lld bytes", {bytes});
  struct Unit {
    const char* name;
    double size;
    int digits;
  };
  static constexpr std::array<Unit, 5> units = {
      {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}}};
  std::size_t i = 0;
  // The largest unit that keeps the figure at 1 or more once rounded.
  while (i + 1 < units.size() && std::round(static_cast<double>(magnitude) / units[i].size) >= 1000) ++i;
  const double value = static_cast<double>(bytes) / units[i].size;
  return trimFraction(cal::formatFixed(value, units[i].digits), units[i].digits) + " " + units[i].name;
}

}  // namespace avrine::Phrases
