// The main window's drawing, offscreen: the history chart's paint at 200 points (again, from its kept
// marks, as the pointer or a window passing over repaints it; and anew, as after new points), and the
// overview page built and painted for the first time from a month of statistics and eight hours of points.
//
// Floors, each in CPU over all threads beside its figure:
// - the chart (BM_BareChartPaint200Anew): bare QPainter calls drawing the same picture into an image of
//   the same size: the window's background, the header's two texts, each chart's grid lines, value and
//   time texts, the charge's plugged-in stretch as one shaded column, the charge curve and the power curve
//   (the 200 points mapped to the plot and joined by the same monotone cubics, the area under each filled
//   with the same gradient and the line stroked, antialiased and clipped as the chart clips them), and the
//   legend's symbols and texts. The texts, their places and the symbols' pixmaps are taken once from the
//   chart laid out as the figure's is: a paint does not lay the chart out either.
// - the chart from its kept marks (BM_BareChartPaint200): the same, but each chart's marks drawn once
//   into an image of its size beforehand and copied at every paint, as the chart keeps them.
// - the overview (BM_BareOverviewFirstPaint): a bare page of the same widgets in the same places, built,
//   shown and painted at 810×720: a plain QLabel for each label (its text, font, colour, alignment,
//   wrapping or pixmap), a plain widget for each container, the two charts drawn as the chart's floor
//   draws them anew (a first paint draws every mark), the ring's track and arc drawn with its texts, and
//   every other widget replaying the painter calls it made itself, recorded once (painter_calls.h).
//
// Each figure is also printed on the wall clock beside its floor's.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QConicalGradient>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

#include "app/ui/window/overview/overview_content.h"
#include "app/ui/window/overview/overview_page.h"
#include "bench/support/floors.h"
#include "bench/support/offscreen_app.h"
#include "bench/support/painter_calls.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/history_chart.h"
#include "shared/views/symbols.h"

namespace avrine {
namespace {

const Date kNow = Date::fromUnix(1773152400.0);

// Eight hours at 200 points: on battery with a varying draw, then plugged in.
std::vector<HistoryPoint> points(int n) {
  std::vector<HistoryPoint> out;
  for (int i = 0; i < n; ++i) {
    const bool battery = i < n * 2 / 3;
    out.push_back({kNow - 28800 + i * (28800.0 / n), battery ? 0.95 - i * 0.003 : 0.55 + (i - n * 2 / 3) * 0.004,
                   battery ? std::optional<double>(5 + (i * 7919 % 13)) : std::nullopt, battery});
  }
  return out;
}

// The chart as the figures lay it out: 760 wide, at the height it asks for.
void layOut(views::HistoryChartView& chart) {
  chart.setPoints(points(200), kNow);
  chart.resize(760, chart.sizeHint().height());
  chart.ensurePolished();
}

void paintHistoryChart(benchmark::State& state, bool anew) {
  bench::offscreenApp("bench_ui");
  views::HistoryChartView chart({});
  layOut(chart);
  QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    if (anew) {
      chart.chargeChart()->marksChanged();
      chart.powerChart()->marksChanged();
    }
    chart.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
void BM_HistoryChartPaint200(benchmark::State& state) { paintHistoryChart(state, false); }
BENCHMARK(BM_HistoryChartPaint200)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
void BM_HistoryChartPaint200Anew(benchmark::State& state) { paintHistoryChart(state, true); }
BENCHMARK(BM_HistoryChartPaint200Anew)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The chart's floor

// One curve's points in the units of the data: x in seconds, y on the plot's scale.
struct Series {
  std::vector<std::pair<double, double>> values;
  QColor color;
  double top = 0, bottom = 0, lineWidth = 1;
};

// One of the two plots with everything its paint draws besides its marks, in the plot widget's units.
struct BarePlot {
  QRect widget;  // where it sits in the chart
  QRectF plot, clip;
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;  // the domain and the scale
  QColor grid, text;
  QFont font;
  std::vector<double> gridX;
  struct Label {
    QRectF rect;
    QString text;
    double tickX = -1;  // a time label's tick, none for a value's
  };
  std::vector<double> gridY;
  std::vector<Label> labels;
  std::vector<Series> series;
  std::vector<std::pair<double, double>> columns;  // seconds
  QColor columnColor;
  QImage kept;

  double x(double s) const { return plot.left() + (s - x0) * plot.width() / (x1 - x0); }
  double y(double v) const { return plot.bottom() + (v - y0) * (plot.top() - plot.bottom()) / (y1 - y0); }

  void paintFrame(QPainter& p) const {
    p.setPen(QPen(grid, 1));
    for (double gx : gridX) p.drawLine(QPointF(gx, plot.top()), QPointF(gx, plot.bottom()));
    for (double gy : gridY) p.drawLine(QPointF(plot.left(), gy), QPointF(plot.right(), gy));
    for (const auto& l : labels)
      if (l.tickX >= 0) p.drawLine(QPointF(l.tickX, plot.bottom()), QPointF(l.tickX, plot.bottom() + 3));
    p.setFont(font);
    p.setPen(text);
    for (const auto& l : labels) p.drawText(l.rect, Qt::AlignLeft | Qt::AlignVCenter, l.text);
  }

  // The marks from the data: each point mapped, the monotone cubics through them (Fritsch-Carlson
  // tangents), the area under them filled and the line stroked.
  void paintMarks(QPainter& p) const {
    p.save();
    p.setClipRect(clip);
    for (auto [from, to] : columns)
      p.fillRect(QRectF(QPointF(std::max(x(from), clip.left()), y(y1)), QPointF(std::min(x(to), clip.right()), y(y0))),
                 columnColor);
    for (const auto& s : series) {
      const std::size_t n = s.values.size();
      std::vector<QPointF> pt(n);
      for (std::size_t i = 0; i < n; ++i) pt[i] = {x(s.values[i].first), y(s.values[i].second)};
      std::vector<double> d(n - 1), m(n);
      for (std::size_t k = 0; k + 1 < n; ++k) {
        const double h = pt[k + 1].x() - pt[k].x();
        d[k] = h > 0 ? (pt[k + 1].y() - pt[k].y()) / h : 0;
      }
      m[0] = d[0];
      m[n - 1] = d[n - 2];
      for (std::size_t k = 1; k + 1 < n; ++k) m[k] = d[k - 1] * d[k] <= 0 ? 0 : (d[k - 1] + d[k]) / 2;
      for (std::size_t k = 0; k + 1 < n; ++k) {
        if (d[k] == 0) {
          m[k] = m[k + 1] = 0;
          continue;
        }
        const double a = m[k] / d[k], b = m[k + 1] / d[k];
        if (a < 0) m[k] = 0;
        if (b < 0) m[k + 1] = 0;
        if (const double q = a * a + b * b; q > 9) {
          m[k] = 3 / std::sqrt(q) * a * d[k];
          m[k + 1] = 3 / std::sqrt(q) * b * d[k];
        }
      }
      QPainterPath line(pt[0]);
      for (std::size_t k = 0; k + 1 < n; ++k) {
        const double h = (pt[k + 1].x() - pt[k].x()) / 3;
        line.cubicTo(pt[k].x() + h, pt[k].y() + m[k] * h, pt[k + 1].x() - h, pt[k + 1].y() - m[k + 1] * h, pt[k + 1].x(),
                     pt[k + 1].y());
      }
      QPainterPath area = line;
      area.lineTo(pt[n - 1].x(), y(0));
      area.lineTo(pt[0].x(), y(0));
      area.closeSubpath();
      QLinearGradient g(0, plot.top(), 0, y(0));
      QColor c0 = s.color, c1 = s.color;
      c0.setAlphaF(static_cast<float>(s.top));
      c1.setAlphaF(static_cast<float>(s.bottom));
      g.setColorAt(0, c0);
      g.setColorAt(1, c1);
      p.fillPath(area, g);
      p.strokePath(line, QPen(s.color, s.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    p.restore();
  }

  void keep() {
    kept = QImage(widget.size(), QImage::Format_ARGB32_Premultiplied);
    kept.fill(Qt::transparent);
    QPainter p(&kept);
    p.setRenderHint(QPainter::Antialiasing);
    paintMarks(p);
  }

  void paint(QPainter& p, bool fromKept) const {
    paintFrame(p);
    if (fromKept)
      p.drawImage(QPointF(0, 0), kept);
    else
      paintMarks(p);
  }
};

// A label as the chart's legend draws it: a text or a symbol's pixmap in its place.
struct BareLabel {
  QRect rect;
  QFont font;
  QColor color;
  QString text;
  QPixmap pixmap;
  Qt::Alignment alignment;
};

// The whole chart's picture, taken once from a chart laid out as the figures' is.
struct BareChart {
  QSize size;
  QColor background;
  QRect header;
  QFont headerFont;
  QColor headerColors[2];
  QString headerTexts[2];
  double dateX = 0;
  BarePlot plots[2];
  std::vector<BareLabel> labels;

  BareChart(const views::HistoryChartView& view, double window) {
    using namespace views;
    const auto& pts = view.points();
    const QPalette& pal = view.palette();
    size = view.size();
    background = pal.color(QPalette::Window);
    // The header row is the chart's first child widget: the word and the time of the last point.
    header = QRect(0, 0, view.width(), 18);
    headerFont = textFont(TextStyle::callout);
    headerFont.setWeight(QFont::Medium);
    headerColors[0] = level(Level::secondary, pal);
    headerColors[1] = level(Level::primary, pal);
    headerTexts[0] = qs(L10n::tr("Latest"));
    headerTexts[1] =
        qs(HistoryChart::headerDate(HistoryChart::shownPoint(pts, std::nullopt)->date, window, cal::Calendar::current()));
    dateX = QFontMetricsF(headerFont).horizontalAdvance(headerTexts[0]) + 4;

    const auto domain = HistoryChart::domain(pts, kNow, window, false);
    const auto stretchPoints = HistoryChart::batteryStretchPoints(pts);
    const double ceiling = HistoryChart::powerCeiling(stretchPoints);
    const auto marks = chart::timeMarks(domain.lower, domain.upper, 4, cal::Calendar::current());
    const ChartCanvas* canvases[2] = {view.chargeChart(), view.powerChart()};
    for (int i = 0; i < 2; ++i) {
      BarePlot& b = plots[i];
      const ChartCanvas& c = *canvases[i];
      b.widget = c.geometry();
      b.plot = c.plotRect();
      b.clip = b.plot.adjusted(-4, -4, 4, 4);
      b.x0 = domain.lower.seconds;
      b.x1 = domain.upper.seconds;
      b.y1 = i == 0 ? 100 : ceiling;
      b.grid = separator(pal);
      b.grid.setAlphaF(b.grid.alphaF() * 0.7f);
      b.text = level(Level::secondary, pal);
      b.font = textFont(TextStyle::caption2);
      for (const auto& m : marks) b.gridX.push_back(std::round(b.x(m.date.seconds)) + 0.5);
      std::vector<std::pair<double, QString>> values;
      if (i == 0)
        for (double v : {0.0, 50.0, 100.0}) values.push_back({v, qs(StatusText::percentText(static_cast<long long>(v)))});
      else
        for (double v : {0.0, ceiling / 2, ceiling})
          values.push_back({v, qs(L10n::tr("%lld W", {std::int64_t(std::trunc(v))}))});
      for (const auto& [v, label] : values) {
        const double gy = std::round(b.y(v)) + 0.5;
        b.gridY.push_back(gy);
        b.labels.push_back({QRectF(b.plot.right() + 6, gy - 8, c.width() - b.plot.right() - 6, 16), label});
      }
    }
    // The time labels under the power chart, spaced as it spaces them.
    BarePlot& power = plots[1];
    const QFontMetricsF m(power.font);
    std::vector<chart::LabelSpan> spans;
    for (const auto& mark : marks) {
      const double w = m.horizontalAdvance(qs(mark.label));
      const double left = std::clamp(power.x(mark.date.seconds) - w / 2, 0.0, std::max(0.0, power.plot.right() - w));
      spans.push_back({left, left + w});
    }
    for (std::size_t i : chart::spacedLabels(spans, 6))
      power.labels.push_back({QRectF(spans[i].left, power.plot.bottom() + 3, spans[i].right - spans[i].left + 1, 13),
                              qs(marks[i].label), std::round(power.x(marks[i].date.seconds)) + 0.5});

    BarePlot& charge = plots[0];
    const QColor green = tint(Tint::green, pal);
    for (const auto& s : HistoryChart::pluggedStretches(pts, kNow)) charge.columns.push_back({s.start.seconds, s.end.seconds});
    charge.columnColor = green;
    charge.columnColor.setAlphaF(0.08f);
    Series line{{}, green, 0.28, 0.02, 2};
    for (const auto& pt : pts) line.values.push_back({pt.date.seconds, pt.fraction * 100});
    charge.series.push_back(line);
    Series watts{{}, tint(Tint::orange, pal), 0.32, 0.04, 1.5};
    for (const auto& s : stretchPoints) watts.values.push_back({s.point.date.seconds, *s.point.watts});
    power.series.push_back(watts);

    for (const QLabel* l : view.findChildren<QLabel*>()) {
      if (!l->isVisibleTo(&view)) continue;
      labels.push_back({QRect(l->mapTo(&view, QPoint(0, 0)), l->size()), l->font(),
                        l->palette().color(l->foregroundRole()), l->text(), l->pixmap(), l->alignment()});
    }
  }

  void keep() {
    for (auto& b : plots) b.keep();
  }

  void paintHeader(QPainter& p) const {
    p.setFont(headerFont);
    p.setPen(headerColors[0]);
    p.drawText(QRectF(0, 0, header.width(), header.height()), Qt::AlignLeft | Qt::AlignVCenter, headerTexts[0]);
    p.setPen(headerColors[1]);
    p.drawText(QRectF(dateX, 0, header.width(), header.height()), Qt::AlignLeft | Qt::AlignVCenter, headerTexts[1]);
  }

  void paint(QImage& image, bool fromKept) const {
    image.fill(background);
    QPainter p(&image);
    paintHeader(p);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& b : plots) {
      p.save();
      p.translate(b.widget.topLeft());
      b.paint(p, fromKept);
      p.restore();
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& l : labels) {
      if (!l.pixmap.isNull()) {
        p.drawPixmap(QStyle::alignedRect(Qt::LeftToRight, l.alignment, l.pixmap.deviceIndependentSize().toSize(), l.rect),
                     l.pixmap);
        continue;
      }
      p.setFont(l.font);
      p.setPen(l.color);
      p.drawText(l.rect, static_cast<int>(l.alignment), l.text);
    }
  }
};

void paintBareChart(benchmark::State& state, bool anew) {
  bench::offscreenApp("bench_ui");
  views::HistoryChartView chart({});
  layOut(chart);
  // Laid out, every row of its legend too, as the figure's chart is by its first render.
  QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
  chart.render(&image);
  BareChart bare(chart, 28800);
  if (!anew) bare.keep();
  for (auto _ : state) {
    bare.paint(image, !anew);
    benchmark::DoNotOptimize(image.bits());
  }
}
void BM_BareChartPaint200(benchmark::State& state) { paintBareChart(state, false); }
BENCHMARK(BM_BareChartPaint200)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
void BM_BareChartPaint200Anew(benchmark::State& state) { paintBareChart(state, true); }
BENCHMARK(BM_BareChartPaint200Anew)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The overview

PageData overviewData() {
  PageData data;
  data.estimate.state = PowerState::discharging;
  data.estimate.fraction = 0.62;
  data.estimate.watts = 7.4;
  data.estimate.until = kNow + 14000;
  data.estimate.rangeStart = kNow + 12000;
  data.estimate.rangeEnd = kNow + 16000;
  Reading r;
  r.mah = 2900;
  r.maxMah = 4720;
  r.designMah = 5103;
  r.mv = 11800;
  r.ma = -620;
  r.temperature = 31;
  r.cycleCount = 212;
  data.reading = r;
  data.load = SystemLoad{0.23, 1.8, 0, false, 52.0, 45.0, 2400.0, 5800.0, 40.0};
  data.model.todayPoints = points(200);
  data.model.stats.onBatteryToday = 5 * 3600;
  data.model.stats.usedToday = 0.46;
  data.model.stats.fullChargeLife = 36000;
  data.model.stats.averageDraw = 6.2;
  data.model.stats.chargesThisWeek = 4;
  return data;
}

void BM_OverviewFirstPaint(benchmark::State& state) {
  bench::offscreenApp("bench_ui");
  const PageData data = overviewData();
  for (auto _ : state) {
    OverviewPage page;
    page.resize(810, 720);
    page.refresh(data, kNow);
    page.ensurePolished();
    page.show();
    QApplication::processEvents();
    QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
    page.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_OverviewFirstPaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The overview's floor: its widgets as the page shows them, taken once.
struct BareWidget {
  enum Kind { container, label, chartPlot, chartHeader, ring, picture } kind = container;
  int parent = -1;
  QRect geometry;
  // A label's.
  QString text;
  QFont font;
  QColor color;
  Qt::Alignment alignment;
  bool wordWrap = false;
  QPixmap pixmap;
  // A plot's, a header's, the ring's: what it draws.
  const BarePlot* plot = nullptr;
  const BareChart* chart = nullptr;
  Estimate estimate;
  std::unique_ptr<bench::PainterCalls> recorded;
};

// The ring's paint without its product: the track, the arc with its gradient, the percent and the symbol.
struct BareRing {
  QColor track, arc, text;
  QString percent;
  QPixmap symbol;
  double span = 0;
};

class BarePaint final : public QWidget {
 public:
  BarePaint(const BareWidget& w, const BareRing& ring, QWidget* parent) : QWidget(parent), w_(w), ring_(ring) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    switch (w_.kind) {
      case BareWidget::chartPlot:
        p.setRenderHint(QPainter::Antialiasing);
        w_.plot->paint(p, false);
        break;
      case BareWidget::chartHeader:
        w_.chart->paintHeader(p);
        break;
      case BareWidget::ring: {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(6, 6, -6, -6);
        p.setPen(QPen(ring_.track, 12, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(r);
        QConicalGradient g(r.center(), 90);
        g.setColorAt(0, ring_.arc);
        g.setColorAt(1, ring_.arc.lighter(130));
        p.setPen(QPen(QBrush(g), 12, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, 90 * 16, static_cast<int>(ring_.span));
        QFont big = views::textFont(30, QFont::Bold);
        p.setFont(big);
        p.setPen(ring_.text);
        const double h = QFontMetricsF(big).height(), top = (height() - h - 16) / 2;
        p.drawText(QRectF(0, top, width(), h), Qt::AlignCenter, ring_.percent);
        p.drawPixmap(QPointF((width() - 16) / 2.0, top + h), ring_.symbol);
        break;
      }
      default:
        w_.recorded->replay(p);
    }
  }

 private:
  const BareWidget& w_;
  const BareRing& ring_;
};

struct BareOverview {
  std::vector<BareWidget> widgets;
  std::unique_ptr<BareChart> chart;
  BareRing ring;
  QColor background;

  BareOverview() {
    OverviewPage page;
    page.resize(810, 720);
    page.refresh(overviewData(), kNow);
    page.ensurePolished();
    page.show();
    QApplication::processEvents();
    background = page.palette().color(QPalette::Window);
    chart = std::make_unique<BareChart>(*page.chart(), OverviewContent::kTodayWindow);
    const QPalette& pal = page.palette();
    const Estimate e = overviewData().estimate;
    ring.track = views::level(views::Level::quaternary, pal);
    ring.arc = views::tint(OverviewContent::ringColor(e.fraction, OverviewContent::ringCharging(e.state)), pal);
    ring.text = views::level(views::Level::primary, pal);
    ring.percent = views::qs(StatusText::percentText(e.percent()));
    ring.symbol = views::symbols::pixmap(StatusText::batterySymbol(e, kNow), 16,
                                         views::level(views::Level::secondary, pal), page.devicePixelRatioF());
    ring.span = -std::max(std::clamp(e.fraction, 0.0, 1.0), 0.01) * 360 * 16;
    std::map<const QWidget*, int> index;
    add(page, *page.chart(), &page, -1, index);
  }

  // The widget and every one it shows, in order, each under its parent.
  void add(const QWidget& page, const views::HistoryChartView& chartView, const QWidget* w, int parent,
           std::map<const QWidget*, int>& index) {
    BareWidget b;
    b.parent = parent;
    b.geometry = w->geometry();
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
      b.kind = BareWidget::label;
      b.text = l->text();
      b.font = l->font();
      b.color = l->palette().color(l->foregroundRole());
      b.alignment = l->alignment();
      b.wordWrap = l->wordWrap();
      b.pixmap = l->pixmap();
    } else if (w == chartView.chargeChart() || w == chartView.powerChart()) {
      b.kind = BareWidget::chartPlot;
      b.plot = &chart->plots[w == chartView.chargeChart() ? 0 : 1];
    } else if (w->parentWidget() == &chartView && w->geometry().height() == 18) {
      b.kind = BareWidget::chartHeader;
      b.chart = chart.get();
    } else if (dynamic_cast<const ChargeRing*>(w)) {
      b.kind = BareWidget::ring;
    } else if (w != &page) {
      b.kind = BareWidget::picture;
      // Its own paint alone, without its children or a background it does not paint itself.
      b.recorded = std::make_unique<bench::PainterCalls>(w->size());
      const_cast<QWidget*>(w)->render(b.recorded.get(), QPoint(), QRegion(), QWidget::RenderFlags());
    }
    index[w] = static_cast<int>(widgets.size());
    const int self = index[w];
    widgets.push_back(std::move(b));
    for (const QObject* o : w->children()) {
      const auto* child = qobject_cast<const QWidget*>(o);
      if (child && child->isVisibleTo(&page) && !child->isWindow()) add(page, chartView, child, self, index);
    }
  }

  // Built, shown and painted as the page is.
  void firstPaint() const {
    std::vector<QWidget*> built(widgets.size());
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      const BareWidget& b = widgets[i];
      QWidget* parent = b.parent < 0 ? nullptr : built[static_cast<std::size_t>(b.parent)];
      QWidget* w = nullptr;
      if (b.kind == BareWidget::label) {
        auto* l = new QLabel(parent);
        if (b.pixmap.isNull())
          l->setText(b.text);
        else
          l->setPixmap(b.pixmap);
        l->setFont(b.font);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, b.color);
        l->setPalette(pal);
        l->setAlignment(b.alignment);
        l->setWordWrap(b.wordWrap);
        w = l;
      } else if (b.kind == BareWidget::container) {
        w = new QWidget(parent);
      } else {
        w = new BarePaint(b, ring, parent);
      }
      w->setGeometry(b.geometry);
      built[i] = w;
    }
    std::unique_ptr<QWidget> page(built[0]);
    page->resize(810, 720);
    page->show();
    QApplication::processEvents();
    QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
    page->render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
};

void BM_BareOverviewFirstPaint(benchmark::State& state) {
  bench::offscreenApp("bench_ui");
  const BareOverview bare;
  for (auto _ : state) bare.firstPaint();
  state.counters["widgets"] = static_cast<double>(bare.widgets.size());
}
BENCHMARK(BM_BareOverviewFirstPaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  using avrine::bench::Measure;
  std::vector<avrine::bench::Pair> pairs;
  for (const auto& [figure, floor] : {std::pair{"BM_HistoryChartPaint200", "BM_BareChartPaint200"},
                                      {"BM_HistoryChartPaint200Anew", "BM_BareChartPaint200Anew"},
                                      {"BM_OverviewFirstPaint", "BM_BareOverviewFirstPaint"}})
    for (Measure m : {Measure::cpu, Measure::wall})
      pairs.push_back({std::string(figure) + "/process_time", std::string(floor) + "/process_time", m});
  return avrine::bench::runWithFloors(argc, argv, pairs);
}
