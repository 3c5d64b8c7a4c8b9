#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/calendar/calendar.h"
#include "shared/records/estimate.h"
#include "shared/records/history_points.h"
#include "shared/records/reading.h"
#include "shared/views/chart_canvas.h"
#include "shared/views/chart_core.h"
#include "shared/views/chart_descriptors.h"
#include "shared/views/view_style.h"

class QPainter;
class QPainterPath;

// The battery's recent history as two charts over one time axis: the charge, with the plugged-in
// stretches shaded behind it, and below it the power drawn on battery, one curve per stretch. The
// full form adds a header naming the time in focus and a legend with that point's values; the pointer
// moves the focus to the nearest point. The small form leaves those out.
namespace avrine::views {

namespace HistoryChart {

using Domain = ChartDomain;

struct Stretch {
  Date start, end;
  bool operator==(const Stretch&) const = default;
};

struct StretchPoint {
  int stretch = 0;  // from 1
  HistoryPoint point;
  bool operator==(const StretchPoint&) const = default;
};

struct Heights {
  int charge = 0, power = 0;
  bool operator==(const Heights&) const = default;
};

// The x range of both charts: the last `window` seconds when `fixed`, else fitted to the data but at
// least an hour and at most `window`. Never shorter than one second.
Domain domain(const std::vector<HistoryPoint>& points, Date now, double window, bool fixed);
// Each plugged-in run, from its first point to the first on-battery point after it, or to `now`.
std::vector<Stretch> pluggedStretches(const std::vector<HistoryPoint>& points, Date now);
// The on-battery points with a power value, numbered by stretch.
std::vector<StretchPoint> batteryStretchPoints(const std::vector<HistoryPoint>& points);
// The top of the power scale: a multiple of 10 W above the largest power with 15 % headroom.
double powerCeiling(const std::vector<StretchPoint>& stretchPoints);
// The index of the point nearest to `h`, the earlier one on a tie.
std::optional<std::size_t> nearest(const std::vector<HistoryPoint>& points, Date h);
// The point the header and the legend show: the nearest to the pointer, else the live reading where the
// view has one (it wins over the last stored sample, which may lag it by minutes), else the last.
std::optional<HistoryPoint> shownPoint(const std::vector<HistoryPoint>& points, std::optional<Date> hovered,
                                       const std::optional<HistoryPoint>& live = std::nullopt);
// The battery as the views' headers read it at `now`, as a point for the header and legend: the shown
// percent, plugged in as the reading says, the estimate's power while on battery. None before the first
// reading and without a battery.
std::optional<HistoryPoint> livePoint(const Estimate& estimate, const std::optional<Reading>& reading, Date now);
Heights heights(bool compact, bool tall);

// Texts.
std::string headerDate(Date date, double window, const cal::Calendar& calendar);
std::string chargeLegendValue(const HistoryPoint& p);
std::string powerLegendValue(const HistoryPoint& p);
std::string pluggedLegendValue(const HistoryPoint& p);
std::string chargeAccessibilityValue(const std::vector<HistoryPoint>& points);
std::string powerAccessibilityValue(const std::vector<StretchPoint>& stretchPoints);

}  // namespace HistoryChart

class HistoryChartView : public QWidget {
 public:
  struct Config {
    bool compact = false;
    double window = 28800;
    bool fixed = false;
    bool tall = false;
    Tint chargeColor = Tint::green;
    Tint powerColor = Tint::orange;
  };

  explicit HistoryChartView(Config config, QWidget* parent = nullptr);
  void setPoints(std::vector<HistoryPoint> points, Date now);
  // The battery as it reads now, which the header and legend show while the pointer is away.
  void setLive(std::optional<HistoryPoint> live);
  // The span shown: its length and whether it is a fixed period rather than a range reaching back from now.
  void setWindow(double window, bool fixed);
  // What the pointer does, for tests and the pictures.
  void setHovered(std::optional<Date> hovered);
  std::optional<Date> hovered() const { return hovered_; }
  const std::vector<HistoryPoint>& points() const { return points_; }
  ChartCanvas* chargeChart() const;
  ChartCanvas* powerChart() const;
  // The width its value labels need, and the least width its axes keep for them: a page that stacks
  // other charts under it gives them all one width, so that their times line up.
  double axisLabelWidth() const;
  void setLeastAxisWidth(double width);

 private:
  class ChargeChart;
  class PowerChart;
  class Legend;
  void refresh();

  Config config_;
  std::vector<HistoryPoint> points_;
  Date now_;
  std::optional<Date> hovered_;
  std::optional<HistoryPoint> live_;
  double leastAxisWidth_ = 0;
  class HeaderRow* header_ = nullptr;
  ChargeChart* charge_ = nullptr;
  PowerChart* power_ = nullptr;
  Legend* legend_ = nullptr;
};

}  // namespace avrine::views
