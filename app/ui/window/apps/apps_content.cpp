/*
 * Turns measured joules into the finished texts of the apps page, without touching widgets. The
 * result is either one of two empty states or a table. A usable battery total supplies both the
 * base for shares and the time for average power; without it, shares refer to the sum over the
 * listed apps.
 */
#include "app/ui/window/apps/apps_content.h"

#include "app/ui/window/common/app_icons.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"
#include "shared/texts/status_text.h"

namespace avrine::AppsContent {

std::string energyText(double joules) {
  // One watt-hour is 3600 joules, so 1800 J reads "500 mWh" and 5400 J reads 1.5 Wh.
  const double wattHours = joules / 3600;
  if (wattHours >= 1) return L10n::withUnit(cal::formatFixed(wattHours, 1, L10n::currentLocale(L10n::Category::numeric)), "Wh");
  return L10n::withUnit(std::to_string(cal::roundToInteger(wattHours * 1000)), "mWh");
}

AppsPageContent content(bool tracking, const std::vector<AppEnergy>& apps, const std::optional<BatteryEnergy>& given) {
  AppsPageContent c;
  if (!tracking) {
    c.empty = AppsPageContent::Empty{L10n::tr("App tracking is off"), "square.grid.2x2",
                                     L10n::tr("Turn on “Track which apps use the most energy” in Settings.")};
    return c;
  }
  if (apps.empty()) {
    c.empty = AppsPageContent::Empty{L10n::tr("No app energy yet"), "square.grid.2x2",
                                     L10n::tr("Avrine measures apps every 5 minutes while you’re on battery.")};
    return c;
  }
  // Both figures serve as divisors below, so a zero in either counts as no battery figure.
  const std::optional<BatteryEnergy> battery =
      given && given->joules > 0 && given->seconds > 0 ? given : std::optional<BatteryEnergy>();
  double total = 0;
  for (const auto& a : apps) total += a.joules;
  c.shareTitle = battery ? L10n::tr("Share of battery use") : L10n::tr("Share of app energy");
  for (const auto& a : apps) {
    AppsRow row;
    row.app = a.app;
    const AppLabel label = appLabel(a.app);
    row.label = label.label;
    row.tooltip = label.tooltip;
    row.energy = energyText(a.joules);
    row.averagePower = battery ? StatusText::wattsText(a.joules / battery->seconds) : "—";
    // With 3600 J of a battery's 7200 J over an hour, the share is 0.5 and the power 1 W. The cap
    // keeps an app measured above the battery's total at 100%.
    row.share = battery ? std::min(a.joules / battery->joules, 1.0) : (total > 0 ? a.joules / total : 0);
    row.percent = cal::formatPercent(row.share, 0, L10n::currentLocale(L10n::Category::numeric));
    c.rows.push_back(std::move(row));
  }
  return c;
}

}  // namespace avrine::AppsContent
