/*
 * Computes the geometry and texts of the battery history as free functions, and draws them in a
 * widget with a charge chart above a power chart. The setters of the widget store a changed value
 * and call refresh, which recomputes the shared time range, scales, labels and texts and hands
 * them to the children. Both charts read points, time and hover state from the view through a
 * reference, while the power chart also gets its numbered stretch points from refresh. Curves are
 * prepared apart from the hover mark, so moving the pointer changes just the overlay, the header
 * and the legend.
 */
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
#include "shared/l10n/units.h"
#include "shared/texts/status_text.h"
#include "shared/views/chart_core.h"
#include "shared/views/layout_pieces.h"

namespace avrine::views {

namespace HistoryChart {

// The points are taken as oldest first, since the first one stands for the start of the data.
Domain domain(const std::vector<HistoryPoint>& points, Date now, double window, bool fixed) {
  // A window of no length would leave the chart without an x range: it is at least one second.
  const double w = std::max(window, 1.0);
  Date lower;
  if (fixed) {
    lower = now - w;
  } else {
    const Date first = points.empty() ? now : points.front().date;
    // With a window of 28800, data that began 200 s ago gives the last 3600 s, and data that began
    // 10 hours ago is cut to the last 28800 s. A window under an hour wins over the hour: 1800
    // gives 1800 s.
    lower = std::max(std::min(first, now - 3600), now - w);
  }
  if (now - lower < 1) lower = now - 1;
  return {lower, now};
}

// Walks the points once, with `open` holding the start of the run in progress. Points plugged at
// 10 and 20, on battery at 30 and plugged again at 40 as the last give 10 to 30 and 40 to `now`.
std::vector<Stretch> pluggedStretches(const std::vector<HistoryPoint>& points, Date now) {
  std::vector<Stretch> out;
  std::optional<Date> open;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    const bool plugged = !p.onBattery;
    const bool last = i + 1 == points.size();
    if (plugged && !open) open = p.date;
    if (!open) continue;
    // The run goes on, so nothing is emitted yet. The last point must pass this line, or a run
    // still open at the end would be lost.
    if (plugged && !last) continue;
    out.push_back({*open, plugged && last ? now : p.date});
    open.reset();
  }
  return out;
}

// A stretch ends at a plugged-in point and also at an on-battery point without a power value. On
// battery with 5 W, 6 W, no value, 7 W, the points are numbered 1, 1, 2.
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

// A largest power of 12 W becomes 13.8 with headroom and rounds up to 20. All zeros give 10, so
// the scale always has a height, and no points give 20.
double powerCeiling(const std::vector<StretchPoint>& stretchPoints) {
  if (stretchPoints.empty()) return 20;
  double m = 0;
  // Dereferences without a check: each point must carry a power value, as those from
  // batteryStretchPoints do.
  for (const auto& s : stretchPoints) m = std::max(m, *s.point.watts);
  return std::max(10.0, 10 * std::ceil(m * 1.15 / 10));
}

std::optional<std::size_t> nearest(const std::vector<HistoryPoint>& points, Date h) {
  std::optional<std::size_t> best;
  double distance = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double d = std::fabs(points[i].date - h);
    // The strict comparison keeps the earlier index when two points are equally far. All points
    // are looked at, so their order does not matter for the distance.
    if (!best || d < distance) {
      best = i;
      distance = d;
    }
  }
  return best;
}

std::optional<HistoryPoint> shownPoint(const std::vector<HistoryPoint>& points, std::optional<Date> hovered,
                                       const std::optional<HistoryPoint>& live) {
  // A hover date over an empty history finds no point and falls through to the live reading.
  if (hovered)
    if (auto i = nearest(points, *hovered)) return points[*i];
  if (live) return live;
  if (points.empty()) return std::nullopt;
  return points.back();
}

std::optional<HistoryPoint> livePoint(const Estimate& estimate, const std::optional<Reading>& reading, Date now) {
  if (!reading || estimate.state == PowerState::noBattery) return std::nullopt;
  HistoryPoint p;
  p.date = now;
  // Goes back from the whole percent to a fraction, the form in which stored points hold the
  // charge, so the legend can treat both alike.
  p.fraction = static_cast<double>(estimate.percent()) / 100.0;
  p.onBattery = !reading->external;
  // On battery but in a state that does not count as draining, the power stays absent and the
  // legend shows a dash.
  if (p.onBattery && isDraining(estimate.state)) p.watts = estimate.watts;
  return p;
}

Heights heights(bool compact, bool tall) {
  // Compact is tested first, so it wins when both flags are set.
  if (compact) return {52, 30};
  if (tall) return {220, 110};
  return {96, 64};
}

std::string headerDate(Date date, double window, const cal::Calendar& calendar) {
  // A span longer than a day can hold the same clock time twice, so the day is added. A window of
  // exactly 86400 s still shows the time alone.
  if (window > 86400) return calendar.monthDay(date) + ", " + calendar.shortTime(date);
  return calendar.shortTime(date);
}

std::string chargeLegendValue(const HistoryPoint& p) {
  return StatusText::percentText(StatusText::wholePercent(p.fraction));
}

std::string powerLegendValue(const HistoryPoint& p) {
  if (!p.watts) return "—";
  return L10n::withUnit(cal::formatFixed(*p.watts, 1, L10n::currentLocale(L10n::Category::numeric)), "W");
}

std::string pluggedLegendValue(const HistoryPoint& p) { return L10n::tr(p.onBattery ? "No" : "Yes"); }

// Describes the change from the first to the last point, so the points have to be in time order.
std::string chargeAccessibilityValue(const std::vector<HistoryPoint>& points) {
  if (points.empty()) return L10n::tr("No data yet");
  const auto calendar = cal::Calendar(L10n::currentLocale(L10n::Category::time));
  return L10n::tr(
      "From %lld percent at %@ to %lld percent at %@",
      {std::int64_t(StatusText::wholePercent(points.front().fraction)), calendar.shortTime(points.front().date),
       std::int64_t(StatusText::wholePercent(points.back().fraction)), calendar.shortTime(points.back().date)});
}

std::string powerAccessibilityValue(const std::vector<StretchPoint>& stretchPoints) {
  double m = 0;
  for (const auto& s : stretchPoints) m = std::max(m, *s.point.watts);
  // The fraction is cut off, not rounded: 17.9 is read as 17. An empty list reads as 0.
  return L10n::tr("Up to %lld watts", {std::int64_t(std::trunc(m))});
}

}  // namespace HistoryChart

namespace {

// The vertical rule is drawn first so that the dot lies on top of it. The rule keeps 60 % of the
// alpha its level has in the palette.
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

// The two charts

class HistoryChartView::ChargeChart final : public ChartCanvas {
 public:
  explicit ChargeChart(HistoryChartView& view) : ChartCanvas(&view), view_(view) {}

 protected:
  // Turns the data into widget coordinates, so the domain and the y scale must already be set. The
  // results stay in the members for paintMarks, which does not go back to the points.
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
    // The shaded columns are painted before the curve, so the line and its fill stay visible over
    // them.
    paintColumns(p, plugged_, plot.adjusted(-4, -4, 4, 4), yFor(100), yFor(0), shade);
    paintSeries(p, curve_, yFor(0), plot.top(), color, 0.28, 0.02, 2);
  }
  // The mark sits on the nearest stored point, not at the pointer itself, so it agrees with the
  // values in the legend.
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
  // Filled by refresh from the same list that sets the power scale, so that curves and ceiling
  // belong together. prepareMarks relies on equal stretch numbers standing next to each other.
  std::vector<HistoryChart::StretchPoint> stretchPoints;

 protected:
  void prepareMarks() override {
    // One curve per stretch, never joined across the gap between two.
    curves_.clear();
    std::vector<chart::Point> run;
    // Stretches are numbered from 1, so 0 matches none and the first point always starts a new
    // run. The flush it causes finds nothing to store.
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
    // The last run has no change of number after it, so it is stored here; without this call the
    // newest curve would be missing.
    flush();
  }
  void paintMarks(QPainter& p) override {
    const QColor color = tint(view_.config_.powerColor, palette());
    for (const auto& curve : curves_)
      paintSeries(p, curve, yFor(0), plotRect().top(), color, 0.32, 0.04, 1.5);
  }
  void paintOverlay(QPainter& p) override {
    const auto& pts = view_.points_;
    // The nearest point is searched among all points, and nothing is marked if that one has no
    // power value. Marking the nearest point with power instead would place this rule at another
    // time than the one in the charge chart.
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
    // An empty date means there is no point to show, so the word is left out as well.
    if (date.isEmpty()) return;
    QPainter p(this);
    QFont f = textFont(TextStyle::callout);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    const QFontMetricsF m(f);
    p.setPen(level(Level::secondary, palette()));
    p.drawText(QRectF(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, word);
    p.setPen(level(Level::primary, palette()));
    // The date starts 4 pixels after the measured width of the word, which changes with the
    // language and between the two words.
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
    // The order is fixed: refresh writes the values by index, with charge at 0, power at 1 and the
    // plugged-in state at 2.
    rows[0] = add(stack, "line.diagonal", L10n::tr("Charge"), charge, 1);
    rows[1] = add(stack, "waveform.path.ecg", L10n::tr("Power on battery"), power, 1);
    // Uses the charge tint at lower opacity, because the plugged-in stretches are shaded in the
    // charge colour.
    rows[2] = add(stack, "rectangle.fill", L10n::tr("Plugged in"), charge, 0.35);
  }
  Row rows[3];

 private:
  Row add(QVBoxLayout* stack, const char* symbol, const std::string& title, Tint t, double opacity) {
    // The label has to stay a direct child of this row widget, since refresh reaches the row
    // through the label's parent to name it. Qt deletes the row and its children with the legend.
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
  // Just the lower chart asks for time labels, as both charts have the same time range and axis
  // width.
  power_->setTimeLabels(true);
  power_->setObjectName(QStringLiteral("powerChart"));
  stack->addWidget(power_);
  // In the compact form the header and the legend stay null and no hover handler is set, so
  // refresh tests both pointers before use.
  if (!config_.compact) {
    legend_ = new Legend(this, config_.chargeColor, config_.powerColor);
    stack->addWidget(legend_);
    for (ChartCanvas* c : {static_cast<ChartCanvas*>(charge_), static_cast<ChartCanvas*>(power_)}) {
      c->setTracking(true);
      // Both charts report to the same view, so hovering over one moves the selection in both.
      c->onHover = [this](std::optional<Date> d) { setHovered(d); };
    }
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Comes last because refresh uses both charts without a null check.
  refresh();
}

ChartCanvas* HistoryChartView::chargeChart() const { return charge_; }
ChartCanvas* HistoryChartView::powerChart() const { return power_; }

double HistoryChartView::axisLabelWidth() const { return std::max(charge_->labelWidth(), power_->labelWidth()); }

void HistoryChartView::setLeastAxisWidth(double width) {
  if (width == leastAxisWidth_) return;
  leastAxisWidth_ = width;
  // Both charts get the larger of their own need and the least width, as different widths would
  // shift the same time to different x positions.
  const double axis = std::max(axisLabelWidth(), leastAxisWidth_);
  charge_->setAxisWidth(axis);
  power_->setAxisWidth(axis);
}

void HistoryChartView::setPoints(std::vector<HistoryPoint> points, Date now) {
  // The same points at the same time: the drawn charts stand.
  if (points == points_ && now == now_) return;
  points_ = std::move(points);
  now_ = now;
  // What both charts draw changed; the pointer alone changes only their selection. The charts shown draw
  // their marks now, a step of their own before the window lays out and paints the new points.
  charge_->marksChanged();
  power_->marksChanged();
  // Has to stand between the two pairs of calls: it hands over the new domain, scale and stretch
  // points, from which the marks are then drawn.
  refresh();
  charge_->keepMarksNow();
  power_->keepMarksNow();
}

void HistoryChartView::setWindow(double window, bool fixed) {
  if (window == config_.window && fixed == config_.fixed) return;
  config_.window = window;
  config_.fixed = fixed;
  refresh();
}

// Affects the header and the legend just while no history point is hovered. It adds nothing to the
// curves, which are drawn from the stored points.
void HistoryChartView::setLive(std::optional<HistoryPoint> live) {
  if (live == live_) return;
  live_ = std::move(live);
  refresh();
}

void HistoryChartView::setHovered(std::optional<Date> hovered) {
  // Pointer moves that report the same date end here, before the whole view is recomputed.
  if (hovered == hovered_) return;
  hovered_ = hovered;
  refresh();
}

// Recomputes everything from the stored members, whichever setter called it, so no setter needs to
// know what depends on its value.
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
  // The mark's text drops decimals, and none are lost here: the ceiling is a multiple of 10, so
  // its half is whole, as 30 and 15.
  auto wattsMark = [](double v) { return ChartCanvas::AxisMark{v, L10n::tr("%lld W", {std::int64_t(std::trunc(v))})}; };
  if (config_.compact)
    power_->setYScale(0, ceiling, {wattsMark(ceiling)});
  else
    power_->setYScale(0, ceiling, {wattsMark(0), wattsMark(ceiling / 2), wattsMark(ceiling)});
  // Measured after both y scales are set, because the width depends on their labels.
  const double axis = std::max(axisLabelWidth(), leastAxisWidth_);
  charge_->setAxisWidth(axis);
  power_->setAxisWidth(axis);
  power_->setAccessibleName(qs(L10n::tr("Power draw on battery")));
  power_->setProperty("accessibleValue", qs(HistoryChart::powerAccessibilityValue(stretchPoints)));
  // A single point makes no line, so the chart is hidden below two. The count runs over all
  // stretches together.
  power_->setVisible(stretchPoints.size() >= 2);

  std::optional<ChartDescriptorSource> source;
  if (!config_.compact) {
    // The builder keeps its own copy: the descriptor describes the data the chart was drawn from.
    source = ChartDescriptorSource{
        [points = points_] { return ChartDescriptorSource::chargeAndPower(points, L10n::tr("Charge and power")); }};
  }
  // In the compact form the source is empty, which also clears the descriptor. Otherwise both
  // charts get the same one, covering charge and power together.
  charge_->setDescriptor(source);
  power_->setDescriptor(source);

  // Header and legend use this one point, so their time and values always agree. With no history
  // and no live reading both are left blank.
  const auto shown = HistoryChart::shownPoint(points_, hovered_, live_);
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
    // Runs after the values are set, so that the row's name joins the title with the new value,
    // such as "Plugged in, Yes" in English.
    for (const auto& row : legend_->rows)
      row.label->parentWidget()->setAccessibleName(row.label->title()->text() + ", " + row.value->text());
  }
  // The charts read the hovered date from the view when they paint, so a change of it alone needs
  // this request to become visible.
  charge_->update();
  power_->update();
}

}  // namespace avrine::views
