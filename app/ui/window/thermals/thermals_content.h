#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/records/history_range.h"
#include "shared/records/history_records.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"
#include "shared/views/history_chart.h"
#include "shared/views/layout_pieces.h"

namespace avrine {

// What the thermals page decides: its tiles from the monitor's latest load and reading, and its chart's
// points, shading, scale and labels from the window model's load series.
namespace ThermalsContent {

// CPU, GPU, the SSD and battery temperatures that are read, fans and performance, in that order. What
// is not known reads "—": a fan speed that is not read (many laptops have fans their drivers do not show,
// so no speed proves no fans), and the performance where the system tells nothing of its heat
// (`thermalStateKnown` false) or before the first sample.
std::vector<views::StatTileData> tiles(const std::optional<SystemLoad>& load, const std::optional<Reading>& reading,
                                       bool thermalStateKnown = true);
// The points with a CPU or a GPU temperature.
std::vector<LoadPoint> plotted(const std::vector<LoadPoint>& points);
// How many points the system throttled at, temperatures or not.
std::int64_t throttledCount(const std::vector<LoadPoint>& points);
// A whole temperature in the locale's unit ("46 °C", "114 °F").
std::string temperature(double celsius);

// The fixed temperature scale, and its marks on round values in the unit shown.
inline constexpr double kLowest = 20, kHighest = 110;
std::vector<views::ChartCanvas::AxisMark> marks();
// Dates are labelled by day beyond 36 hours, else by time of day.
inline constexpr double kDayLabelsBeyond = 129600;

}  // namespace ThermalsContent

}  // namespace avrine
