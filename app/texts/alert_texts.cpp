/*
 * Turns alert records into the title and body of a notification. instantAlertNotification() picks
 * the wording by the alternative its variant holds and passes the longer cases on to helpers;
 * drainAlertNotification() and chargerAdvice() can also be called directly. Bodies are put
 * together from translated sentences, and optional figures add a sentence or a part only when they
 * are present. Nothing is kept between calls: the time comes in as `now`, and the locale is looked
 * up when a text is built.
 */
#include "app/texts/alert_texts.h"

#include <array>
#include <type_traits>
#include <variant>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"

namespace avrine::StatusText {

namespace {

using L10n::tr;

std::string temperature(double celsius) { return Phrases::temperatureText(celsius, 0, Phrases::temperatureLocale()); }

// The first common charger size with a tenth to spare over what the laptop needs; the largest when none has.
std::int64_t recommendedCharger(double needsWatts) {
  // Has to stay in ascending order, since the first size that fits is returned. A need of 60 W
  // asks for 66 and gives 67; 64 W asks for 70.4 and gives 96; 130 W asks for 143, which no size
  // meets, and gives 140.
  static constexpr std::array<std::int64_t, 7> kSizes = {30, 35, 45, 67, 70, 96, 140};
  for (std::int64_t size : kSizes)
    if (static_cast<double>(size) >= 1.1 * needsWatts) return size;
  return kSizes.back();
}

// " At this rate: 2 h left, until 16:05." when the estimate has a time of empty.
std::string atThisRate(const Estimate& estimate, Date now) {
  // The blank that parts this sentence from the one before is in the result, so callers append it
  // unconditionally and get no stray blank when there is no time.
  if (!estimate.until) return {};
  return " " +
         tr("At this rate: %@ left, until %@.", {durationText(*estimate.until - now), endTime(*estimate.until, now)});
}

NotificationText pluggedIn(const InstantAlert::PluggedIn& p, Date now) {
  // A held battery is dealt with first, and its target and full times are then ignored. A hold at
  // 100 or more reads as full, as there is no limit worth naming.
  if (p.held) {
    if (*p.held >= 100) return {tr("Plugged in: fully charged"), tr("Your battery is full.")};
    return {tr("Plugged in: held at %lld%", {*p.held}), tr("Your charge limit keeps the battery at %lld%.", {*p.held})};
  }
  std::string title;
  // The title has room for one time and prefers full over the target. The body below gives both,
  // target first: "62% now", then "80% at …", then "full at …".
  if (p.full) {
    title = tr("Charging: full at %@", {endTime(*p.full, now)});
  } else if (p.toTarget) {
    title = tr("Charging: %lld% at %@", {p.target, endTime(*p.toTarget, now)});
  } else {
    title = tr("Charging");
  }
  std::vector<std::optional<std::string>> parts = {tr("%lld% now", {p.percent})};
  if (p.toTarget)
    parts.push_back(tr("%lld% at %@ (%@)", {p.target, endTime(*p.toTarget, now), durationText(*p.toTarget - now)}));
  if (p.full) parts.push_back(tr("full at %@ (%@)", {endTime(*p.full, now), durationText(*p.full - now)}));
  return {title, joined(parts, lineSeparator)};
}

NotificationText overheating(const InstantAlert::Overheating& o) {
  std::vector<std::optional<std::string>> reading;
  if (o.cpu) reading.push_back(tr("CPU at %@", {temperature(*o.cpu)}));
  if (o.fan) reading.push_back(tr("fans at %@ rpm", {cal::formatInteger(cal::roundToInteger(*o.fan))}));
  // The full stop is added only to the joined readings, because the throttling sentence used
  // without any brings its own. The sentences after it each start with a blank.
  std::string body =
      reading.empty() ? tr("The system is throttling performance.") : joined(reading, listSeparator) + ".";
  if (o.topApp) body += " " + tr("%@ is using the most energy.", {Phrases::processLabel(*o.topApp)});
  body += " " + tr("Give it some air or quit heavy apps.");
  return {o.critical ? tr("Your laptop is overheating") : tr("Your laptop is slowing down to cool off"), body};
}

}  // namespace

NotificationText chargerAdvice(const ChargerVerdict& verdict) {
  // The size of the charger is optional for a slow one, so that text has a second form without it.
  if (const auto* slow = std::get_if<ChargerVerdict::Slow>(&verdict.value)) {
    const std::string body =
        slow->adapterWatts
            ? tr("The %lld W charger adds only %@ to the battery. A stronger charger fills it much faster.",
                 {*slow->adapterWatts, wattsText(slow->chargeWatts)})
            : tr("The charger adds only %@ to the battery. A stronger charger fills it much faster.",
                 {wattsText(slow->chargeWatts)});
    return {tr("Charging slowly"), body};
  }
  // Whatever is not Slow has to be CantKeepUp here; std::get throws std::bad_variant_access for
  // another alternative.
  const auto& weak = std::get<ChargerVerdict::CantKeepUp>(verdict.value);
  // The title names the charger that is plugged in, the body the one to get: a laptop that needs
  // 60 W is told to use 67 W or stronger.
  return {tr("Your %lld W charger can’t keep up", {weak.adapterWatts}),
          tr("Your laptop needs about %@, so it’s using the battery even while plugged in. Use a %lld W or stronger "
             "charger.",
             {wattsText(weak.needsWatts), recommendedCharger(weak.needsWatts)})};
}

NotificationText drainAlertNotification(const DrainAlert& alert, const Estimate& estimate, Date now) {
  const std::int64_t minutes = wholeMinutes(alert.window);
  // An alert blames either one app or the overall draw. Both texts state the same window in whole
  // minutes and end with the time left, if the estimate has one.
  if (const auto* app = std::get_if<DrainAlert::App>(&alert.cause)) {
    return {tr("%@ is draining your battery fast", {Phrases::processLabel(app->name)}),
            tr("%@, %lld% of your battery use in the last %lld minutes.",
               {wattsText(app->watts), std::int64_t(wholePercent(app->share)), minutes}) +
                atThisRate(estimate, now)};
  }
  const auto& overall = std::get<DrainAlert::Overall>(alert.cause);
  std::string body = tr("Using %@ on average in the last %lld minutes.", {wattsText(overall.watts), minutes});
  // A usual draw of nothing gives no ratio worth stating.
  if (overall.typical && *overall.typical > 0) {
    // The ratio has one decimal: 18 W against a usual 7.5 W gives 2.4×.
    body += " " + tr("That’s %@× your usual %@.",
                     {cal::formatFixed(overall.watts / *overall.typical, 1, L10n::currentLocale(L10n::Category::numeric)),
                      wattsText(*overall.typical)});
  }
  return {tr("Your laptop is draining its battery fast"), body + atThisRate(estimate, now)};
}

NotificationText instantAlertNotification(const InstantAlert& alert, Date now) {
  using A = InstantAlert;
  // The branches are `if constexpr` because each alternative has different fields, and only the
  // branch for the type at hand may be compiled. The last `else` takes every type not named above
  // it, so a new alternative needs its own branch before it or it will read as fully charged.
  return std::visit(
      [now](const auto& v) -> NotificationText {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, A::Charger>) {
          return chargerAdvice(v.verdict);
        } else if constexpr (std::is_same_v<T, A::Hot>) {
          if (v.charging)
            return {tr("Battery is hot while charging"),
                    tr("It’s at %@. Heat wears a battery fastest while it charges: unplug for a while or move the "
                       "laptop somewhere cooler.",
                       {temperature(v.celsius)})};
          return {tr("Battery is hot"), tr("It’s at %@. Give the laptop some air and ease off heavy work for a while.",
                                           {temperature(v.celsius)})};
        } else if constexpr (std::is_same_v<T, A::LowBattery>) {
          // The minutes come with the alert, while the low-percent text below works out its time
          // left from `now`.
          return {tr("About %lld min of battery left", {v.minutes}),
                  tr("%lld%, until about %@. Plug in soon.", {v.percent, endTime(v.until, now)})};
        } else if constexpr (std::is_same_v<T, A::PluggedIn>) {
          return pluggedIn(v, now);
        } else if constexpr (std::is_same_v<T, A::Overheating>) {
          return overheating(v);
        } else if constexpr (std::is_same_v<T, A::LowPercent>) {
          std::string body;
          // The trailing blank goes with the estimate, so the advice follows on properly with or
          // without it.
          if (v.until)
            body = tr("About %@ left, until %@.", {durationText(*v.until - now), endTime(*v.until, now)}) + " ";
          return {tr("Battery low: %lld%", {v.percent}), body + tr("Plug in soon.")};
        } else if constexpr (std::is_same_v<T, A::ChargedToLimit>) {
          return {tr("Charged to %lld%", {v.percent}), tr("Charge limit reached. You can stay plugged in.")};
        } else if constexpr (std::is_same_v<T, A::Temperature>) {
          return {tr("%@ is at %@", {Phrases::componentLabel(v.kind), temperature(v.celsius)}),
                  tr("It has stayed above your %@ limit for a few minutes.",
                     {temperature(static_cast<double>(v.threshold))})};
        } else {
          return {tr("Fully charged"), tr("Your battery is full.") + " " + tr("You can unplug.")};
        }
      },
      alert.value);
}

}  // namespace avrine::StatusText
