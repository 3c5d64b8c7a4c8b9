/*
 * Draws time charts as widgets: a frame of grid lines and labels comes first, then the marks a
 * subclass supplies, then an overlay. plotRect() gives the frame that xFor() and yFor() map dates
 * and values through, so marks, grid and labels agree. The frame and, where asked for, the drawn
 * marks are cached; setters drop what they outdate, and the next paint rebuilds it. The free
 * functions draw curves and columns through any painter, working on the device's pixel grid.
 * Pointer moves take the opposite way, from x back to a date.
 */
#include "shared/views/chart_canvas.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace avrine::views {

// The inverse of xFor(): with a width of 200, an x 50 past the left edge gives the date a quarter
// into the domain. Nothing is clamped, so an x outside the plot gives a date outside the domain; a
// width of zero gives the lower date.
Date dateAt(double x, double left, double width, const ChartDomain& d) {
  const chart::LinearScale scale{d.lower.seconds, d.upper.seconds, 0, width};
  return Date(scale.invert(x - left));
}

namespace {

// Room below the plot for the time axis: paintEvent() spends 3 of it on the ticks and the rest on
// the text.
constexpr double kTimeLabelHeight = 16;

// Speaks a chart: its label and value as set, and its descriptor built at the moment it is asked for.
class ChartAccessible final : public QAccessibleWidget {
 public:
  explicit ChartAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Chart) {}
  QString text(QAccessible::Text t) const override {
    // The cast holds because chartFactory() makes this interface only for widgets bearing the
    // property that ChartCanvas sets on itself.
    auto* canvas = static_cast<ChartCanvas*>(widget());
    if (t == QAccessible::Description && canvas->descriptor() && canvas->descriptor()->make)
      return qs(spokenDescription(canvas->descriptor()->make()));
    if (t == QAccessible::Value) return canvas->property("accessibleValue").toString();
    return QAccessibleWidget::text(t);
  }
};

// Marks a widget as a ChartCanvas for the factory, whatever its subclass is called.
constexpr const char* kChartProperty = "avrineChartCanvas";

// Qt asks each installed factory in turn, so null for a foreign object leaves it to the others.
QAccessibleInterface* chartFactory(const QString&, QObject* object) {
  if (object && object->isWidgetType() && object->property(kChartProperty).toBool())
    return new ChartAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

void paintColumns(QPainter& p, const std::vector<std::pair<double, double>>& columns, const QRectF& within,
                  double top, double bottom, const QColor& color) {
  if (columns.empty() || bottom <= top) return;
  // In device pixels (the painter's scale and offset), as far as `within` reaches.
  const QTransform device = p.deviceTransform();
  // Columns are measured along x only, so a painter coordinate becomes a device pixel by one scale
  // and one offset.
  const double scale = device.m11() > 0 ? device.m11() : 1.0, offset = device.dx();
  auto pixel = [&](double x) { return x * scale + offset; };
  // Widened to whole pixels, so that each cell of `cover` stands for exactly one device pixel.
  const double lo = std::floor(pixel(within.left())), hi = std::ceil(pixel(within.right()));
  if (hi <= lo) return;
  std::vector<double> cover(static_cast<std::size_t>(hi - lo), 0.0);
  for (auto [from, to] : columns) {
    // The pair may come in either order; what lies outside `within` shrinks to nothing at the
    // edge.
    const double a = std::clamp(pixel(std::min(from, to)), lo, hi) - lo;
    const double b = std::clamp(pixel(std::max(from, to)), lo, hi) - lo;
    // Adds to each pixel the share of it that the column covers: one from 2.25 to 4.5 gives 0.75
    // to pixel 2, 1 to pixel 3 and 0.5 to pixel 4.
    for (auto i = static_cast<std::size_t>(a); static_cast<double>(i) < b && i < cover.size(); ++i)
      cover[i] += std::min(b, static_cast<double>(i) + 1) - std::max(a, static_cast<double>(i));
  }
  QImage strip(static_cast<int>(cover.size()), 1, QImage::Format_ARGB32_Premultiplied);
  auto* row = reinterpret_cast<QRgb*>(strip.scanLine(0));
  for (std::size_t i = 0; i < cover.size(); ++i) {
    QColor c = color;
    // Columns that share a pixel add up there, so the sum is capped at full cover before it scales
    // the colour's own alpha.
    c.setAlphaF(static_cast<float>(color.alphaF() * std::min(cover[i], 1.0)));
    row[i] = qPremultiply(c.rgba());
  }
  // The target is the pixel range mapped back to painter coordinates, so the cells land on the
  // pixels they were measured for.
  p.drawImage(QRectF((lo - offset) / scale, top, static_cast<double>(cover.size()) / scale, bottom - top), strip,
              QRectF(0, 0, strip.width(), 1));
}

namespace {

// Adds the curve's segments `first` to `last` to the path, which ends where the first begins.
void appendCubics(QPainterPath& path, const std::vector<chart::Cubic>& curve, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i <= last && i < curve.size(); ++i) {
    const auto& c = curve[i];
    path.cubicTo(c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.to.x, c.to.y);
  }
}

}  // namespace

QPainterPath curvePath(const std::vector<chart::Point>& pts) {
  QPainterPath path;
  if (pts.empty()) return path;
  path.moveTo(pts.front().x, pts.front().y);
  const auto curve = chart::monotoneCurve(pts);
  // Fewer than two points make no segments, and the check keeps size() - 1 from wrapping around. A
  // single point leaves a path with only its start.
  if (!curve.empty()) appendCubics(path, curve, 0, curve.size() - 1);
  return path;
}

void paintSeries(QPainter& p, const std::vector<chart::Point>& pts, double baseline, double top, const QColor& color,
                 double topOpacity, double bottomOpacity, double lineWidth) {
  paintSeries(p, chart::monotoneCurve(pts), baseline, top, color, topOpacity, bottomOpacity, lineWidth);
}

void paintSeries(QPainter& p, const std::vector<chart::Cubic>& curve, double baseline, double top, const QColor& color,
                 double topOpacity, double bottomOpacity, double lineWidth) {
  // front() and size() - 1 below need at least one segment.
  if (curve.empty()) return;
  // Set in painter coordinates for the whole curve, not per strip, so the shading runs on unbroken
  // from one strip to the next. The opacities replace the alpha of `color` in the area; the stroke
  // keeps it.
  QLinearGradient g(0, top, 0, baseline);
  QColor c0 = color, c1 = color;
  c0.setAlphaF(static_cast<float>(topOpacity));
  c1.setAlphaF(static_cast<float>(bottomOpacity));
  g.setColorAt(0, c0);
  g.setColorAt(1, c1);
  const QPen pen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // Drawn in vertical strips of whole device pixels, each clipped to its strip and given only the
  // segments that can reach it (the stroke's half width and a pixel of antialiasing around it, with room
  // to spare): Qt's rasterizer takes far longer for a long curve in one piece than for its pieces, and a
  // pixel inside a strip is covered exactly as by the whole. Every segment between two that reach a strip
  // is drawn too, so that the ends of a piece (its caps, the area's sides) lie outside the strip.
  const double margin = lineWidth + 2;
  std::vector<std::pair<double, double>> spans;  // each segment's x extent
  spans.reserve(curve.size());
  double left = curve.front().from.x, right = left;
  for (const auto& c : curve) {
    // A Bézier segment stays within the hull of its four control points, so their smallest and
    // largest x bound it without evaluating the curve.
    const auto [lo, hi] = std::minmax({c.from.x, c.c1.x, c.c2.x, c.to.x});
    spans.push_back({lo, hi});
    left = std::min(left, lo);
    right = std::max(right, hi);
  }
  // Draws a run of segments as one piece: the area closed down to the baseline, then the line over
  // it.
  auto draw = [&](std::size_t first, std::size_t last) {
    QPainterPath line(QPointF(curve[first].from.x, curve[first].from.y));
    appendCubics(line, curve, first, last);
    QPainterPath area = line;
    area.lineTo(curve[last].to.x, baseline);
    area.lineTo(curve[first].from.x, baseline);
    area.closeSubpath();
    p.fillPath(area, g);
    p.strokePath(line, pen);
  };
  const QTransform device = p.deviceTransform();
  // Under rotation, shear or mirroring a strip would not be an upright run of device pixels, so
  // the curve is drawn whole.
  if (device.type() > QTransform::TxScale || device.m11() <= 0) {
    draw(0, curve.size() - 1);
    return;
  }
  const double scale = device.m11(), offset = device.dx();
  if (p.hasClipping()) {  // strips only where something shows
    const QRectF shown = p.clipBoundingRect();
    left = std::max(left, shown.left() - margin);
    right = std::min(right, shown.right() + margin);
  }
  constexpr double kStrip = 64;  // device pixels
  // Strips start at multiples of 64 device pixels, so neighbours meet on a pixel edge and no pixel
  // is blended twice. At scale 2 and offset 0, a start of 50 is pixel 100, which goes down to 64:
  // the first strip runs from 32 to 64 in painter coordinates.
  for (double pixel = std::floor(((left - margin) * scale + offset) / kStrip) * kStrip;
       (pixel - offset) / scale <= right + margin; pixel += kStrip) {
    const double from = (pixel - offset) / scale, to = (pixel + kStrip - offset) / scale;
    // Starts as an empty range: if no segment reaches the strip, `first` stays above `last` and
    // the strip is skipped.
    std::size_t first = curve.size(), last = 0;
    for (std::size_t i = 0; i < curve.size(); ++i) {
      if (spans[i].second < from - margin || spans[i].first > to + margin) continue;
      first = std::min(first, i);
      last = i;
    }
    if (first > last) continue;
    p.save();
    // Tall enough to limit x alone. Intersecting keeps the caller's clip, and restore() takes the
    // strip's clip off before the next one.
    p.setClipRect(QRectF(from, -1e6, to - from, 2e6), Qt::IntersectClip);
    draw(first, last);
    p.restore();
  }
}

// ChartCanvas

ChartCanvas::ChartCanvas(QWidget* parent) : QWidget(parent) {
  // A static local, so the factory is installed once per process, with the first chart.
  static const bool installed = [] {
    QAccessible::installFactory(chartFactory);
    return true;
  }();
  (void)installed;
  setProperty(kChartProperty, true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The frame does not depend on the domain, so only the kept marks go. Like the other setters of
// the canvas, this asks for no repaint itself.
void ChartCanvas::setDomain(ChartDomain domain) {
  if (domain == domain_) return;
  domain_ = domain;
  marksChanged();
}

void ChartCanvas::setYScale(double lower, double upper, std::vector<AxisMark> marks) {
  if (lower == y0_ && upper == y1_ && marks == yMarks_) return;
  y0_ = lower;
  y1_ = upper;
  yMarks_ = std::move(marks);
  // The labels' widths and whether there are any decide the plot's margins, so the frame is
  // measured anew.
  plot_.reset();
  marksChanged();
}

void ChartCanvas::setTimeLabels(bool shown) {
  if (shown == timeLabels_) return;
  timeLabels_ = shown;
  plot_.reset();
  marksChanged();
}

void ChartCanvas::setAxisWidth(double width) {
  if (width == axisWidth_) return;
  axisWidth_ = width;
  plot_.reset();
  marksChanged();
}

void ChartCanvas::setKeepsMarks(bool keeps) {
  keepsMarks_ = keeps;
  kept_.reset();
}

// Only drops the picture; the next paint or keepMarksNow() draws it again.
void ChartCanvas::marksChanged() { kept_.reset(); }

void ChartCanvas::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The marks' colours come from the palette, the plot's frame from the font and the style.
  const auto type = event->type();
  // Size and device scale need no case here: plotRect() compares the size, and keepMarks()
  // compares both.
  if (type == QEvent::PaletteChange || type == QEvent::FontChange || type == QEvent::StyleChange) {
    plot_.reset();
    kept_.reset();
  }
}

void ChartCanvas::setTracking(bool tracking) {
  tracking_ = tracking;
  // Lets moves arrive with no button held. mouseMoveEvent() still checks the flag, since moves
  // with a button held arrive either way.
  setMouseTracking(tracking);
}

double ChartCanvas::labelWidth() const {
  const QFontMetricsF m(textFont(TextStyle::caption2));
  double width = 0;
  for (const auto& mark : yMarks_) width = std::max(width, m.horizontalAdvance(qs(mark.label)));
  return width;
}

QRectF ChartCanvas::plotRect() const {
  // Setters and changeEvent() reset the frame; a resize is noticed here, by comparing sizes.
  if (plot_ && plotSize_ == size()) return *plot_;
  const QFontMetricsF m(textFont(TextStyle::caption2));
  const double labels = std::max(labelWidth(), axisWidth_);
  // 6 is the gap between plot and labels: a widest label of 24 in a chart 300 wide leaves a plot
  // of 270.
  const double right = labels > 0 ? labels + 6 : 0;
  // Half a line above and below, so that the top and bottom values' labels are not cut.
  const double top = yMarks_.empty() ? 1 : m.height() / 2;
  const double bottom = timeLabels_ ? kTimeLabelHeight : yMarks_.empty() ? 0 : m.height() / 2;
  // At least 1 each way, so that a tiny widget still has a frame the scales can map onto and back.
  plot_ = QRectF(0, top, std::max(1.0, width() - right), std::max(1.0, height() - top - bottom - 1));
  plotSize_ = size();
  return *plot_;
}

// Dates outside the domain map outside the plot; the marks' clip cuts them off.
double ChartCanvas::xFor(Date d) const {
  const QRectF r = plotRect();
  return chart::LinearScale{domain_.lower.seconds, domain_.upper.seconds, r.left(), r.right()}.map(d.seconds);
}

double ChartCanvas::yFor(double v) const {
  const QRectF r = plotRect();
  // The range runs from bottom to top because y grows downwards: on a scale of 0 to 10 and a plot
  // from 8 to 108, the value 2.5 lies at 83.
  return chart::LinearScale{y0_, y1_, r.bottom(), r.top()}.map(v);
}

void ChartCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF plot = plotRect();
  const QPalette& pal = palette();
  QColor grid = separator(pal);
  grid.setAlphaF(grid.alphaF() * 0.7f);
  const QFont labelFont = textFont(TextStyle::caption2);
  p.setFont(labelFont);

  const auto calendar = cal::Calendar::current();
  const auto xs = chart::timeMarks(domain_.lower, domain_.upper, 4, calendar);
  p.setPen(QPen(grid, 1));
  if (gridLines_)
    for (const auto& mark : xs) {
      // The half puts a line one unit wide on the middle of a pixel at scale 1, so it is not
      // smeared over two.
      const double x = std::round(xFor(mark.date)) + 0.5;
      p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
  for (const auto& mark : yMarks_) {
    const double y = std::round(yFor(mark.value)) + 0.5;
    p.setPen(QPen(grid, 1));
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    p.setPen(level(Level::secondary, pal));
    p.drawText(QRectF(plot.right() + 6, y - 8, width() - plot.right() - 6, 16), Qt::AlignLeft | Qt::AlignVCenter,
               qs(mark.label));
  }
  if (timeLabels_) {
    const QFontMetricsF m(labelFont);
    std::vector<chart::LabelSpan> spans;
    for (const auto& mark : xs) {
      const double w = m.horizontalAdvance(qs(mark.label));
      // Centred on its time but pushed inside the plot at either end. The inner max keeps the
      // upper bound from falling below zero, which clamp() does not allow, when a label is wider
      // than the plot.
      const double left = std::clamp(xFor(mark.date) - w / 2, 0.0, std::max(0.0, plot.right() - w));
      spans.push_back({left, left + w});
    }
    // The indices count into `spans`, which must therefore match `xs` one to one. Ticks are drawn
    // only where a label is.
    for (std::size_t i : chart::spacedLabels(spans, 6)) {
      const double x = xFor(xs[i].date);
      p.setPen(QPen(grid, 1));
      p.drawLine(QPointF(std::round(x) + 0.5, plot.bottom()), QPointF(std::round(x) + 0.5, plot.bottom() + 3));
      p.setPen(level(Level::secondary, pal));
      p.drawText(QRectF(spans[i].left, plot.bottom() + 3, spans[i].right - spans[i].left + 1, kTimeLabelHeight - 3),
                 Qt::AlignLeft | Qt::AlignVCenter, qs(xs[i].label));
    }
  }
  const QRectF clip = marksClip();
  if (keepsMarks_)
    paintKeptMarks(p, clip);
  else
    drawMarks(p, clip);
  // Drawn at every paint after the marks, so a moving selection does not outdate the kept picture.
  p.save();
  p.setClipRect(clip);
  paintOverlay(p);
  p.restore();
}

// The 4 around the plot leave room for strokes along its edge.
QRectF ChartCanvas::marksClip() const { return plotRect().adjusted(-4, -4, 4, 4); }

void ChartCanvas::drawMarks(QPainter& p, const QRectF& clip) {
  // Runs once per drawing, so a paint that reuses the kept picture skips it along with
  // paintMarks().
  prepareMarks();
  p.save();
  p.setClipRect(clip);
  paintMarks(p);
  p.restore();
}

void ChartCanvas::paintKeptMarks(QPainter& p, const QRectF& clip) {
  // A copy is the same drawing only on the same pixel grid: a plain scale, the same both ways, and an
  // offset of whole pixels. Anything else is drawn as it comes.
  const QTransform device = p.deviceTransform();
  const double scale = device.m11();
  if (device.type() > QTransform::TxScale || scale <= 0 || device.m22() != scale ||
      device.dx() != std::round(device.dx()) || device.dy() != std::round(device.dy())) {
    drawMarks(p, clip);
    return;
  }
  keepMarks(scale, clip);
  // The image carries the scale as its pixel ratio, so at the origin it covers the widget pixel
  // for pixel.
  p.drawImage(QPointF(0, 0), kept_->image);
}

void ChartCanvas::keepMarks(double scale, const QRectF& clip) {
  // Only size and scale are compared; a change to anything else the marks show must come through
  // marksChanged() or another reset.
  if (kept_ && kept_->size == size() && kept_->scale == scale) return;
  // Rounded up so the last partial pixel has room: 101 wide at scale 1.5 is 151.5, hence 152.
  const QSize pixels(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
  Kept kept{QImage(pixels, QImage::Format_ARGB32_Premultiplied), size(), scale};
  // Set before the painter opens, so that the marks are drawn in widget coordinates as they are on
  // screen.
  kept.image.setDevicePixelRatio(scale);
  // A new QImage holds undefined pixels, and the grid already painted must show through.
  kept.image.fill(Qt::transparent);
  QPainter p(&kept.image);
  p.setRenderHint(QPainter::Antialiasing);
  drawMarks(p, clip);
  // The painter has to let go of the image before it is moved away.
  p.end();
  kept_ = std::move(kept);
}

void ChartCanvas::keepMarksNow() {
  // Uses the widget's own scale and clip, so a following paint at that scale finds the picture
  // ready.
  if (keepsMarks_ && isVisible()) keepMarks(devicePixelRatioF(), marksClip());
}

void ChartCanvas::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (!tracking_ || !onHover) return;
  const QRectF plot = plotRect();
  if (plot.width() <= 0) return;
  onHover(dateAt(event->position().x(), plot.left(), plot.width(), domain_));
}

void ChartCanvas::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // An empty date tells the listener that the pointer is gone.
  if (tracking_ && onHover) onHover(std::nullopt);
}

// LineChart

void LineChart::setSeries(std::vector<LineSeries> series) {
  series_ = std::move(series);
  // Must come before the repaint, or a chart that keeps its marks would show the old curves.
  marksChanged();
  update();
}

void LineChart::paintMarks(QPainter& p) {
  for (const auto& s : series_) {
    std::vector<chart::Point> line;
    for (const auto& [date, value] : s.values) line.push_back({xFor(date), yFor(value)});
    if (line.empty()) continue;
    const QColor color = tint(s.tint, palette());
    const QPainterPath path = curvePath(line);
    if (s.areaTop > 0) {
      QPainterPath area = path;
      // Closes the area along the value zero, even where that lies outside the plot; the clip set
      // by drawMarks() cuts the rest.
      area.lineTo(line.back().x, yFor(0));
      area.lineTo(line.front().x, yFor(0));
      area.closeSubpath();
      // Spans the plot, not the curve, so a low curve begins with a fainter fill than one that
      // reaches the top.
      QLinearGradient g(0, plotRect().top(), 0, plotRect().bottom());
      QColor c0 = color, c1 = color;
      c0.setAlphaF(static_cast<float>(s.areaTop));
      c1.setAlphaF(static_cast<float>(s.areaBottom));
      g.setColorAt(0, c0);
      g.setColorAt(1, c1);
      p.fillPath(area, g);
    }
    p.strokePath(path, QPen(color, s.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
}

}  // namespace avrine::views
