#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/core/date.h"
#include "shared/records/history_points.h"
#include "shared/records/history_records.h"
#include "shared/records/network_records.h"

// What a chart tells assistive technology about its data: the axes with their ranges and value
// labels, and each series thinned to at most 100 points. A chart holds a source whose builder runs
// only when the descriptor is asked for.
namespace avrine::views {

struct ChartAxis {
  std::string title;
  double lower = 0;
  double upper = 1;
  std::function<std::string(double)> valueLabel;
};

struct ChartDataPoint {
  double x = 0;                    // seconds since 1 January 2001
  std::optional<double> y;         // absent for a series on the additional axis
  std::vector<double> additional;  // the value on the additional axis
  bool operator==(const ChartDataPoint&) const = default;
};

struct ChartSeries {
  std::string name;
  bool continuous = true;
  std::vector<ChartDataPoint> points;
};

struct ChartDescriptor {
  std::string title;
  std::optional<std::string> summary;
  ChartAxis xAxis;
  ChartAxis yAxis;
  std::vector<ChartAxis> additionalAxes;
  std::vector<ChartSeries> series;
};

// The adapter a chart attaches: its builder runs when the descriptor is asked for, never before.
struct ChartDescriptorSource {
  std::function<ChartDescriptor()> make;

  static ChartDescriptor chargeAndPower(const std::vector<HistoryPoint>& points, const std::string& title);
  static ChartDescriptor cpuLoad(const std::vector<LoadPoint>& points, const std::string& title);
  static ChartDescriptor temperatures(const std::vector<LoadPoint>& points, const std::string& title,
                                      std::optional<std::string> summary);
  static ChartDescriptor network(const std::vector<NetworkPoint>& points, const std::string& title);

  static ChartAxis timeAxis(const std::vector<Date>& dates);
  static std::optional<ChartSeries> series(const std::string& name, const std::vector<std::pair<Date, double>>& points,
                                           bool onAdditionalAxis, bool continuous);

  static std::string percentLabel(double v);
  static std::string wattsLabel(double v);
  static std::string temperatureLabel(double v);
  static std::string bytesLabel(double v);
  static std::string timeLabel(double v);

  static constexpr int kMaxSeriesPoints = 100;
};

// The descriptor as one text for a screen reader: title, summary, axes with their ranges, and per
// series its name, its length and its first, lowest, highest and last values.
std::string spokenDescription(const ChartDescriptor& descriptor);

}  // namespace avrine::views
