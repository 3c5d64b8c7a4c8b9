#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/date.h"
#include "shared/records/app_settings.h"
#include "shared/records/battery_health.h"
#include "shared/records/charge_control_status.h"
#include "shared/records/estimate.h"
#include "shared/records/system_load.h"

namespace avrine {

// The title and body of a notification, or of a banner that reads like one.
struct NotificationText {
  std::string title;
  std::string body;
  bool operator==(const NotificationText&) const = default;
};

}  // namespace avrine

// The atoms of every user-facing sentence: percent, power, durations and clock times, and the
// separators that join the parts of a line. Pure functions, safe on any thread. The app and the
// widget plug-in call the same atoms, so a percentage or a duration reads the same everywhere.
namespace avrine::StatusText {

// Never localized.
inline constexpr std::string_view lineSeparator = " · ";  // between the parts of one status line
inline constexpr std::string_view listSeparator = ", ";   // in accessibility labels and lists
inline constexpr std::string_view sentenceSeparator = " ";

// The typography the texts use, by name, for builders that put a text together.
inline constexpr std::string_view apostrophe = "’";
inline constexpr std::string_view ellipsis = "…";
inline constexpr std::string_view multiplicationSign = "×";
inline constexpr std::string_view middleDot = "·";

// The present, non-empty parts joined by `separator`.
std::string joined(const std::vector<std::optional<std::string>>& parts, std::string_view separator);

// A fraction (0…1) as a whole percent, halves away from zero.
long long wholePercent(double fraction);
// Whole minutes of a duration, truncated toward zero; 0 for a value that is not finite.
long long wholeMinutes(double seconds);

// "80%": key "%lld%".
std::string percentText(long long percent);

// The number of a power figure: one fraction digit below 10 W, none from 10 W on (chosen on the raw
// value), in the user's current locale, not the bound one.
std::string wattsNumber(double watts);

// "7.4 W", "23 W": one fraction digit below 10 W, none from 10 W on (chosen on the raw value), in
// the user's current locale, not the bound one; the unit is not localized.
std::string wattsText(double watts);

// "45 min", "2 h 5 min", "3 d 4 h", localized; whole minutes, never seconds; negative as 0 min.
std::string durationText(double seconds);

// "2:05", "27:00": hours and two-digit minutes, not localized; negative as 0:00.
std::string clockDuration(double seconds);

// The time of day in the user's current locale's short time style ("14:05", "2:05 PM"), in the
// system's time zone.
std::string clockTime(Date date);

// An estimated end (empty, the charge target, full) as the texts show it at `now`: never a time already
// past. The estimate is made at each sample while the texts are read later; an end the clock has reached
// is shown as the next whole minute, beside a time left of 0 min.
Date shownEnd(Date end, Date now);
// The time of day of `shownEnd`.
std::string endTime(Date end, Date now);

// The texts of an estimate. `now` is the caller's clock reading; durations run from it.

// The one big statement: "2 h 5 min left", "80% in 35 min", "Held at 80%", "Estimating…".
std::string headline(const Estimate& estimate, Date now);
// What the headline leaves out: the run-out time, the charge-control situation, why nothing is known yet.
std::optional<std::string> subline(const Estimate& estimate, Date now);
// What charge control is doing, for the subline and the charging page; none while it just charges or is off.
std::optional<std::string> chargeControlLine(const ChargeControlStatus& status);
// "Likely between 14:05 and 15:20" while the battery drains and both bounds are known.
std::optional<std::string> likelyRange(const Estimate& estimate);
// "Using 7.4 W", "Charging at 23 W"; none without a figure or when the estimate is stale.
std::optional<std::string> powerDrawText(const Estimate& estimate);
// "CPU 23% at 61 °C · warm · Low Power Mode".
std::string systemLine(const SystemLoad& load);
// "92% capacity · 312 cycles · 31 °C", as far as known.
std::optional<std::string> healthSummary(const BatteryHealth& health);
// The spoken summary of the menu-bar item and the time-left bar.
std::string accessibilitySummary(const Estimate& estimate, Date now);
// The spoken label of the panel header.
std::string panelHeaderAccessibilityLabel(const Estimate& estimate, Date now);

// The menu-bar item's text. Not localized: digits, clock times and a few fixed marks.

// The time text of one date `remaining` seconds away (always the date minus now).
std::string menuBarTime(Date date, MenuBarMode mode, double remaining);
// "2:05", "~2:05", ">24h", "80% 0:35 · 100% 2:05", "80%"; none when there is nothing to show. The
// icon-only mode reads like timeLeft here; the label hides the text.
std::optional<std::string> menuBarText(const Estimate& estimate, MenuBarMode mode, Date now);
// The symbol name of an estimate: "powerplug", "battery.100percent.bolt", "battery.0percent" …
// "battery.100percent".
std::string batterySymbol(const Estimate& estimate, Date now);

}  // namespace avrine::StatusText
