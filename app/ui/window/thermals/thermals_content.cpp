/*
 * Turns the monitor's load, the battery reading and the load history into the texts, tints and
 * points of the thermals page, without drawing or keeping anything. Each function works from its
 * arguments and the locale alone, so they can be called in any order. Missing measurements are
 * carried as empty optionals up to the point where they become a dash, a left-out detail or a
 * left-out tile.
 */
#include "app/ui/window/thermals/thermals_content.h"

#include <algorithm>

#include "app/ui/window/common/temperature_axis.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/records/battery_health.h"
#include "shared/records/component_temp.h"
#include "shared/texts/phrases.h"

namespace avrine::ThermalsContent {

using views::StatTileData;
using views::Tint;

std::string temperature(double celsius) { return Phrases::temperatureText(celsius, 0, Phrases::temperatureLocale()); }

std::vector<views::ChartCanvas::AxisMark> marks() {
  // In Celsius the marks sit at 30, 50, 70, 90 and 110; in Fahrenheit on round values of that unit.
  if (cal::preferredTemperatureUnit(Phrases::temperatureLocale()) == cal::TemperatureUnit::fahrenheit)
    return TemperatureAxis::marks(kLowest, kHighest, 5);
  std::vector<views::ChartCanvas::AxisMark> out;
  // Steps of 20 from 30 are exact in a double, so the last one equals kHighest and 110 gets its
  // mark. The lower end, 20, gets none.
  for (double c = 30; c <= kHighest; c += 20) out.push_back({c, temperature(c)});
  return out;
}

std::vector<StatTileData> tiles(const std::optional<SystemLoad>& load, const std::optional<Reading>& reading,
                                bool thermalStateKnown) {
  std::vector<StatTileData> out;
  const std::string unknown = "—";
  const auto tempOrDash = [&](const std::optional<double>& c) { return c ? temperature(*c) : unknown; };
  // A missing load and a load without this temperature both end as the dash, so the tile keeps its
  // place either way.
  StatTileData cpu{L10n::tr("CPU"), tempOrDash(load ? load->cpuTemp : std::nullopt), std::nullopt, "cpu", Tint::orange};
  // The load is a fraction: 0.42 reads "42% busy". It is shown even when the temperature is not
  // known.
  if (load && load->cpu) cpu.detail = L10n::tr("%lld% busy", {cal::roundToInteger(*load->cpu * 100)});
  out.push_back(cpu);
  out.push_back({L10n::tr("GPU"), tempOrDash(load ? load->gpuTemp : std::nullopt), std::nullopt, "square.stack.3d.up",
                 Tint::purple});
  std::optional<BatteryHealth> health;
  if (reading) health = BatteryHealth::fromReading(*reading);
  // Only these two kinds are taken from the list. Unlike the CPU and GPU, a component missing from
  // it gets no tile at all, not one with a dash.
  for (const auto& c : ComponentTemp::list(load, health)) {
    if (c.kind == ComponentKind::ssd)
      out.push_back(
          {Phrases::componentLabel(c.kind), temperature(c.celsius), std::nullopt, "internaldrive", Tint::blue});
    if (c.kind == ComponentKind::battery)
      out.push_back(
          {Phrases::componentLabel(c.kind), temperature(c.celsius), std::nullopt, "battery.75percent", Tint::green});
  }
  StatTileData fans{L10n::tr("Fans"), unknown, std::nullopt, "fan", Tint::teal};
  // Asks whether a speed was read, not whether it is above zero: fans standing still show 0 rpm,
  // not the dash.
  if (load && load->fanRPM) {
    fans.value = L10n::tr("%@ rpm", {cal::formatInteger(cal::roundToInteger(*load->fanRPM), true,
                                                        L10n::currentLocale(L10n::Category::numeric))});
    // A maximum that is missing or zero leaves the share out, which also avoids dividing by zero.
    if (load->fanMaxRPM && *load->fanMaxRPM > 0)
      fans.detail = L10n::tr("%lld% of maximum", {cal::roundToInteger(*load->fanRPM / *load->fanMaxRPM * 100)});
  }
  out.push_back(fans);
  // The 0 for a missing load only serves the tint. The value is guarded by the !load test below,
  // so full speed is not claimed before there is a sample.
  const int thermal = load ? load->thermal : 0;
  StatTileData perf{L10n::tr("Performance"), "", std::nullopt, "thermometer.medium",
                    thermal < 2 ? Tint::green : Tint::red};
  if (!load || !thermalStateKnown) {
    perf.value = unknown;
  } else if (thermal <= 0) {
    perf.value = L10n::tr("Full speed");
    perf.detail = L10n::tr("The system isn’t throttling");
  } else if (thermal == 1) {
    perf.value = L10n::tr("Full speed, warm");
    perf.detail = L10n::tr("The system isn’t throttling");
  } else if (thermal == 2) {
    perf.value = L10n::tr("Slowed to cool");
    perf.detail = L10n::tr("The system is reducing performance");
  } else {
    perf.value = L10n::tr("Heavily throttled");
    perf.detail = L10n::tr("The system is cutting performance hard");
  }
  out.push_back(perf);
  return out;
}

// One of the two temperatures is enough, so whoever draws these points must expect the other to be
// empty. Their order is kept.
std::vector<LoadPoint> plotted(const std::vector<LoadPoint>& points) {
  std::vector<LoadPoint> out;
  std::copy_if(points.begin(), points.end(), std::back_inserter(out),
               [](const LoadPoint& p) { return p.cpuTemp || p.gpuTemp; });
  return out;
}

// Meant for the whole series, not for what plotted returns: a throttled point without temperatures
// is dropped there and would go uncounted.
std::int64_t throttledCount(const std::vector<LoadPoint>& points) {
  return std::count_if(points.begin(), points.end(), [](const LoadPoint& p) { return p.throttling; });
}

}  // namespace avrine::ThermalsContent
