#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/records/battery_health.h"
#include "shared/records/component_temp.h"
#include "shared/records/network_records.h"

// The feature phrases that the widget plug-in shows as well as the app: temperatures, labels of states
// and components, the battery-health phrases, process names and accessory rows. Pure functions, safe
// on any thread; the app's own phrases are in app/texts.
namespace avrine::Phrases {

// Temperatures. Every temperature shown goes through these two; the unit is the locale's preferred one.

// The number alone: converted to Fahrenheit where the locale prefers it; with fewer than 1 fraction
// digit a plain whole number (halves away from zero), else exactly that many digits in the locale's format.
std::string temperatureNumber(double celsius, int fractionDigits, const std::string& locale);
// The number, a blank and "°C" or "°F" ("37 °C", "98.6 °F").
std::string temperatureText(double celsius, int fractionDigits, const std::string& locale);
// The locale of the texts below that take none: L10n's bound locale override, else the user's current locale.
std::string temperatureLocale();

// "Time hot (over 35 °C)".
std::string timeHotTitle();
// "Normal", "Warm", "Slowed to cool", "Throttled" for thermal states 0, 1, 2, 3 (and beyond either end).
std::string thermalStateLabel(int thermal);
// "CPU", "GPU", "SSD", "Battery".
std::string componentLabel(ComponentKind kind);
// "90–100 °C": the unit once, after the high value.
std::string temperatureRange(double lowCelsius, double highCelsius);
// "40 °C while charging, 45 °C otherwise": when the battery-heat alert fires.
std::string batteryHeatThresholdsText();
// The settings window's note under the component-temperature alert.
std::string temperatureAlertNote(double thresholdCelsius);
// The thermals page's explanation of why running hot is normal.
std::string heatExplanation();
// "No throttling in this range", "Throttled at 3 points in this range (shaded)".
std::string throttlingInRangeText(std::int64_t count);

// Battery health.

// "312 cycles".
std::string cyclesText(std::int64_t cycles);
// The one-line sentence of a service verdict; `threshold` is the capacity floor as a fraction (0.8).
std::string serviceVerdictText(const ServiceVerdict& verdict, double threshold);
// "96 W adapter".
std::string adapterText(std::int64_t watts);

// A byte count for people, in decimal units from KB to TB: "0 KB", "12 KB", "1.5 MB", "1.23 GB" (KB
// without fraction digits, MB with one, larger units with up to two; trailing zeros dropped), in the
// locale's number format. A negative count reads as 0 KB.
std::string byteCount(std::int64_t bytes);
// The unit byteCount gives `bytes` in: its name ("MB"), its size in bytes and its fraction digits.
struct ByteUnit {
  const char* name;
  double size;
  int digits;
};
ByteUnit byteUnit(double bytes);
// Drops zeros after the decimal separator, and the separator when nothing is left after it.
std::string trimFraction(std::string text, int fractionDigits);

// "Wi-Fi", "Ethernet".
std::string networkLinkLabel(NetworkLink link);

// Process names.

// The label a process is shown under: the friendly name of a system or developer process from the
// table in resources/process_labels.json, else the name unchanged. Names measured and stored stay raw.
std::string processLabel(std::string_view name);
// True when every character is a Unicode number or a full stop (and for the empty text).
bool isVersionLike(std::string_view text);

// Accessories.

// The symbol the accessory list shows for a product name ("airpods", "magicmouse", … "battery.75percent").
std::string accessorySymbol(std::string_view name);
// "Wireless Mouse, 57 percent".
std::string accessoryAccessibilityLabel(const std::string& name, std::int64_t percent);

}  // namespace avrine::Phrases
