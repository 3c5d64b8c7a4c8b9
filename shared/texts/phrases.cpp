/*
 * Builds localized phrases from plain values: temperatures, thermal and battery wording, accessory
 * symbols and byte counts. The temperature phrases run through temperatureNumber, which converts
 * and rounds, and temperatureText, which adds the unit; phrases without a locale argument take
 * theirs from temperatureLocale. Byte counts go from byteUnit, which picks the scale, through the
 * locale's number format to trimFraction. Nothing is stored here, but the results depend on the
 * language and locale settings that L10n holds.
 */
#include "shared/texts/phrases.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"
#include "shared/texts/status_text.h"

namespace avrine::Phrases {

using L10n::tr;

namespace {

// Both the conversion and the unit sign ask this one question, so a Fahrenheit figure can't end up
// beside "°C" as long as both get the same locale.
bool prefersFahrenheit(const std::string& locale) {
  return cal::preferredTemperatureUnit(locale) == cal::TemperatureUnit::fahrenheit;
}

// The temperatures the thermal texts name, in degrees Celsius.
constexpr double kHotThreshold = 35;
constexpr double kBatteryHeatWhileCharging = 40;
constexpr double kBatteryHeatOtherwise = 45;
constexpr double kUnderLoadLow = 90;
constexpr double kUnderLoadHigh = 100;

}  // namespace

std::string temperatureNumber(double celsius, int fractionDigits, const std::string& locale) {
  // Conversion comes before rounding, so no precision is lost on the way: 37 °C becomes 98.6,
  // shown as "98.6" with one digit and "99" with none.
  const double value = prefersFahrenheit(locale) ? celsius * 9 / 5 + 32 : celsius;
  if (fractionDigits < 1) {
    // A value that is not finite has no whole number; its digits would be garbage.
    if (!std::isfinite(value)) return "—";
    return std::to_string(cal::roundToInteger(value));
  }
  // The user's own unit comes with the user's own number format, which may be another locale's
  // (LC_MEASUREMENT and LC_NUMERIC); a locale named by its caller decides both.
  const bool usersUnit = locale == L10n::locale(L10n::Category::measurement);
  return cal::formatFixed(value, fractionDigits, usersUnit ? L10n::locale(L10n::Category::numeric) : locale);
}

std::string temperatureText(double celsius, int fractionDigits, const std::string& locale) {
  return L10n::withUnit(temperatureNumber(celsius, fractionDigits, locale), prefersFahrenheit(locale) ? "°F" : "°C");
}

std::string temperatureLocale() {
  // The measurement category decides, not the language of the texts, so a user can read one
  // language and still see the units of another region.
  return L10n::localeOverride().value_or(L10n::currentLocale(L10n::Category::measurement));
}

std::string timeHotTitle() {
  return tr("Time hot (over %@)", {temperatureText(kHotThreshold, 0, temperatureLocale())});
}

std::string thermalStateLabel(int thermal) {
  // Open at both ends, so an unexpected number still gets a label: -1 reads as normal and 7 as
  // throttled.
  if (thermal <= 0) return tr("Normal");
  if (thermal == 1) return tr("Warm");
  if (thermal == 2) return tr("Slowed to cool");
  return tr("Throttled");
}

std::string componentLabel(ComponentKind kind) {
  switch (kind) {
    case ComponentKind::cpu: return tr("CPU");
    case ComponentKind::gpu: return tr("GPU");
    case ComponentKind::ssd: return tr("SSD");
    case ComponentKind::battery: return tr("Battery");
  }
  // Reached only by a value outside the enumerators; it keeps every path returning a text.
  return tr("CPU");
}

std::string temperatureRange(double lowCelsius, double highCelsius) {
  // Looked up once for both ends, so the range can't mix units. In Fahrenheit, 90 and 100 give
  // "194–212 °F".
  const std::string locale = temperatureLocale();
  return temperatureNumber(lowCelsius, 0, locale) + "–" + temperatureText(highCelsius, 0, locale);
}

std::string batteryHeatThresholdsText() {
  const std::string locale = temperatureLocale();
  return tr("%@ while charging, %@ otherwise",
            {temperatureText(kBatteryHeatWhileCharging, 0, locale), temperatureText(kBatteryHeatOtherwise, 0, locale)});
}

std::string temperatureAlertNote(double thresholdCelsius) {
  return tr(
      "When the CPU or GPU stays above %@ for a few minutes. Off by default: laptop CPUs run at %@ under load by "
      "design.",
      {temperatureText(thresholdCelsius, 0, temperatureLocale()), temperatureRange(kUnderLoadLow, kUnderLoadHigh)});
}

std::string heatExplanation() {
  return tr(
      "Laptop CPUs are designed to run at %@ under heavy load, and fans speed up to keep them there. That’s normal. "
      "What matters is when the system starts slowing the laptop down to cool it: that’s shaded red above, and Avrine "
      "notifies you when it happens.",
      {temperatureRange(kUnderLoadLow, kUnderLoadHigh)});
}

// Zero and one have sentences of their own, so the plural key is only used from 2 up. A negative
// count reads like zero.
std::string throttlingInRangeText(std::int64_t count) {
  if (count <= 0) return tr("No throttling in this range");
  if (count == 1) return tr("Throttled at 1 point in this range (shaded)");
  return tr("Throttled at %lld points in this range (shaded)", {count});
}

std::string cyclesText(std::int64_t cycles) { return tr("%lld cycles", {cycles}); }

std::string serviceVerdictText(const ServiceVerdict& verdict, double threshold) {
  // Counts are plain digits in every locale: "1200 of 1000 cycles", never "1,200".
  const auto digits = [](std::int64_t n) { return std::to_string(n); };
  // Rounded rather than cut off, because the product can land just under the whole number: 0.29 *
  // 100 is 28.999999999999996 in a double and must read 29.
  const std::int64_t thresholdPercent = cal::roundToInteger(threshold * 100);
  switch (verdict.kind) {
    case ServiceVerdict::Kind::pastCycles:
      return tr("Replacement recommended: %@ of %@ cycles", {digits(verdict.cycles), digits(verdict.design)});
    case ServiceVerdict::Kind::nearingCycles:
      return tr("Nearing replacement: %@ of %@ cycles", {digits(verdict.cycles), digits(verdict.design)});
    case ServiceVerdict::Kind::normal:
      return tr("Normal. A replacement is worth considering below %lld% capacity.", {thresholdPercent});
    case ServiceVerdict::Kind::lowCapacity:
      return tr("Replacement recommended: capacity below %lld%", {thresholdPercent});
    case ServiceVerdict::Kind::unknown: return tr("Capacity isn’t reported by this laptop.");
    // The verdict's own text goes into the sentence untranslated; only the words around it are
    // localized.
    case ServiceVerdict::Kind::condition: return tr("The kernel reports: %@", {verdict.text});
  }
  return tr("Capacity isn’t reported by this laptop.");
}

std::string adapterText(std::int64_t watts) { return tr("%lld W adapter", {watts}); }

std::string networkLinkLabel(NetworkLink link) {
  switch (link) {
    case NetworkLink::wifi: return tr("Wi-Fi");
    case NetworkLink::ethernet: return tr("Ethernet");
  }
  return tr("Wi-Fi");
}

std::string accessorySymbol(std::string_view name) {
  // The test words are in lower case, so the name is lowered first, in a copy. The lambda takes an
  // unsigned char because std::tolower is undefined for negative values, which the bytes of
  // non-ASCII names can be where char is signed.
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The first test that holds wins: a "Mouse Keyboard" combo is a mouse.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTests = {{
      {"airpods", "airpods"},
      {"mouse", "magicmouse"},
      {"trackpad", "rectangle.and.hand.point.up.left"},
      {"touchpad", "rectangle.and.hand.point.up.left"},
      {"keyboard", "keyboard"},
      {"controller", "gamecontroller"},
      {"headphone", "headphones"},
      {"beats", "headphones"},
  }};
  for (const auto& [part, symbol] : kTests)
    if (lower.find(part) != std::string::npos) return std::string(symbol);
  // A name that contains none of the words still gets a symbol, so callers need no empty case.
  return "battery.75percent";
}

std::string accessoryAccessibilityLabel(const std::string& name, std::int64_t percent) {
  return tr("%@, %lld percent", {name, percent});
}

// Expects text with exactly fractionDigits digits after the separator, as cal::formatFixed is
// asked to write it. With two digits, "1.50" becomes "1.5" and "2.00" becomes "2".
std::string trimFraction(std::string text, int fractionDigits) {
  if (fractionDigits == 0) return text;
  int dropped = 0;
  // The limit on dropped protects the zeros of the whole part: "10.00" loses two zeros and the
  // separator, and stays "10".
  while (dropped < fractionDigits && !text.empty() && text.back() == '0') {
    text.pop_back();
    ++dropped;
  }
  // The separator goes only when every fraction digit was a zero; after "1.50" only one was
  // dropped, so it stays.
  if (dropped == fractionDigits) {
    // The separator may be more than one byte in some locales; it is what follows the last digit.
    while (!text.empty() && (text.back() < '0' || text.back() > '9')) text.pop_back();
  }
  return text;
}

ByteUnit byteUnit(double bytes) {
  // Never bytes and never a word for nothing: a count below 1 KB (and a negative one) reads in KB.
  const double count = bytes < 0 ? 0.0 : bytes;
  static constexpr std::array<ByteUnit, 4> units = {{{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}}};
  // Comparing the rounded figure avoids "1000 KB": 999,499 bytes round to 999 and stay in KB,
  // while 999,500 round to 1000 and move on to MB, where 0.9995 is shown as "1 MB".
  std::size_t i = 0;
  // The largest unit that keeps the figure at 1 or more once rounded; TB takes everything beyond.
  while (i + 1 < units.size() && std::round(count / units[i].size) >= 1000) ++i;
  return units[i];
}

std::string byteCount(std::int64_t bytes) {
  // Clamped here as well as in byteUnit, since this count is also the figure that gets printed.
  const double count = bytes < 0 ? 0.0 : static_cast<double>(bytes);
  const ByteUnit unit = byteUnit(count);
  // The same digit count goes to the formatter and to trimFraction, which relies on it:
  // 1,500,000,000 bytes are written as "1.50" and trimmed to "1.5".
  return L10n::withUnit(trimFraction(cal::formatFixed(count / unit.size, unit.digits), unit.digits), unit.name);
}

}  // namespace avrine::Phrases
