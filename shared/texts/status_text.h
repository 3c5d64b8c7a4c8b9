#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/date.h"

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

}  // namespace avrine::StatusText
