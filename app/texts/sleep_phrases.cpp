/*
 * Describes a period of sleep: how much charge it cost, at what rate, and what woke the laptop.
 * wakeCauseText() names a cause in words that fit inside a sentence, and the summary, the one-line
 * text and the notification are built on it. The wake list is optional, and a missing list is
 * treated differently from one without a top cause. lowerFirst() lets the summary serve both on
 * its own and in the middle of a line.
 */
#include "app/texts/sleep_phrases.h"

#include <locale.h>

#include <algorithm>
#include <cwctype>
#include <initializer_list>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"

namespace avrine::Phrases {

namespace {

// The loss is a fraction, so 0.064 gives 6. The line and the notification both use this, which
// keeps their figures equal.
long long lossPercent(const SleepPeriod& p) { return cal::roundToInteger(p.loss() * 100); }

// The text with its first character in lower case (any script: "Über" gives "über").
std::string lowerFirst(std::string text) {
  if (text.empty()) return text;
  // Made unsigned first: a plain char may be negative for bytes from 0x80 up, which would pass the
  // ASCII test and be an invalid argument to std::tolower.
  const auto b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) {
    text[0] = static_cast<char>(std::tolower(b));
    return text;
  }
  // Created once, on the first text that needs it, and kept for the life of the process.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::mbstate_t state{};
  wchar_t wc = 0;
  // uselocale changes the calling thread only, so other threads keep their locale. If the UTF-8
  // locale could not be made, the global one is used.
  const locale_t old = uselocale(utf8 ? utf8 : LC_GLOBAL_LOCALE);
  const std::size_t used = std::mbrtowc(&wc, text.data(), text.size(), &state);
  std::string out = text;
  // An invalid or cut-off sequence, or a null character, leaves the text as it was.
  if (used != static_cast<std::size_t>(-1) && used != static_cast<std::size_t>(-2) && used > 0) {
    char buf[MB_LEN_MAX];
    std::mbstate_t out_state{};
    const std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wc))), &out_state);
    // Only the bytes of the first character are replaced, and the new form may differ in length.
    // In "Über" the two bytes C3 9C become C3 BC and "ber" is kept.
    if (n != static_cast<std::size_t>(-1)) out = std::string(buf, n) + text.substr(used);
  }
  // Has to run on every path after the switch above, or the thread would go on in the UTF-8
  // locale.
  uselocale(old);
  return out;
}

// The systemd units whose timers commonly wake a sleeping laptop, by what they do; any other unit is shown
// by its own name.
std::optional<std::string> scheduledUnitText(std::string_view unit) {
  // Matches the whole name with its suffix, so "fstrim.timer" is not found by "fstrim.service".
  const auto among = [unit](std::initializer_list<std::string_view> units) {
    return std::find(units.begin(), units.end(), unit) != units.end();
  };
  if (among({"anacron.service", "apt-daily.service", "apt-daily-upgrade.service", "fstrim.service",
             "fwupd-refresh.service", "logrotate.service", "man-db.service", "systemd-tmpfiles-clean.service"}))
    return L10n::tr("background tasks");
  if (among({"NetworkManager-dispatcher.service", "systemd-timesyncd.service", "chronyd.service"}))
    return L10n::tr("network upkeep");
  if (among({"tlp.service", "upower.service", "power-profiles-daemon.service"}))
    return L10n::tr("system power management");
  return std::nullopt;
}

}  // namespace

std::string wakeCauseText(const WakeCause& cause) {
  switch (cause.kind) {
    case WakeCause::Case::scheduled:
      if (!cause.process || cause.process->empty()) return L10n::tr("scheduled tasks");
      // A unit without a description is shown by its raw name, untranslated.
      return scheduledUnitText(*cause.process).value_or(*cause.process);
    case WakeCause::Case::lid: return L10n::tr("the lid");
    case WakeCause::Case::network: return L10n::tr("Wi‑Fi and Bluetooth");
    case WakeCause::Case::notification: return L10n::tr("notifications");
    case WakeCause::Case::charger: return L10n::tr("the charger");
    case WakeCause::Case::user: return L10n::tr("the keyboard or touchpad");
    case WakeCause::Case::other: return L10n::tr("other reasons");
  }
  return L10n::tr("other reasons");
}

std::string sleepDrainRate(const SleepPeriod& p) {
  const double d = p.duration();
  // A loss of 0.06 over 27000 seconds is 0.06 / 7.5 * 100, or 0.8% per hour. A duration of 0 or
  // less gives 0 instead of a division by zero.
  const double perHour = d > 0 ? p.loss() / (d / 3600) * 100 : 0;
  return L10n::tr("%@% per hour", {cal::formatFixed(perHour, 1)});
}

std::optional<std::string> wakesWhileAsleepSummary(const SleepPeriod& p) {
  // No list means the wakes are not known, so nothing is claimed; "Never woke" is said only when
  // there is a list but no top cause.
  if (!p.wakesWhileAsleep) return std::nullopt;
  const auto top = p.topWakeCause();
  if (!top) return L10n::tr("Never woke");
  if (p.wakesWhileAsleep->size() == 1) return L10n::tr("Woke once, for %@", {wakeCauseText(*top)});
  return L10n::tr("Woke %lld times, mostly %@",
                  {static_cast<std::int64_t>(p.wakesWhileAsleep->size()), wakeCauseText(*top)});
}

std::string sleepLossLine(const SleepPeriod& p) {
  std::string line = L10n::tr("Lost %lld% while asleep (%@)",
                              {static_cast<std::int64_t>(lossPercent(p)), StatusText::durationText(p.duration())});
  if (auto summary = wakesWhileAsleepSummary(p)) line += " · " + lowerFirst(*summary);
  return line;
}

std::string sleepPeriodRange(const SleepPeriod& p) {
  // The date is that of the start alone, so a sleep past midnight shows the day it began.
  return cal::Calendar(L10n::currentLocale(L10n::Category::time)).weekdayDayMonth(p.start) + ", " +
         StatusText::clockTime(p.start) + " \u2013 " + StatusText::clockTime(p.end);
}

NotificationText sleepDrainNotification(const SleepPeriod& p) {
  NotificationText text;
  text.title = L10n::tr("Lost %lld% while asleep", {static_cast<std::int64_t>(lossPercent(p))});
  text.body = L10n::tr("Your laptop slept %@ on battery, about %@.",
                       {StatusText::durationText(p.duration()), sleepDrainRate(p)});
  if (const auto top = p.topWakeCause()) {
    // Relies on topWakeCause() giving a cause only when the wake list is present, since the list
    // is dereferenced without a check.
    const auto count = static_cast<std::int64_t>(p.wakesWhileAsleep->size());
    text.body += " ";
    text.body += count == 1 ? L10n::tr("It woke once while asleep, for %@.", {wakeCauseText(*top)})
                            : L10n::tr("It woke %lld times while asleep, mostly for %@.", {count, wakeCauseText(*top)});
    if (top->kind == WakeCause::Case::network)
      text.body += " " + L10n::tr("Turning off Wake-on-LAN for the network adapter can help.");
  }
  return text;
}

}  // namespace avrine::Phrases
