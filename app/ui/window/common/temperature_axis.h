#pragma once

#include <vector>

#include "shared/views/history_chart.h"

namespace avrine::TemperatureAxis {

// About `desired` marks for a temperature axis whose scale runs in Celsius from `lower` to `upper`:
// round values in the unit the locale shows ("80 °F", "90 °F" rather than the 77 and 95 that round
// Celsius values read in Fahrenheit), each placed where that value lies on the Celsius scale.
std::vector<views::ChartCanvas::AxisMark> marks(double lower, double upper, int desired);

}  // namespace avrine::TemperatureAxis
