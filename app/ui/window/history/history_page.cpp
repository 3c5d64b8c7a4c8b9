/*
 * Turns the model's history lists into the page's tiles, charts and cards. The functions in
 * HistoryContent, LoadChart and WeekdayDrawChart compute plain values without touching a widget,
 * and the views and HistoryPage put them on screen. The widgets are built once, and each refresh
 * hands them new values and swaps charts for their empty texts. Tiles cut the sessions to the
 * selected span, while the charts keep to the span their lists were loaded for. The weekday
 * figures are requested from showEvent, or from refresh when the page was shown before it had a
 * model.
 */
#include "app/ui/window/history/history_page.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/history/main_view_model.h"
#include "app/texts/phrases.h"
#include "app/ui/window/common/range_picker.h"
#include "app/ui/window/common/temperature_axis.h"
#include "app/ui/window/common/usage_page.h"
#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"
#include "shared/texts/status_text.h"
#include "shared/views/chart_core.h"

namespace avrine {

using views::Level;
using views::qs;
using views::StatTileData;
using views::Text;
using views::TextStyle;
using views::Tint;

namespace {
const std::string kDash = "—";
}

namespace HistoryContent {

std::vector<BatterySession> spanSessions(const std::vector<BatterySession>& sessions, const HistorySpan& span,
                                         Date now) {
  std::vector<BatterySession> out;
  const Date start = span.start(now), end = span.end(now);
  // Cut at the start first, then at the end. A session is kept only when both cuts leave something
  // of it.
  for (const auto& s : sessions)
    if (auto from = s.clippedFrom(start))
      if (auto cut = from->clippedTo(end)) out.push_back(*cut);
  return out;
}

// One pass over the sessions: charging ones are only counted, any other kind adds to the time, the
// charge used and the draw. The average is weighted by time: one hour at 10 W and three hours at 6
// W give 100800 watt-seconds over 14400 seconds, so 7.0 W rather than the plain mean of 8.
std::vector<StatTileData> tiles(const std::vector<BatterySession>& spanSessions,
                                const std::vector<HistoryPoint>& points, std::optional<double> samplePeak) {
  double seconds = 0, used = 0, wattSeconds = 0, wattDuration = 0;
  std::int64_t stretches = 0, charges = 0;
  for (const auto& s : spanSessions) {
    if (s.kind == BatterySession::Kind::charging) {
      ++charges;
      continue;
    }
    ++stretches;
    const double d = s.end - s.start;
    seconds += d;
    // Fractions of a full battery: a stretch from 0.80 to 0.55 adds 0.25, shown as 25 percent.
    // Several stretches can add up to more than 100 percent.
    used += std::fabs(s.endFraction - s.startFraction);
    // A stretch without an average still counts as time on battery, but stays out of both sums
    // here; its duration alone would pull the average down.
    if (s.averageWatts) {
      wattSeconds += *s.averageWatts * d;
      wattDuration += d;
    }
  }
  // The samples' own peak where the store gave one; else the highest of the buckets.
  std::optional<double> peak = samplePeak;
  // The first bucket with a value seeds the peak. If no bucket has one, the peak stays unset and
  // the draw tile gets no detail line.
  if (!peak)
    for (const auto& p : points)
      if (p.watts) peak = std::max(peak.value_or(*p.watts), *p.watts);

  // A minute or less shows the dash instead of a duration.
  StatTileData onBattery{L10n::tr("On battery"), seconds > 60 ? StatusText::durationText(seconds) : kDash,
                         stretches == 1 ? L10n::tr("1 stretch") : L10n::tr("%lld stretches", {stretches}), "clock.fill",
                         Tint::green};
  StatTileData batteryUsed{L10n::tr("Battery used"), StatusText::percentText(cal::roundToInteger(used * 100)),
                           L10n::tr("Across all stretches"), "battery.25percent", Tint::orange};
  // The dash also guards the division: without one stretch that has an average, the duration is
  // zero.
  StatTileData draw{L10n::tr("Average draw"),
                    wattDuration > 0 ? L10n::tr("%@ W", {cal::formatFixed(wattSeconds / wattDuration, 1)}) : kDash,
                    std::nullopt, "bolt.fill", Tint::orange};
  if (peak) draw.detail = L10n::tr("Peak %lld W", {static_cast<std::int64_t>(cal::roundToInteger(*peak))});
  StatTileData chargeCount{L10n::tr("Charges"), std::to_string(charges), L10n::tr("Times plugged in to charge"),
                           "powerplug.fill", Tint::yellow};
  // The order is fixed, since refresh gives each entry to the tile widget at the same index.
  return {onBattery, batteryUsed, draw, chargeCount};
}

double chartWindow(const HistorySpan& span, Date now) { return std::max(span.end(now) - span.start(now), 1.0); }

// Two points are the least that make a line. Points are counted whether or not they carry values.
bool showsChart(const std::vector<HistoryPoint>& points) { return points.size() >= 2; }

SpanLoad chartedSpan(const ModelLists& model, Date now) { return model.loaded.value_or(SpanLoad{model.span, now}); }

// The window and the fixed flag are taken from the charted span and its own load time, not from
// the selection, so they fit the points still on screen while a new range loads.
Sections sections(const ModelLists& model, Date now) {
  const SpanLoad charted = chartedSpan(model, now);
  return {showsChart(model.points), chartWindow(charted.span, charted.now), charted.span.period.has_value(),
          !LoadChart::empty(model.load), model.weekdayDraw.has_value()};
}

}  // namespace HistoryContent

namespace LoadChart {

// Values are counted, not points: ten points with one CPU value and two temperatures among them
// still show the charts, while ten with one of each do not.
bool empty(const std::vector<LoadPoint>& points) {
  const auto cpu = std::count_if(points.begin(), points.end(), [](const LoadPoint& p) { return p.cpu.has_value(); });
  const auto temp =
      std::count_if(points.begin(), points.end(), [](const LoadPoint& p) { return p.temperature.has_value(); });
  return cpu <= 1 && temp <= 1;
}

// Readings from 24.6 to 31.2 give 22.6 and 33.2 with the margin, then 22 and 34 after rounding
// outwards. The margin also keeps the scale from collapsing when all readings are equal.
std::pair<double, double> temperatureScale(const std::vector<LoadPoint>& points) {
  std::optional<double> lo, hi;
  for (const auto& p : points)
    if (p.temperature) {
      lo = std::min(lo.value_or(*p.temperature), *p.temperature);
      hi = std::max(hi.value_or(*p.temperature), *p.temperature);
    }
  if (!lo) return {18, 42};
  return {std::floor(*lo - 2), std::ceil(*hi + 2)};
}

std::vector<views::ChartCanvas::AxisMark> cpuMarks() {
  // 0 is labelled too: the load's area starts from it, and a scale that names only its top half reads
  // as one that starts elsewhere.
  std::vector<views::ChartCanvas::AxisMark> out;
  for (std::int64_t v : {0, 50, 100}) out.push_back({static_cast<double>(v), L10n::tr("%lld% CPU", {v})});
  return out;
}

std::vector<views::ChartCanvas::AxisMark> temperatureMarks(double lower, double upper) {
  return TemperatureAxis::marks(lower, upper, 3);
}

}  // namespace LoadChart

namespace WeekdayDrawChart {

// The short names are also the key by which the plot finds a bar's column, so they must be made
// the same way here and in bars.
std::vector<std::string> columns(const WeekdayDraw& draw) {
  const cal::Calendar names(L10n::locale());
  std::vector<std::string> out;
  for (const auto& d : draw.days) out.push_back(names.weekdayName(d.weekday, true));
  return out;
}

// A day without a figure gets no bar, so this list can be shorter than the columns and its indexes
// do not match theirs.
std::vector<Bar> bars(const WeekdayDraw& draw) {
  const cal::Calendar names(L10n::locale());
  std::vector<Bar> out;
  for (const auto& d : draw.days)
    if (d.watts) out.push_back({d.weekday, *d.watts, names.weekdayName(d.weekday, true), names.weekdayName(d.weekday)});
  return out;
}

// A largest bar of 12 gives 13.8 and so 14; one of 0.5 gives 0.575 and so 1. No bars at all give
// 1.15 and so 2.
double top(const std::vector<Bar>& bars) {
  // Without bars the largest counts as 1; with bars it is theirs, however small.
  double largest = bars.empty() ? 1 : 0;
  for (const auto& b : bars) largest = std::max(largest, b.watts);
  return std::max(1.0, std::ceil(1.15 * largest));
}

// Values outside the scale are dropped, as the plot would draw them beyond its edges. The number
// of decimals is settled over the values that remain, so all labels share it.
std::vector<views::ChartCanvas::AxisMark> marks(double top) {
  std::vector<double> values;
  for (double v : views::chart::niceValues(0, top, 3))
    if (v >= 0 && v <= top) values.push_back(v);
  const int digits = views::chart::fractionDigits(values);
  std::vector<views::ChartCanvas::AxisMark> out;
  for (double v : values)
    out.push_back({v, L10n::withUnit(cal::formatFixed(v, digits, L10n::currentLocale(L10n::Category::numeric)), "W")});
  return out;
}

}  // namespace WeekdayDrawChart

// Both load charts over one x scale; only the lower one labels the time.
class LoadChartView final : public QWidget {
 public:
  explicit LoadChartView(QWidget* parent = nullptr)
      : QWidget(parent), cpu_(new views::LineChart(this)), temperature_(new views::LineChart(this)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    cpu_->setKeepsMarks(true);
    temperature_->setKeepsMarks(true);
    cpu_->setFixedHeight(110);
    cpu_->setAccessibleName(qs(L10n::tr("CPU load")));
    temperature_->setFixedHeight(90);
    temperature_->setTimeLabels(true);
    temperature_->setAccessibleName(qs(L10n::tr("Battery temperature")));
    stack->addWidget(cpu_);
    stack->addWidget(temperature_);
    // Under a card that names both, the red line reads as the CPU's temperature unless it says whose.
    stack->addWidget(
        usage_page::legend({{L10n::tr("CPU load"), Tint::teal}, {L10n::tr("Battery temperature"), Tint::red}}, this));
  }

  // Takes the points of one load and the time axis they belong to, and sets domain, scales,
  // descriptors and curves of both charts together.
  void setPoints(std::vector<LoadPoint> points, DateInterval axis) {
    // A page evaluation that changed neither keeps the drawn curves.
    if (drawn_ && drawn_->first == points && drawn_->second == axis) return;
    // Stored as a copy for the next call's comparison, because the points are still read below.
    drawn_.emplace(points, axis);
    const views::HistoryChart::Domain domain{axis.start, axis.end};
    const auto [lower, upper] = LoadChart::temperatureScale(points);
    cpu_->setDomain(domain);
    cpu_->setYScale(0, 100, LoadChart::cpuMarks());
    temperature_->setDomain(domain);
    temperature_->setYScale(lower, upper, LoadChart::temperatureMarks(lower, upper));
    // New marks can change the width of the labels, so the shared width is worked out again once
    // both scales are set.
    applyAxisWidth();
    // The lambda holds its own copy of the points, so it can be called after this method has
    // returned.
    const views::ChartDescriptorSource source{
        [points] { return views::ChartDescriptorSource::cpuLoad(points, L10n::tr("CPU load and temperature")); }};
    cpu_->setDescriptor(source);
    temperature_->setDescriptor(source);
    // The CPU load as a teal area under its line, the battery temperature as a red line.
    views::LineSeries cpu{{}, Tint::teal, 1.5, 0.3, 0.02};
    views::LineSeries temperature{{}, Tint::red};
    for (const auto& p : points) {
      // The load is a fraction and the scale runs to 100, so 0.42 is drawn at 42. A point that
      // lacks one of the two values is left out of that series only.
      if (p.cpu) cpu.values.emplace_back(p.date, *p.cpu * 100);
      if (p.temperature) temperature.values.emplace_back(p.date, *p.temperature);
    }
    cpu_->setSeries({std::move(cpu)});
    temperature_->setSeries({std::move(temperature)});
  }

  views::ChartCanvas* cpu() const { return cpu_; }
  views::ChartCanvas* temperature() const { return temperature_; }
  // What the labels themselves need. The least width is left out, since counting it would feed a
  // width that refresh handed in earlier back into its next comparison.
  double axisLabelWidth() const { return std::max(cpu_->labelWidth(), temperature_->labelWidth()); }
  void setLeastAxisWidth(double width) {
    leastAxisWidth_ = width;
    applyAxisWidth();
  }

 private:
  // Both charts get the same width, otherwise their plots would end at different places and one
  // time would not line up in both.
  void applyAxisWidth() {
    const double labels = std::max(axisLabelWidth(), leastAxisWidth_);
    cpu_->setAxisWidth(labels);
    temperature_->setAxisWidth(labels);
  }

  double leastAxisWidth_ = 0;
  // What the charts show now; empty until the first setPoints, so that call always draws.
  std::optional<std::pair<std::vector<LoadPoint>, DateInterval>> drawn_;
  views::LineChart* cpu_;
  views::LineChart* temperature_;
};

// Orange bars per weekday, values on a trailing axis, weekday names below.
class WeekdayDrawChartView final : public QWidget {
 public:
  explicit WeekdayDrawChartView(QWidget* parent = nullptr) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    comparison_ = new Text(QString(), TextStyle::callout, this);
    stack->addWidget(comparison_);
    plot_ = new Plot(this);
    plot_->setFixedHeight(140);
    plot_->setAccessibleName(qs(L10n::tr("Average draw by weekday")));
    stack->addWidget(plot_);
  }

  // The steps build on each other: the top is taken from the new bars, and the marks from the new
  // top.
  void setDraw(const WeekdayDraw& draw) {
    const auto line = Phrases::weekComparison(draw.thisWeek, draw.lastWeek);
    comparison_->setVisible(line.has_value());
    comparison_->setText(qs(line.value_or(std::string())));
    plot_->columns = WeekdayDrawChart::columns(draw);
    plot_->bars = WeekdayDrawChart::bars(draw);
    plot_->top = WeekdayDrawChart::top(plot_->bars);
    plot_->marks = WeekdayDrawChart::marks(plot_->top);
    // The bars are painted rather than made of widgets, so this text is what a screen reader gets
    // of their values, with the full weekday names.
    QStringList spoken;
    for (const auto& b : plot_->bars) spoken << qs(b.spoken + ", " + StatusText::wattsText(b.watts));
    plot_->setAccessibleDescription(spoken.join(QStringLiteral("; ")));
    plot_->update();
  }

 private:
  struct Plot final : QWidget {
    using QWidget::QWidget;
    std::vector<std::string> columns;
    std::vector<WeekdayDrawChart::Bar> bars;
    // Above zero before the first setDraw too, so that the scale has a range; the same value that
    // no bars give.
    double top = 2;
    std::vector<views::ChartCanvas::AxisMark> marks;

    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      const QPalette& pal = palette();
      const QFont font = views::textFont(TextStyle::caption2);
      const QFontMetricsF m(font);
      p.setFont(font);
      double labelWidth = 0;
      for (const auto& mark : marks) labelWidth = std::max(labelWidth, m.horizontalAdvance(qs(mark.label)));
      // Room is left for half a line of text above, for the weekday names below and for the widest
      // mark label at the right. At 400 by 140 with labels 30 wide and text 14 high, the plot is
      // 364 wide and runs from 7 to 122, and the names fill 126 to 140.
      const QRectF plot(0, m.height() / 2, width() - labelWidth - 6, height() - m.height() / 2 - m.height() - 4);
      // Widget coordinates grow downwards, so zero maps to the plot's bottom edge and the top
      // value to its upper edge.
      auto yFor = [&](double v) { return views::chart::LinearScale{0, top, plot.bottom(), plot.top()}.map(v); };
      QColor grid = views::separator(pal);
      grid.setAlphaF(grid.alphaF() * 0.7f);
      for (const auto& mark : marks) {
        // The half puts a line one unit wide on the middle of a pixel row; on a whole number
        // antialiasing would spread it over two.
        const double y = std::round(yFor(mark.value)) + 0.5;
        p.setPen(QPen(grid, 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(views::level(Level::secondary, pal));
        p.drawText(QRectF(plot.right() + 6, y - 8, labelWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, qs(mark.label));
      }
      // Without columns the slot width below would be a division by zero.
      if (columns.empty()) return;
      const double slot = plot.width() / static_cast<double>(columns.size());
      const QColor orange = views::tint(Tint::orange, pal);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const double x = plot.left() + slot * static_cast<double>(i);
        p.setPen(views::level(Level::secondary, pal));
        p.drawText(QRectF(x, plot.bottom() + 4, slot, m.height()), Qt::AlignHCenter | Qt::AlignTop, qs(columns[i]));
        // Matched by name and not by index, because days without a figure have a column but no
        // bar.
        for (const auto& b : bars)
          if (b.label == columns[i]) {
            // The bar takes the middle 60 percent of its slot: a slot 52 wide leaves 10.4 on
            // either side of a bar of 31.2.
            const QRectF bar(x + slot * 0.2, yFor(b.watts), slot * 0.6, plot.bottom() - yFor(b.watts));
            p.setPen(Qt::NoPen);
            p.setBrush(orange);
            p.drawRoundedRect(bar, 3, 3);
          }
      }
    }
  };

  Text* comparison_;
  Plot* plot_;
};

HistoryPage::HistoryPage(QWidget* parent) : Page(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new views::SectionScroll(this);
  layout->addWidget(scroll);

  // Holds the picker's place at the head of the page. It stays empty until bindPicker, since there
  // is no model yet.
  pickerSlot_ = new QWidget;
  auto* slot = new QVBoxLayout(pickerSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  scroll->addWidget(pickerSlot_);

  auto* grid = new views::AdaptiveGrid(190, 12);
  grid->setEvenRows(true);
  // One widget for each entry that HistoryContent::tiles returns. They start out blank and are
  // filled by refresh.
  for (int i = 0; i < 4; ++i) {
    auto* tile = new views::StatTile({});
    tiles_.push_back(tile);
    grid->addWidget(tile);
  }
  scroll->addWidget(grid);

  auto* chartContent = new QWidget;
  auto* chartStack = new QVBoxLayout(chartContent);
  chartStack->setContentsMargins(0, 0, 0, 0);
  chartEmpty_ = new Text(qs(L10n::tr("No history in this range yet.")), TextStyle::body, chartContent);
  chartEmpty_->setLevel(Level::secondary);
  // A day in seconds, just to start with; each refresh sets the window of the charted span.
  chart_ = new views::HistoryChartView({.window = 86400, .tall = true}, chartContent);
  chartStack->addWidget(chartEmpty_);
  chartStack->addWidget(chart_);
  scroll->addWidget(new views::Card(qs(L10n::tr("Charge and power")),
                                    qs(L10n::tr("Hover to read exact values. Shaded: plugged in.")), chartContent));

  auto* loadContent = new QWidget;
  auto* loadStack = new QVBoxLayout(loadContent);
  loadStack->setContentsMargins(0, 0, 0, 0);
  loadEmpty_ = new Text(qs(L10n::tr("No load data in this range yet.")), TextStyle::body, loadContent);
  loadEmpty_->setLevel(Level::secondary);
  load_ = new LoadChartView(loadContent);
  loadStack->addWidget(loadEmpty_);
  loadStack->addWidget(load_);
  scroll->addWidget(new views::Card(qs(L10n::tr("CPU load and temperature")),
                                    qs(L10n::tr("What the laptop was doing while the battery drained")), loadContent));

  weekday_ = new WeekdayDrawChartView;
  weekdayCard_ = new views::Card(qs(L10n::tr("Average draw by weekday")),
                                 qs(L10n::tr("Watts on battery over the last 30 days")), weekday_);
  scroll->addWidget(weekdayCard_);
}

QWidget* HistoryPage::loadChart() const { return load_; }

// Keeps a plain pointer and does not own the model, which must outlive its use here. refresh calls
// this only while there is no picker, so the first model stays bound.
void HistoryPage::bindPicker(MainViewModel& model) {
  model_ = &model;
  picker_ = new RangePickerView(model.range, model.period, false, pickerSlot_);
  pickerSlot_->layout()->addWidget(picker_);
}

void HistoryPage::refresh(const PageData& data, Date now) {
  // Kept for showEvent, which is given no time of its own.
  now_ = now;
  if (data.viewModel && !picker_) bindPicker(*data.viewModel);
  if (picker_) picker_->setNow(now);
  const ModelLists& m = data.model;
  const HistorySpan& span = m.span;

  const auto tiles = HistoryContent::tiles(HistoryContent::spanSessions(m.sessions, span, now), m.points, m.peak);
  for (std::size_t i = 0; i < tiles.size() && i < tiles_.size(); ++i) tiles_[i]->setData(tiles[i]);

  const auto shown = HistoryContent::sections(m, now);
  const SpanLoad charted = HistoryContent::chartedSpan(m, now);
  chartEmpty_->setVisible(!shown.chart);
  chart_->setVisible(shown.chart);
  chart_->setWindow(shown.window, shown.fixed);
  // The end is computed with the time of the load, so the curve does not shift against its axis
  // between loads.
  chart_->setPoints(m.points, charted.span.end(charted.now));
  // A span that reaches to now, a custom period reaching today as well, ends in the battery as it reads
  // now, as the panel's chart does: its last point is an average over the range's last bucket, which
  // moves with the range. A period in the past ends in its last point.
  chart_->setLive(charted.span.includesNow(now) ? views::HistoryChart::livePoint(data.estimate, data.reading, now)
                                                 : std::nullopt);

  loadEmpty_->setVisible(!shown.load);
  load_->setVisible(shown.load);
  load_->setPoints(m.load, charted.span.chartDomain(
                               charted.now, m.load.empty() ? std::nullopt : std::optional(m.load.front().date)));
  // The charge card's charts and the load card's keep one width for their labels, so that a time stands
  // at the same place in both cards.
  const double axis = std::max(chart_->axisLabelWidth(), load_->axisLabelWidth());
  // Each card gets the larger of the two widths: needs of 38 and 52 make both 52.
  chart_->setLeastAxisWidth(axis);
  load_->setLeastAxisWidth(axis);

  weekdayCard_->setVisible(shown.weekday);
  // Without figures the hidden card keeps its last bars.
  if (m.weekdayDraw) weekday_->setDraw(*m.weekdayDraw);

  // Makes up for a showEvent that came before the model. The flag is cleared before the call, so a
  // refresh that the load sets off does not ask again.
  if (isVisible() && loadWeekdayOnShow_ && model_) {
    loadWeekdayOnShow_ = false;
    model_->loadWeekdayDraw(now);
  }
}

void HistoryPage::showEvent(QShowEvent* event) {
  Page::showEvent(event);
  // The weekday figures are loaded each time the page comes on screen.
  if (model_) {
    loadWeekdayOnShow_ = false;
    model_->loadWeekdayDraw(now_);
  } else {
    loadWeekdayOnShow_ = true;
  }
}

}  // namespace avrine
