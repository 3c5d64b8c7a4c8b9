/*
 * Writes the app's own phrases, from single labels to whole notifications, out of records and
 * figures passed in. Small formatters such as percentOneDecimal(), wifiSignalText() and
 * quotedEventTitle() supply pieces to the larger texts. Where a figure is missing or makes no
 * sense, a function either returns no text, leaves out that part or shows a dash, so callers have
 * to handle the optional results. No state is kept between calls.
 */
#include "app/texts/phrases.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "shared/calendar/calendar.h"
#include "shared/calendar/unicode_text.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"

namespace avrine::Phrases {

using L10n::tr;

std::string quotedEventTitle(const CalendarWarning::Warning& warning) {
  const std::string_view title = cal::trimmedWhiteSpace(warning.event.title);
  if (title.empty()) return tr("your event");
  return tr("“%@”", {std::string(title)});
}

std::string calendarWarningLine(const CalendarWarning::Warning& w) {
  return tr("Runs out around %@, before %@ ends at %@",
            {StatusText::clockTime(w.runsOut), quotedEventTitle(w), StatusText::clockTime(w.end)});
}

NotificationText calendarWarningNotification(const CalendarWarning::Warning& w) {
  return {tr("Battery may not last through %@", {quotedEventTitle(w)}),
          tr("Your battery runs out around %@, before %@ ends at %@. Plug in or turn on Power Saver.",
             {StatusText::clockTime(w.runsOut), quotedEventTitle(w), StatusText::clockTime(w.end)})};
}

NotificationText serviceNotification(const ServiceVerdict& verdict) {
  const std::string title = verdict.kind == ServiceVerdict::Kind::nearingCycles
                                ? tr("Your battery is nearing replacement")
                                : tr("Your battery may need replacing");
  // The full stop is added here, so the verdict text has to come without one. The floor is the
  // standard policy's, whichever policy led to the verdict.
  return {title, serviceVerdictText(verdict, ServicePolicy::standard().capacityFloor) + ". " +
                     tr("Open Avrine’s Battery section for details.")};
}

std::string quitAppTitle(const std::string& appName) { return tr("Quit %@", {appName}); }

std::string versionText(const std::string& version, const std::optional<std::string>& build) {
  if (!build) return tr("Version %@", {version});
  return tr("Version %@ (%@)", {version, *build});
}

std::string lastUpdateCheckText(Date date) { return tr("Checked for updates at %@", {StatusText::clockTime(date)}); }

std::string wifiSignalText(int rssi) {
  // The tests run from strong to weak and include their bounds: -55 is excellent, -56 and -67 are
  // good, -68 and -75 are fair, -76 is weak. Reordering them would change the result.
  if (rssi >= -55) return tr("Excellent signal");
  if (rssi >= -67) return tr("Good signal");
  if (rssi >= -75) return tr("Fair signal");
  return tr("Weak signal");
}

std::optional<std::string> linkRateText(double mbps) {
  // Written as a negation so that NaN is turned away along with 0 and negative rates. A rate of
  // 866.7 gives "867 Mbps".
  if (!(mbps > 0)) return std::nullopt;
  return std::to_string(cal::roundToInteger(mbps)) + " Mbps";
}

std::optional<std::string> connectionDetail(std::optional<int> rssi, std::optional<double> mbps) {
  std::vector<std::optional<std::string>> parts;
  if (rssi) parts.push_back(wifiSignalText(*rssi));
  // A rate that is given but not above 0 adds an empty optional. If nothing else was added the
  // joined text is empty, and the caller gets none.
  if (mbps) parts.push_back(linkRateText(*mbps));
  std::string text = StatusText::joined(parts, StatusText::lineSeparator);
  if (text.empty()) return std::nullopt;
  return text;
}

std::string connectionKindLabel(NetworkConnection::Kind kind) {
  switch (kind) {
    case NetworkConnection::Kind::none: return tr("No internet connection");
    case NetworkConnection::Kind::wifi: return tr("Wi-Fi");
    case NetworkConnection::Kind::ethernet: return tr("Ethernet");
    case NetworkConnection::Kind::other: return tr("Connected");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind is left out.
  return tr("Connected");
}

std::string periodLabel(Date start, Date end, const cal::Calendar& calendar) {
  // Without the step back, a period that ends at midnight would take in the next day: from 3 March
  // 00:00 to 5 March 00:00 is shown as 3 to 4 March.
  const Date last = end - 1;    // the end is exclusive
  const cal::Calendar formats;  // the system's zone, L10n's locale
  // A period whose last moment lies before its start (an empty one) shows its start alone.
  if (last < start || calendar.startOfDay(start) == calendar.startOfDay(last)) return formats.abbreviatedDate(start);
  return formats.abbreviatedDateRange(start, last);
}

std::string perAppNetworkNote() {
  return tr("Per-app figures are live while the Network section is open and sampled every 5 minutes otherwise, so "
            "short-lived processes can be missed.") +
         " " + tr("Traffic within this laptop and through a VPN is counted here but not in the Wi-Fi total.");
}

std::string percentOneDecimal(double percent) {
  // The percent sign is part of the translated format, which lets a language put a blank before
  // it, as in "87,3 %".
  return tr("%@%", {cal::formatFixed(percent, 1, L10n::currentLocale(L10n::Category::numeric))});
}

namespace {

// The charge the battery holds against its full-charge capacity, in percent (0…100).
std::optional<double> actualPercent(const Reading& r) {
  // A full-charge capacity below 1 is refused before it can be the divisor. 3670 of 5000 mAh gives
  // 73.4; 5100 of 5000 would give 102 and is cut to 100.
  if (!r.mah || !r.maxMah || *r.maxMah < 1) return std::nullopt;
  return std::clamp(static_cast<double>(*r.mah) / static_cast<double>(*r.maxMah) * 100, 0.0, 100.0);
}

}  // namespace

std::optional<std::string> kernelShowsText(const Reading& reading, std::int64_t shown) {
  const auto actual = actualPercent(reading);
  if (!actual) return std::nullopt;
  return tr("%@ (the kernel reports %lld%)", {percentOneDecimal(*actual), shown});
}

std::optional<std::string> actualChargeExplanation(const Reading& reading, std::int64_t shown) {
  const auto actual = actualPercent(reading);
  if (!actual) return std::nullopt;
  return tr("Actual charge %@. The kernel reports it rounded, as %lld%.", {percentOneDecimal(*actual), shown});
}

std::optional<std::string> powerFlowLabel(const PowerFlow& flow) {
  // A negative figure means the battery is giving power, a positive one that it is charging; a
  // missing one counts as 0. Without external power only the first case has a flow to show.
  const double b = flow.battery.value_or(0);
  if (!flow.external) {
    if (b < 0) return tr("Battery %@ → Laptop", {StatusText::wattsText(-b)});
    return std::nullopt;
  }
  // A known charger figure is enough for a label even when the battery is idle.
  if (!flow.adapter && b == 0) return std::nullopt;
  std::string charger = flow.adapter ? tr("Charger %@", {StatusText::wattsText(*flow.adapter)}) : tr("Charger");
  // When the charger falls short, the battery joins it on the supply side: 30 W and -8 W for a 38
  // W laptop reads "Charger 30 W + Battery 8 W → Laptop 38 W". With 60 W, 20 W and +40 W it comes
  // last instead, as a receiver.
  if (b < 0) charger += " + " + tr("Battery %@", {StatusText::wattsText(-b)});
  std::vector<std::optional<std::string>> parts = {
      charger, flow.system ? tr("Laptop %@", {StatusText::wattsText(*flow.system)}) : tr("Laptop")};
  if (b > 0) parts.push_back(tr("Battery +%@", {StatusText::wattsText(b)}));
  return StatusText::joined(parts, " → ");
}

NotificationText weeklySummaryNotification(const WeeklySummary& s) {
  std::vector<std::optional<std::string>> sentences;
  if (s.perCharge) {
    std::string sentence = tr("%@ per full charge on average", {StatusText::durationText(*s.perCharge)});
    if (s.change) {
      // The change is a fraction: 0.12 becomes 12 and reads "+12%". Rounding comes before the test
      // for 0, so 0.004 reads as the same as the week before and not as "0%".
      const std::int64_t p = cal::roundToInteger(*s.change * 100);
      sentence += " ";
      // Only the plus is passed in as text, because a negative number prints its own minus.
      sentence += p != 0 ? tr("(%@%lld% vs the week before)", {std::string(p > 0 ? "+" : ""), p})
                         : tr("(same as the week before)");
    }
    sentences.push_back(sentence + ".");
  }
  // The app is named only when its share is known too, since the sentence needs both.
  if (s.topApp && s.topAppShare) {
    sentences.push_back(tr("%@ used %lld% of your battery.",
                           {processLabel(*s.topApp), std::int64_t(StatusText::wholePercent(*s.topAppShare))}));
  }
  if (s.health) sentences.push_back(tr("Health %lld%.", {std::int64_t(StatusText::wholePercent(*s.health))}));
  // Joined by blanks even when empty, so the body then reads "Last week: " and nothing more.
  std::string joined;
  // Each entry was pushed with a value, so it can be dereferenced without a check.
  for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + *sentence;
  return {tr("Your week on battery"), tr("Last week: %@", {joined})};
}

std::optional<std::string> weekComparison(std::optional<double> thisWeek, std::optional<double> lastWeek) {
  if (!thisWeek || !lastWeek) return std::nullopt;
  return tr("This week %@, last week %@", {StatusText::wattsText(*thisWeek), StatusText::wattsText(*lastWeek)});
}

NotificationText dataLimitNotification(std::int64_t used, std::int64_t limit) {
  return {L10n::tr("Data limit reached"), L10n::tr("You’ve used %@ on metered connections today. Your limit is %@.",
                                                   {byteCount(used), byteCount(limit)})};
}

NotificationText accessoryLowNotification(const std::string& name, std::int64_t percent) {
  return {L10n::tr("%@ battery is low", {name}),
          L10n::tr("%lld% left. Charge it soon so it doesn’t run out on you.", {percent})};
}

std::string rateText(double bytes, double seconds) {
  if (!(seconds > 0)) return "—";
  const double rate = bytes / seconds;
  // Tested before the clamp, which would turn an infinite rate into 1e15 and show it as a real
  // figure.
  if (!std::isfinite(rate)) return "—";
  // The clamp also keeps the cast within range, as converting a double too large for the integer
  // type is undefined. 3,000,000 bytes in 2 seconds give 1,500,000 a second; a negative count
  // gives 0.
  return byteCount(static_cast<std::int64_t>(std::clamp(rate, 0.0, 1e15))) + "/s";
}

}  // namespace avrine::Phrases
