#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/core/date.h"
#include "shared/views/chart_core.h"
#include "shared/views/chart_descriptors.h"
#include "shared/views/view_style.h"

class QPainter;
class QPainterPath;

// The chart family every chart is drawn with: a canvas over a time domain that its kinds draw their marks
// on, the drawing of curves and columns they share, and the plain line chart.
namespace avrine::views {

// The time span a chart's x axis covers.
struct ChartDomain {
  Date lower, upper;
  bool operator==(const ChartDomain&) const = default;
};

// The date under x of a plot whose left edge is `left` and width `width`.
Date dateAt(double x, double left, double width, const ChartDomain& domain);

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

  void setDomain(ChartDomain domain);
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

  ChartDomain domain_;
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

// One curve of a line chart: values over time, a monotone line of `tint`, with a gradient area down to zero
// where `areaTop` is above zero (its opacity at the top and at the bottom of the plot).
struct LineSeries {
  std::vector<std::pair<Date, double>> values;
  Tint tint = Tint::blue;
  double lineWidth = 1.5;
  double areaTop = 0;
  double areaBottom = 0;
};

// A chart of the family that draws the curves it is given; the owner sets the domain and the scale.
class LineChart final : public ChartCanvas {
 public:
  using ChartCanvas::ChartCanvas;
  void setSeries(std::vector<LineSeries> series);
  const std::vector<LineSeries>& series() const { return series_; }

 protected:
  void paintMarks(QPainter& painter) override;

 private:
  std::vector<LineSeries> series_;
};

}  // namespace avrine::views
