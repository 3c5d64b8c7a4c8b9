/*
 * Places axis marks at round numbers in the user's preferred temperature unit, while the chart's
 * own values stay in Celsius.
 */
#include "app/ui/window/common/temperature_axis.h"

#include "shared/calendar/calendar.h"
#include "shared/texts/phrases.h"
#include "shared/views/chart_core.h"

namespace avrine::TemperatureAxis {

std::vector<views::ChartCanvas::AxisMark> marks(double lower, double upper, int desired) {
  const std::string locale = Phrases::temperatureLocale();
  const bool fahrenheit = cal::preferredTemperatureUnit(locale) == cal::TemperatureUnit::fahrenheit;
  const auto shown = [fahrenheit](double c) { return fahrenheit ? c * 9 / 5 + 32 : c; };
  const auto celsius = [fahrenheit](double v) { return fahrenheit ? (v - 32) * 5 / 9 : v; };
  std::vector<views::ChartCanvas::AxisMark> out;
  for (double v : views::chart::niceValues(shown(lower), shown(upper), desired)) {
    const double c = celsius(v);
    // A mark at 50 °F sits at 10 on the axis. The small tolerance keeps marks at the limits that
    // rounding in the conversion moved slightly outside.
    if (c >= lower - 1e-9 && c <= upper + 1e-9) out.push_back({c, Phrases::temperatureText(c, 0, locale)});
  }
  return out;
}

}  // namespace avrine::TemperatureAxis
