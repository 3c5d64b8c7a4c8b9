#include "shared/texts/status_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"

namespace avrine::StatusText {

std::string joined(const std::vector<std::optional<std::string>>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!part || part->empty()) continue;
    if (!out.empty()) out += separator;
    out += *part;
  }
  return out;
}

long long wholePercent(double fraction) { return cal::roundToInteger(fraction * 100.0); }

long long wholeMinutes(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  // Far beyond any duration shown; keeps the conversion defined.
  constexpr double kLimit = 1e15;
  return static_cast<long long>(std::clamp(seconds / 60.0, -kLimit, kLimit));
}

std::string percentText(long long percent) { return L10n::tr("%lld%", {std::int64_t(percent)}); }

std::string wattsText(double watts) {
  const int digits = 10 > watts ? 1 : 0;  // false for NaN, which gets no fraction digits
  // A number format's usual rounding, ties to the even digit; only percents round halves away from zero.
  const double scale = digits ? 10.0 : 1.0;
  const double rounded = std::isfinite(watts) ? std::nearbyint(watts * scale) / scale : watts;
  return cal::formatFixed(rounded, digits, L10n::currentLocale()) + " W";
}

std::string durationText(double seconds) {
  const long long m = wholeMinutes(seconds);
  const std::int64_t c = m < 0 ? 0 : m;
  if (m > 2879) return L10n::tr("%lld d %lld h", {c / 1440, (c / 60) % 24});
  if (m <= 59) return L10n::tr("%lld min", {c % 60});
  if (c % 60 != 0) return L10n::tr("%lld h %lld min", {c / 60, c % 60});
  return L10n::tr("%lld h", {c / 60});
}

std::string clockDuration(double seconds) {
  long long m = wholeMinutes(seconds);
  if (m < 0) m = 0;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld", m / 60, m % 60);
  return buffer;
}

std::string clockTime(Date date) { return cal::Calendar(L10n::currentLocale()).shortTime(date); }

}  // namespace avrine::StatusText
