/*
 * Lays out the thermals section of the window and paints its temperature chart. The constructor
 * builds the widgets once; refresh then feeds them, taking the tiles from the page data and the
 * chart, its time span and the throttling summary from the model's stored load points. Chart and
 * legend share their card with a placeholder text, and refresh shows one or the other. The chart
 * keeps its own copy of the points and reads it when Qt asks for a repaint.
 */
#include "app/ui/window/thermals/thermals_page.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/core/battery_monitor.h"
#include "app/history/main_view_model.h"
#include "app/texts/phrases.h"
#include "app/ui/window/common/range_picker.h"
#include "app/ui/window/thermals/thermals_content.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/views/chart_descriptors.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"

namespace avrine {

using usage_page::secondaryText;
using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;
using views::Tint;

// TemperatureChart

TemperatureChart::TemperatureChart(QWidget* parent) : ChartCanvas(parent) {
  setFixedHeight(usage_page::kChartHeight);
  setTimeLabels(true);
  // Fixed here once: setPoints changes only the time domain, so a height on the chart means the
  // same temperature in each span.
  setYScale(ThermalsContent::kLowest, ThermalsContent::kHighest, ThermalsContent::marks());
}

void TemperatureChart::setPoints(std::vector<LoadPoint> points, views::HistoryChart::Domain domain) {
  points_ = std::move(points);
  setDomain(domain);
  update();
}

void TemperatureChart::paintMarks(QPainter& p) {
  const QPalette& pal = palette();
  // Throttled points first, beneath the lines: 6 wide, from 20 to 110 on the scale.
  QColor band = views::tint(Tint::red, pal);
  band.setAlphaF(0.15);
  for (const auto& point : points_) {
    if (!point.throttling) continue;
    const double x = xFor(point.date);
    // Pixel y grows downwards, so 110 gives the top edge and the difference is a positive height.
    p.fillRect(QRectF(x - 3, yFor(110), 6, yFor(20) - yFor(110)), band);
  }
  const auto draw = [&](auto value, Tint tint) {
    std::vector<views::chart::Point> line;
    // A point without this temperature is skipped, so the curve bridges the gap instead of
    // breaking.
    for (const auto& point : points_)
      if (const std::optional<double> v = value(point)) line.push_back({xFor(point.date), yFor(*v)});
    if (line.empty()) return;
    QPainterPath path(QPointF(line[0].x, line[0].y));
    for (const auto& c : views::chart::monotoneCurve(line))
      path.cubicTo(QPointF(c.c1.x, c.c1.y), QPointF(c.c2.x, c.c2.y), QPointF(c.to.x, c.to.y));
    p.setPen(QPen(views::tint(tint, pal), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // With a brush set, drawPath would also fill the area the open curve encloses.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  };
  draw([](const LoadPoint& pt) { return pt.cpuTemp; }, Tint::orange);
  draw([](const LoadPoint& pt) { return pt.gpuTemp; }, Tint::purple);
}
// ThermalsPage

ThermalsPage::ThermalsPage(UsagePageServices services, QWidget* parent) : Page(parent), services_(services) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new views::SectionScroll(this);
  layout->addWidget(scroll);
  grid_ = new TileGrid;
  scroll->addWidget(grid_);

  chart_ = new TemperatureChart;
  const usage_page::OverTimeBody body =
      usage_page::overTimeBody(services_.model, chart_, L10n::tr("CPU and GPU temperature over time"));
  picker_ = body.picker;
  // The tints repeat those that paintMarks passes to draw; change both together.
  legend_ = usage_page::legend({{L10n::tr("CPU"), Tint::orange}, {L10n::tr("GPU"), Tint::purple}}, body.widget);
  body.column->addWidget(legend_);
  placeholder_ =
      secondaryText(L10n::tr("Temperature history appears after a few minutes."), TextStyle::body, body.widget);
  body.column->addWidget(placeholder_);
  overTime_ = new views::Card(L10n::tr("Over time").c_str(), QString(), body.widget);
  scroll->addWidget(overTime_);

  auto* about = secondaryText(Phrases::heatExplanation(), TextStyle::callout, nullptr);
  scroll->addWidget(new views::Card(qs(L10n::tr("About laptop temperatures")), std::nullopt, about));
  scroll->column()->addStretch(1);
}

void ThermalsPage::refresh(const PageData& data, Date now) {
  if (picker_) picker_->setNow(now);
  // The last argument is also true without a monitor; it is false only when a monitor reports the
  // thermal state as not known.
  grid_->setTiles(ThermalsContent::tiles(data.load, data.reading,
                                         !services_.monitor || services_.monitor->system().thermalStateKnown()));
  std::vector<LoadPoint> load;
  HistorySpan span;
  if (services_.model) {
    load = services_.model->load.value();
    span = {services_.model->range.value(), services_.model->period.value()};
  }
  const auto plotted = ThermalsContent::plotted(load);
  const std::string summary = Phrases::throttlingInRangeText(ThermalsContent::throttledCount(load));
  overTime_->setSubtitle(qs(summary));
  // One point makes no line: 1 leaves the placeholder, 2 brings the chart.
  const bool chart = plotted.size() >= 2;
  chart_->setVisible(chart);
  legend_->setVisible(chart);
  placeholder_->setVisible(!chart);
  // Past this line plotted is not empty, which front() below needs. The hidden chart keeps its
  // earlier points.
  if (!chart) return;
  chart_->setPoints(load, usage_page::domainOf(span.chartDomain(now, plotted.front().date)));
  chart_->setAccessibleDescription(qs(summary));
  // Captures copies, because the function can run after this call's locals are gone.
  chart_->setDescriptor(views::ChartDescriptorSource{[load, summary] {
    const std::string title = L10n::tr("CPU and GPU temperature over time");
    return views::ChartDescriptorSource::temperatures(load, title, summary);
  }});
}

}  // namespace avrine
