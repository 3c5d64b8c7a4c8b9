#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/calendar/calendar.h"
#include "shared/records/history_points.h"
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

struct Domain {
  Date lower, upper;
  bool operator==(const Domain&) const = default;
};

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
// The point the header and the legend show: the nearest to the pointer, else the last.
std::optional<HistoryPoint> shownPoint(const std::vector<HistoryPoint>& points, std::optional<Date> hovered);
Heights heights(bool compact, bool tall);
// The date under x of a plot whose left edge is `left` and width `width`.
Date dateAt(double x, double left, double width, const Domain& domain);

// Texts.
std::string headerDate(Date date, double window, const cal::Calendar& calendar);
std::string chargeLegendValue(const HistoryPoint& p);
std::string powerLegendValue(const HistoryPoint& p);
std::string pluggedLegendValue(const HistoryPoint& p);
std::string chargeAccessibilityValue(const std::vector<HistoryPoint>& points);
std::string powerAccessibilityValue(const std::vector<StretchPoint>& stretchPoints);

}  // namespace HistoryChart

// One chart of the family: a plot over a time domain with a trailing value axis, gridlines, optional
// time labels below, pointer tracking that reports the date under the pointer, and an accessibility
// descriptor built only when asked for. Subclasses draw the marks.
class ChartCanvas : public QWidget {
 public:
  struct AxisMark {
    double value = 0;
    std::string label;
    bool operator==(const AxisMark&) const = default;
  };

  explicit ChartCanvas(QWidget* parent = nullptr);

  void setDomain(HistoryChart::Domain domain);
  void setYScale(double lower, double upper, std::vector<AxisMark> marks);
  void setTimeLabels(bool shown);
  // The room the trailing axis takes at least: charts stacked over one time axis take the widest of
  // their labels' widths, so that their times line up.
  void setAxisWidth(double width);
  // The width of the widest value label.
  double labelWidth() const;
  // The vertical lines at the time values; a chart without axes leaves them out.
  void setGridLines(bool shown) { gridLines_ = shown; }
  void setTracking(bool tracking);
  void setDescriptor(std::optional<ChartDescriptorSource> source) { descriptor_ = std::move(source); }
  const std::optional<ChartDescriptorSource>& descriptor() const { return descriptor_; }
  // Keeps the drawn marks as a picture while the size, the scale, the palette, the scales and the data
  // stay the same: a repaint (the pointer's selection, a window passing over) then costs one copy, and the
  // window's own repaint and a grab share one drawing. A chart that keeps its marks calls marksChanged()
  // whenever what paintMarks draws changes otherwise.
  void setKeepsMarks(bool keeps);
  void marksChanged();
  // Draws the kept marks for the chart's size and scale now, when it keeps them and is shown.
  void keepMarksNow();
  // Told the date under the pointer, and none when it leaves.
  std::function<void(std::optional<Date>)> onHover;

  QRectF plotRect() const;
  double xFor(Date d) const;
  double yFor(double v) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Once before each drawing of the marks: what every part of the drawing shares.
  virtual void prepareMarks() {}
  // The marks, clipped to the plot and a little around it.
  virtual void paintMarks(QPainter& painter) = 0;
  // Drawn over the marks at every paint and never kept: the pointer's selection.
  virtual void paintOverlay(QPainter&) {}

 private:
  QRectF marksClip() const;
  void paintKeptMarks(QPainter& p, const QRectF& clip);
  void keepMarks(double scale, const QRectF& clip);
  void drawMarks(QPainter& p, const QRectF& clip);

  HistoryChart::Domain domain_;
  double y0_ = 0, y1_ = 1;
  std::vector<AxisMark> yMarks_;
  double axisWidth_ = 0;
  // plotRect() as taken at plotSize_: a paint maps every point through it, and measuring the labels
  // each time cost most of the paint.
  mutable std::optional<QRectF> plot_;
  mutable QSize plotSize_;
  bool timeLabels_ = false;
  bool gridLines_ = true;
  bool tracking_ = false;
  std::optional<ChartDescriptorSource> descriptor_;
  bool keepsMarks_ = false;
  // The kept marks and what they were drawn for.
  struct Kept {
    QImage image;
    QSize size;
    double scale = 0;
  };
  std::optional<Kept> kept_;
};

// The monotone curve through the points, and an area under it filled with a vertical gradient of
// `color` from `topOpacity` to `bottomOpacity` with the curve stroked over it: every chart's curves.
QPainterPath curvePath(const std::vector<chart::Point>& pts);
// Columns from `top` to `bottom` between each pair of x values, filled with `color` as far as `within`
// reaches: one row of pixels, each as covered as the columns cover it, stretched to the height in one
// draw, instead of a fill per column (each fill of a tall shape costs a hand-over to the painting threads).
void paintColumns(QPainter& p, const std::vector<std::pair<double, double>>& columns, const QRectF& within,
                  double top, double bottom, const QColor& color);
void paintSeries(QPainter& p, const std::vector<chart::Point>& pts, double baseline, double top, const QColor& color,
                 double topOpacity, double bottomOpacity, double lineWidth);
// The same drawing of a monotone curve built beforehand.
void paintSeries(QPainter& p, const std::vector<chart::Cubic>& curve, double baseline, double top, const QColor& color,
                 double topOpacity, double bottomOpacity, double lineWidth);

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
  // The span shown: its length and whether it is a fixed period rather than a range reaching back from now.
  void setWindow(double window, bool fixed);
  // What the pointer does, for tests and the pictures.
  void setHovered(std::optional<Date> hovered);
  std::optional<Date> hovered() const { return hovered_; }
  const std::vector<HistoryPoint>& points() const { return points_; }
  ChartCanvas* chargeChart() const;
  ChartCanvas* powerChart() const;

 private:
  class ChargeChart;
  class PowerChart;
  class Legend;
  void refresh();

  Config config_;
  std::vector<HistoryPoint> points_;
  Date now_;
  std::optional<Date> hovered_;
  class HeaderRow* header_ = nullptr;
  ChargeChart* charge_ = nullptr;
  PowerChart* power_ = nullptr;
  Legend* legend_ = nullptr;
};

}  // namespace avrine::views
