#include "shared/views/history_chart.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/chart_core.h"
#include "shared/views/layout_pieces.h"

namespace avrine::views {

namespace HistoryChart {

Domain domain(const std::vector<HistoryPoint>& points, Date now, double window, bool fixed) {
  // A window of no length would leave the chart without an x range: it is at least one second.
  const double w = std::max(window, 1.0);
  Date lower;
  if (fixed) {
    lower = now - w;
  } else {
    const Date first = points.empty() ? now : points.front().date;
    lower = std::max(std::min(first, now - 3600), now - w);
  }
  if (now - lower < 1) lower = now - 1;
  return {lower, now};
}

std::vector<Stretch> pluggedStretches(const std::vector<HistoryPoint>& points, Date now) {
  std::vector<Stretch> out;
  std::optional<Date> open;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    const bool plugged = !p.onBattery;
    const bool last = i + 1 == points.size();
    if (plugged && !open) open = p.date;
    if (!open) continue;
    if (plugged && !last) continue;
    out.push_back({*open, plugged && last ? now : p.date});
    open.reset();
  }
  return out;
}

std::vector<StretchPoint> batteryStretchPoints(const std::vector<HistoryPoint>& points) {
  std::vector<StretchPoint> out;
  int counter = 0;
  bool inStretch = false;
  for (const auto& p : points) {
    if (p.onBattery && p.watts) {
      if (!inStretch) ++counter;
      out.push_back({counter, p});
      inStretch = true;
    } else {
      inStretch = false;
    }
  }
  return out;
}

double powerCeiling(const std::vector<StretchPoint>& stretchPoints) {
  if (stretchPoints.empty()) return 20;
  double m = 0;
  for (const auto& s : stretchPoints) m = std::max(m, *s.point.watts);
  return std::max(10.0, 10 * std::ceil(m * 1.15 / 10));
}

std::optional<std::size_t> nearest(const std::vector<HistoryPoint>& points, Date h) {
  std::optional<std::size_t> best;
  double distance = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double d = std::fabs(points[i].date - h);
    if (!best || d < distance) {
      best = i;
      distance = d;
    }
  }
  return best;
}

std::optional<HistoryPoint> shownPoint(const std::vector<HistoryPoint>& points, std::optional<Date> hovered) {
  if (hovered)
    if (auto i = nearest(points, *hovered)) return points[*i];
  if (points.empty()) return std::nullopt;
  return points.back();
}

Heights heights(bool compact, bool tall) {
  if (compact) return {52, 30};
  if (tall) return {220, 110};
  return {96, 64};
}

Date dateAt(double x, double left, double width, const Domain& d) {
  const chart::LinearScale scale{d.lower.seconds, d.upper.seconds, 0, width};
  return Date(scale.invert(x - left));
}

std::string headerDate(Date date, double window, const cal::Calendar& calendar) {
  if (window > 86400) return calendar.monthDay(date) + ", " + calendar.shortTime(date);
  return calendar.shortTime(date);
}

std::string chargeLegendValue(const HistoryPoint& p) {
  return StatusText::percentText(StatusText::wholePercent(p.fraction));
}

std::string powerLegendValue(const HistoryPoint& p) {
  if (!p.watts) return "—";
  return cal::formatFixed(*p.watts, 1, L10n::currentLocale()) + " W";
}

std::string pluggedLegendValue(const HistoryPoint& p) { return L10n::tr(p.onBattery ? "No" : "Yes"); }

std::string chargeAccessibilityValue(const std::vector<HistoryPoint>& points) {
  if (points.empty()) return L10n::tr("No data yet");
  const auto calendar = cal::Calendar(L10n::currentLocale());
  return L10n::tr(
      "From %lld percent at %@ to %lld percent at %@",
      {std::int64_t(StatusText::wholePercent(points.front().fraction)), calendar.shortTime(points.front().date),
       std::int64_t(StatusText::wholePercent(points.back().fraction)), calendar.shortTime(points.back().date)});
}

std::string powerAccessibilityValue(const std::vector<StretchPoint>& stretchPoints) {
  double m = 0;
  for (const auto& s : stretchPoints) m = std::max(m, *s.point.watts);
  return L10n::tr("Up to %lld watts", {std::int64_t(std::trunc(m))});
}

}  // namespace HistoryChart

namespace {

constexpr double kTimeLabelHeight = 16;

// Speaks a chart: its label and value as set, and its descriptor built at the moment it is asked for.
class ChartAccessible final : public QAccessibleWidget {
 public:
  explicit ChartAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Chart) {}
  QString text(QAccessible::Text t) const override {
    auto* canvas = static_cast<ChartCanvas*>(widget());
    if (t == QAccessible::Description && canvas->descriptor() && canvas->descriptor()->make)
      return qs(spokenDescription(canvas->descriptor()->make()));
    if (t == QAccessible::Value) return canvas->property("accessibleValue").toString();
    return QAccessibleWidget::text(t);
  }
};

constexpr const char* kChartProperty = "avrineChartCanvas";

QAccessibleInterface* chartFactory(const QString&, QObject* object) {
  if (object && object->isWidgetType() && object->property(kChartProperty).toBool())
    return new ChartAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

void paintSelection(QPainter& p, const QPalette& palette, const QRectF& plot, double x, double y, const QColor& color,
                    double diameter) {
  QColor rule = level(Level::secondary, palette);
  rule.setAlphaF(rule.alphaF() * 0.6f);
  p.setPen(QPen(rule, 1));
  p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QPointF(x, y), diameter / 2, diameter / 2);
}

}  // namespace

void paintColumns(QPainter& p, const std::vector<std::pair<double, double>>& columns, const QRectF& within,
                  double top, double bottom, const QColor& color) {
  if (columns.empty() || bottom <= top) return;
  // In device pixels (the painter's scale and offset), as far as `within` reaches.
  const QTransform device = p.deviceTransform();
  const double scale = device.m11() > 0 ? device.m11() : 1.0, offset = device.dx();
  auto pixel = [&](double x) { return x * scale + offset; };
  const double lo = std::floor(pixel(within.left())), hi = std::ceil(pixel(within.right()));
  if (hi <= lo) return;
  std::vector<double> cover(static_cast<std::size_t>(hi - lo), 0.0);
  for (auto [from, to] : columns) {
    const double a = std::clamp(pixel(std::min(from, to)), lo, hi) - lo;
    const double b = std::clamp(pixel(std::max(from, to)), lo, hi) - lo;
    for (auto i = static_cast<std::size_t>(a); static_cast<double>(i) < b && i < cover.size(); ++i)
      cover[i] += std::min(b, static_cast<double>(i) + 1) - std::max(a, static_cast<double>(i));
  }
  QImage strip(static_cast<int>(cover.size()), 1, QImage::Format_ARGB32_Premultiplied);
  auto* row = reinterpret_cast<QRgb*>(strip.scanLine(0));
  for (std::size_t i = 0; i < cover.size(); ++i) {
    QColor c = color;
    c.setAlphaF(static_cast<float>(color.alphaF() * std::min(cover[i], 1.0)));
    row[i] = qPremultiply(c.rgba());
  }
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
  if (!curve.empty()) appendCubics(path, curve, 0, curve.size() - 1);
  return path;
}

void paintSeries(QPainter& p, const std::vector<chart::Point>& pts, double baseline, double top, const QColor& color,
                 double topOpacity, double bottomOpacity, double lineWidth) {
  paintSeries(p, chart::monotoneCurve(pts), baseline, top, color, topOpacity, bottomOpacity, lineWidth);
}

void paintSeries(QPainter& p, const std::vector<chart::Cubic>& curve, double baseline, double top, const QColor& color,
                 double topOpacity, double bottomOpacity, double lineWidth) {
  if (curve.empty()) return;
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
    const auto [lo, hi] = std::minmax({c.from.x, c.c1.x, c.c2.x, c.to.x});
    spans.push_back({lo, hi});
    left = std::min(left, lo);
    right = std::max(right, hi);
  }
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
  for (double pixel = std::floor(((left - margin) * scale + offset) / kStrip) * kStrip;
       (pixel - offset) / scale <= right + margin; pixel += kStrip) {
    const double from = (pixel - offset) / scale, to = (pixel + kStrip - offset) / scale;
    std::size_t first = curve.size(), last = 0;
    for (std::size_t i = 0; i < curve.size(); ++i) {
      if (spans[i].second < from - margin || spans[i].first > to + margin) continue;
      first = std::min(first, i);
      last = i;
    }
    if (first > last) continue;
    p.save();
    p.setClipRect(QRectF(from, -1e6, to - from, 2e6), Qt::IntersectClip);
    draw(first, last);
    p.restore();
  }
}

// ChartCanvas

ChartCanvas::ChartCanvas(QWidget* parent) : QWidget(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(chartFactory);
    return true;
  }();
  (void)installed;
  setProperty(kChartProperty, true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChartCanvas::setDomain(HistoryChart::Domain domain) {
  if (domain == domain_) return;
  domain_ = domain;
  marksChanged();
}

void ChartCanvas::setYScale(double lower, double upper, std::vector<AxisMark> marks) {
  if (lower == y0_ && upper == y1_ && marks == yMarks_) return;
  y0_ = lower;
  y1_ = upper;
  yMarks_ = std::move(marks);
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

void ChartCanvas::marksChanged() { kept_.reset(); }

void ChartCanvas::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The marks' colours come from the palette, the plot's frame from the font and the style.
  const auto type = event->type();
  if (type == QEvent::PaletteChange || type == QEvent::FontChange || type == QEvent::StyleChange) {
    plot_.reset();
    kept_.reset();
  }
}

void ChartCanvas::setTracking(bool tracking) {
  tracking_ = tracking;
  setMouseTracking(tracking);
}

double ChartCanvas::labelWidth() const {
  const QFontMetricsF m(textFont(TextStyle::caption2));
  double width = 0;
  for (const auto& mark : yMarks_) width = std::max(width, m.horizontalAdvance(qs(mark.label)));
  return width;
}

QRectF ChartCanvas::plotRect() const {
  if (plot_ && plotSize_ == size()) return *plot_;
  const QFontMetricsF m(textFont(TextStyle::caption2));
  const double labels = std::max(labelWidth(), axisWidth_);
  const double right = labels > 0 ? labels + 6 : 0;
  // Half a line above and below, so that the top and bottom values' labels are not cut.
  const double top = yMarks_.empty() ? 1 : m.height() / 2;
  const double bottom = timeLabels_ ? kTimeLabelHeight : yMarks_.empty() ? 0 : m.height() / 2;
  plot_ = QRectF(0, top, std::max(1.0, width() - right), std::max(1.0, height() - top - bottom - 1));
  plotSize_ = size();
  return *plot_;
}

double ChartCanvas::xFor(Date d) const {
  const QRectF r = plotRect();
  return chart::LinearScale{domain_.lower.seconds, domain_.upper.seconds, r.left(), r.right()}.map(d.seconds);
}

double ChartCanvas::yFor(double v) const {
  const QRectF r = plotRect();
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
      const double left = std::clamp(xFor(mark.date) - w / 2, 0.0, std::max(0.0, plot.right() - w));
      spans.push_back({left, left + w});
    }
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
  p.save();
  p.setClipRect(clip);
  paintOverlay(p);
  p.restore();
}

QRectF ChartCanvas::marksClip() const { return plotRect().adjusted(-4, -4, 4, 4); }

void ChartCanvas::drawMarks(QPainter& p, const QRectF& clip) {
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
  p.drawImage(QPointF(0, 0), kept_->image);
}

void ChartCanvas::keepMarks(double scale, const QRectF& clip) {
  if (kept_ && kept_->size == size() && kept_->scale == scale) return;
  const QSize pixels(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
  Kept kept{QImage(pixels, QImage::Format_ARGB32_Premultiplied), size(), scale};
  kept.image.setDevicePixelRatio(scale);
  kept.image.fill(Qt::transparent);
  QPainter p(&kept.image);
  p.setRenderHint(QPainter::Antialiasing);
  drawMarks(p, clip);
  p.end();
  kept_ = std::move(kept);
}

void ChartCanvas::keepMarksNow() {
  if (keepsMarks_ && isVisible()) keepMarks(devicePixelRatioF(), marksClip());
}

void ChartCanvas::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (!tracking_ || !onHover) return;
  const QRectF plot = plotRect();
  if (plot.width() <= 0) return;
  onHover(HistoryChart::dateAt(event->position().x(), plot.left(), plot.width(), domain_));
}

void ChartCanvas::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (tracking_ && onHover) onHover(std::nullopt);
}

// The two charts

class HistoryChartView::ChargeChart final : public ChartCanvas {
 public:
  explicit ChargeChart(HistoryChartView& view) : ChartCanvas(&view), view_(view) {}

 protected:
  void prepareMarks() override {
    const auto& pts = view_.points_;
    plugged_.clear();
    for (const auto& s : HistoryChart::pluggedStretches(pts, view_.now_)) plugged_.push_back({xFor(s.start), xFor(s.end)});
    std::vector<chart::Point> line;
    line.reserve(pts.size());
    for (const auto& pt : pts) line.push_back({xFor(pt.date), yFor(pt.fraction * 100)});
    curve_ = chart::monotoneCurve(line);
  }
  void paintMarks(QPainter& p) override {
    const QRectF plot = plotRect();
    const QColor color = tint(view_.config_.chargeColor, palette());
    QColor shade = color;
    shade.setAlphaF(0.08f);
    paintColumns(p, plugged_, plot.adjusted(-4, -4, 4, 4), yFor(100), yFor(0), shade);
    paintSeries(p, curve_, yFor(0), plot.top(), color, 0.28, 0.02, 2);
  }
  void paintOverlay(QPainter& p) override {
    const auto& pts = view_.points_;
    if (view_.hovered_)
      if (auto i = HistoryChart::nearest(pts, *view_.hovered_))
        paintSelection(p, palette(), plotRect(), xFor(pts[*i].date), yFor(pts[*i].fraction * 100),
                       tint(view_.config_.chargeColor, palette()), 6);
  }

 private:
  HistoryChartView& view_;
  std::vector<std::pair<double, double>> plugged_;
  std::vector<chart::Cubic> curve_;
};

class HistoryChartView::PowerChart final : public ChartCanvas {
 public:
  explicit PowerChart(HistoryChartView& view) : ChartCanvas(&view), view_(view) {}
  std::vector<HistoryChart::StretchPoint> stretchPoints;

 protected:
  void prepareMarks() override {
    // One curve per stretch, never joined across the gap between two.
    curves_.clear();
    std::vector<chart::Point> run;
    int current = 0;
    auto flush = [&] {
      if (!run.empty()) curves_.push_back(chart::monotoneCurve(run));
      run.clear();
    };
    for (const auto& s : stretchPoints) {
      if (s.stretch != current) {
        flush();
        current = s.stretch;
      }
      run.push_back({xFor(s.point.date), yFor(*s.point.watts)});
    }
    flush();
  }
  void paintMarks(QPainter& p) override {
    const QColor color = tint(view_.config_.powerColor, palette());
    for (const auto& curve : curves_)
      paintSeries(p, curve, yFor(0), plotRect().top(), color, 0.32, 0.04, 1.5);
  }
  void paintOverlay(QPainter& p) override {
    const auto& pts = view_.points_;
    if (view_.hovered_)
      if (auto i = HistoryChart::nearest(pts, *view_.hovered_); i && pts[*i].watts)
        paintSelection(p, palette(), plotRect(), xFor(pts[*i].date), yFor(*pts[*i].watts),
                       tint(view_.config_.powerColor, palette()), 5.5);
  }

 private:
  HistoryChartView& view_;
  std::vector<std::vector<chart::Cubic>> curves_;
};

class HeaderRow final : public QWidget {
 public:
  explicit HeaderRow(QWidget* parent) : QWidget(parent) { setFixedHeight(18); }
  QString word, date;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (date.isEmpty()) return;
    QPainter p(this);
    QFont f = textFont(TextStyle::callout);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    const QFontMetricsF m(f);
    p.setPen(level(Level::secondary, palette()));
    p.drawText(QRectF(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, word);
    p.setPen(level(Level::primary, palette()));
    p.drawText(QRectF(m.horizontalAdvance(word) + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, date);
  }
};

class HistoryChartView::Legend final : public QWidget {
 public:
  struct Row {
    SymbolLabel* label;
    Text* value;
  };

  Legend(QWidget* parent, Tint charge, Tint power) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    rows[0] = add(stack, "line.diagonal", L10n::tr("Charge"), charge, 1);
    rows[1] = add(stack, "waveform.path.ecg", L10n::tr("Power on battery"), power, 1);
    rows[2] = add(stack, "rectangle.fill", L10n::tr("Plugged in"), charge, 0.35);
  }
  Row rows[3];

 private:
  Row add(QVBoxLayout* stack, const char* symbol, const std::string& title, Tint t, double opacity) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* label = new SymbolLabel(symbol, qs(title), TextStyle::callout, row);
    label->setSymbolTint(t);
    label->setSymbolOpacity(opacity);
    label->title()->setLevel(Level::secondary);
    h->addWidget(label);
    h->addStretch(1);
    auto* value = new Text(QString(), TextStyle::callout, row);
    QFont f = value->font();
    f.setWeight(QFont::Medium);
    value->setFont(f);
    h->addWidget(value);
    stack->addWidget(row);
    return {label, value};
  }
};

// HistoryChartView

HistoryChartView::HistoryChartView(Config config, QWidget* parent) : QWidget(parent), config_(config) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(config_.compact ? 10 : 12);
  const auto h = HistoryChart::heights(config_.compact, config_.tall);
  if (!config_.compact) {
    header_ = new HeaderRow(this);
    header_->setAccessibleName(QString());
    stack->addWidget(header_);
  }
  charge_ = new ChargeChart(*this);
  charge_->setKeepsMarks(true);
  charge_->setFixedHeight(h.charge);
  charge_->setObjectName(QStringLiteral("chargeChart"));
  stack->addWidget(charge_);
  power_ = new PowerChart(*this);
  power_->setKeepsMarks(true);
  power_->setFixedHeight(h.power);
  power_->setTimeLabels(true);
  power_->setObjectName(QStringLiteral("powerChart"));
  stack->addWidget(power_);
  if (!config_.compact) {
    legend_ = new Legend(this, config_.chargeColor, config_.powerColor);
    stack->addWidget(legend_);
    for (ChartCanvas* c : {static_cast<ChartCanvas*>(charge_), static_cast<ChartCanvas*>(power_)}) {
      c->setTracking(true);
      c->onHover = [this](std::optional<Date> d) { setHovered(d); };
    }
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  refresh();
}

ChartCanvas* HistoryChartView::chargeChart() const { return charge_; }
ChartCanvas* HistoryChartView::powerChart() const { return power_; }

void HistoryChartView::setPoints(std::vector<HistoryPoint> points, Date now) {
  points_ = std::move(points);
  now_ = now;
  // What both charts draw changed; the pointer alone changes only their selection. The charts shown draw
  // their marks now, a step of their own before the window lays out and paints the new points.
  charge_->marksChanged();
  power_->marksChanged();
  refresh();
  charge_->keepMarksNow();
  power_->keepMarksNow();
}

void HistoryChartView::setWindow(double window, bool fixed) {
  config_.window = window;
  config_.fixed = fixed;
  refresh();
}

void HistoryChartView::setHovered(std::optional<Date> hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  refresh();
}

void HistoryChartView::refresh() {
  const auto domain = HistoryChart::domain(points_, now_, config_.window, config_.fixed);
  const auto stretchPoints = HistoryChart::batteryStretchPoints(points_);
  const double ceiling = HistoryChart::powerCeiling(stretchPoints);

  charge_->setDomain(domain);
  charge_->setYScale(
      0, 100,
      {{0, StatusText::percentText(0)}, {50, StatusText::percentText(50)}, {100, StatusText::percentText(100)}});
  charge_->setAccessibleName(qs(L10n::tr("Battery charge")));
  charge_->setProperty("accessibleValue", qs(HistoryChart::chargeAccessibilityValue(points_)));

  power_->stretchPoints = stretchPoints;
  power_->setDomain(domain);
  auto wattsMark = [](double v) { return ChartCanvas::AxisMark{v, L10n::tr("%lld W", {std::int64_t(std::trunc(v))})}; };
  if (config_.compact)
    power_->setYScale(0, ceiling, {wattsMark(ceiling)});
  else
    power_->setYScale(0, ceiling, {wattsMark(0), wattsMark(ceiling / 2), wattsMark(ceiling)});
  const double axis = std::max(charge_->labelWidth(), power_->labelWidth());
  charge_->setAxisWidth(axis);
  power_->setAxisWidth(axis);
  power_->setAccessibleName(qs(L10n::tr("Power draw on battery")));
  power_->setProperty("accessibleValue", qs(HistoryChart::powerAccessibilityValue(stretchPoints)));
  power_->setVisible(stretchPoints.size() >= 2);

  std::optional<ChartDescriptorSource> source;
  if (!config_.compact) {
    // The builder keeps its own copy: the descriptor describes the data the chart was drawn from.
    source = ChartDescriptorSource{
        [points = points_] { return ChartDescriptorSource::chargeAndPower(points, L10n::tr("Charge and power")); }};
  }
  charge_->setDescriptor(source);
  power_->setDescriptor(source);

  const auto shown = HistoryChart::shownPoint(points_, hovered_);
  if (header_) {
    const auto calendar = cal::Calendar::current();
    header_->word = qs(L10n::tr(hovered_ ? "At" : "Latest"));
    header_->date = shown ? qs(HistoryChart::headerDate(shown->date, config_.window, calendar)) : QString();
    header_->update();
  }
  if (legend_) {
    legend_->rows[0].value->setText(shown ? qs(HistoryChart::chargeLegendValue(*shown)) : QString());
    legend_->rows[1].value->setText(shown ? qs(HistoryChart::powerLegendValue(*shown)) : QString());
    legend_->rows[2].value->setText(shown ? qs(HistoryChart::pluggedLegendValue(*shown)) : QString());
    for (const auto& row : legend_->rows)
      row.label->parentWidget()->setAccessibleName(row.label->title()->text() + ", " + row.value->text());
  }
  charge_->update();
  power_->update();
}

}  // namespace avrine::views
