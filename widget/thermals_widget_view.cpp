/*
 * Builds the Qt views of the two thermals widgets. Each view() turns the entry into a Content
 * once, picks a layout by family, fills it from the helper functions and hands the outermost
 * layout to surface(), which fixes the size and returns the finished tree. The helpers return
 * widgets without a parent; setting the layout that holds them on a widget is what gives them an
 * owner. The texts, bars and chart get their values while the tree is built, so another entry
 * needs another call of view().
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "widget/thermals_widget.h"
#include "widget/widget_views.h"

namespace avrine::ThermalsWidget {

using namespace widgets::views;
using avrine::views::qs;
using widgets::Family;

namespace {

// The chart's fixed temperature range. The bands span it from top to bottom, and the lines are
// clamped relative to it.
constexpr double kLow = 30, kHigh = 110;

// CPU and GPU temperature over the last four hours, with the throttled stretches as red bands.
class TemperatureChart final : public BareChart {
 public:
  // The time domain comes from the data. The loops read series_, because the parameter has been
  // moved from by then.
  explicit TemperatureChart(Series series) : series_(std::move(series)) {
    // Starting from the opposite extremes lets the first date replace both bounds.
    Date lo = Date::distantFuture(), hi = Date::distantPast();
    auto widen = [&](Date d) {
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    };
    for (const auto& [d, v] : series_.cpu) widen(d);
    for (const auto& [d, v] : series_.gpu) widen(d);
    // Throttled dates widen the domain too, so a band before the first reading or after the last
    // still has its place.
    for (Date d : series_.throttled) widen(d);
    // The domain must not be empty: a single date d gives d to d + 1, and with no dates at all hi
    // stays below lo, so the end is again lo + 1.
    setDomain({lo, std::max(hi, lo + 1)});
    setYScale(kLow, kHigh, {});
    setAccessibleName(qs(L10n::tr("CPU and GPU temperature over the last 4 hours")));
  }

 protected:
  void paintMarks(QPainter& p) override {
    QColor band = avrine::views::tint(Tint::red, palette());
    band.setAlphaF(0.2f);
    // Each date gives a strip 4 pixels wide centred on it: at x = 100 it covers 98 to 102. The
    // strips are painted first so that both curves lie over them.
    for (Date d : series_.throttled) p.fillRect(QRectF(xFor(d) - 2, yFor(kHigh), 4, yFor(kLow) - yFor(kHigh)), band);
    auto points = [&](const std::vector<std::pair<Date, double>>& values) {
      std::vector<avrine::views::chart::Point> pts;
      // Readings may leave the range by 10 degrees before they are clamped: 135 becomes 120, still
      // above the top edge, so the clip below cuts the curve there instead of letting it run flat
      // along the edge.
      for (const auto& [d, v] : values) pts.push_back({xFor(d), yFor(std::clamp(v, kLow - 10, kHigh + 10))});
      return pts;
    };
    p.save();
    // Holds back the parts of the curves that leave the plot; save and restore keep the clip from
    // outlasting them.
    p.setClipRect(plotRect());
    p.strokePath(avrine::views::curvePath(points(series_.cpu)),
                 QPen(avrine::views::tint(Tint::orange, palette()), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPen dashed(avrine::views::tint(Tint::purple, palette()), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::RoundJoin);
    // Dash lengths count in pen widths: at width 2 this is 4 pixels drawn and 3 left out. The flat
    // cap matters, as round caps would reach into the gaps.
    dashed.setDashPattern({2, 1.5});
    p.strokePath(avrine::views::curvePath(points(series_.gpu)), dashed);
    p.restore();
  }

 private:
  Series series_;
};

// A short line in the series' colour and dash beside the component's name.
class Swatch final : public QWidget {
 public:
  Swatch(Tint tint, bool dashed) : tint_(tint), dashed_(dashed) { setFixedSize(16, 8); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QPen pen(avrine::views::tint(tint_, palette()), 2, dashed_ ? Qt::CustomDashLine : Qt::SolidLine, Qt::FlatCap);
    // The same pattern and width as the GPU curve. Over 16 pixels it draws 0 to 4, 7 to 11 and 14
    // to 16, enough to read as dashed.
    if (dashed_) pen.setDashPattern({2, 1.5});
    p.setPen(pen);
    p.drawLine(QPointF(0, 4), QPointF(16, 4));
  }

 private:
  Tint tint_;
  bool dashed_;
};

QWidget* legendItem(Tint tint, bool dashed, ComponentKind kind) {
  auto* w = new QWidget;
  auto* l = row(4);
  l->addWidget(new Swatch(tint, dashed), 0, Qt::AlignVCenter);
  l->addWidget(footnote(Phrases::componentLabel(kind), Level::secondary));
  w->setLayout(l);
  return w;
}

// Without a chart the caller gets a wrapping text of at most two lines in its place, so callers
// that care about its position must look at c.chart themselves.
QWidget* historyChart(const Content& c) {
  if (!c.chart) return text(L10n::tr("History appears after a while"), TextStyle::caption, Level::secondary, 1, 2);
  auto* w = new QWidget;
  auto* l = column(4);
  l->addWidget(new TemperatureChart(c.series), 1);
  auto* legend = row(10);
  // Tint and dash repeat what paintMarks uses for the same series; change them together or the
  // legend no longer matches the curves.
  if (c.legendCPU) legend->addWidget(legendItem(Tint::orange, false, ComponentKind::cpu));
  if (c.legendGPU) legend->addWidget(legendItem(Tint::purple, true, ComponentKind::gpu));
  legend->addStretch(1);
  l->addLayout(legend);
  w->setLayout(l);
  return w;
}

// Null when there is no such line, so callers test the result before adding it.
QWidget* updatedLine(const Content& c) { return c.updated ? footnote(*c.updated) : nullptr; }

QWidget* figures(const Content& c) {
  auto* w = new QWidget;
  auto* l = column(4);
  l->addWidget(headerView(c.header));
  // Takes the spare height, which keeps the header at the top and the figures at the foot.
  addSpacer(l);
  if (c.figures.hint) {
    l->addWidget(text(L10n::tr("Open Avrine to update"), TextStyle::callout, Level::secondary, 1, 2));
  } else {
    // May shrink from 28 to 19.6 pixels before it is cut.
    l->addWidget(text(c.figures.cpu, figureFont(28), Level::primary, 0.7));
    l->addWidget(text(c.figures.sensors, TextStyle::callout, Level::secondary, 0.8));
    // The GPU's and the fans' figures a line each: side by side they outgrow a small widget, and cut
    // short they lose their units.
    for (const auto& line : {c.figures.gpu, c.figures.fans})
      if (line) l->addWidget(text(*line, TextStyle::caption, Level::secondary, 0.8));
  }
  w->setLayout(l);
  // The whole block gets one accessible name: the header's label, then the sensors' text with the
  // CPU figure, then the GPU's if there is one. With the hint showing, it is the label alone.
  std::string spoken = c.header.label;
  if (!c.figures.hint)
    spoken += ", " + c.figures.sensors + " " + c.figures.cpu + (c.figures.gpu ? ", " + *c.figures.gpu : "");
  speak(w, spoken);
  return w;
}

}  // namespace

QWidget* headerView(const Header& h) {
  auto* w = new QWidget;
  auto* l = row(6);
  l->addWidget(new Symbol(h.symbol, TextStyle::title3), 0, Qt::AlignVCenter);
  auto* label = new avrine::views::Text(qs(h.label));
  label->setFont(weighted(TextStyle::caption, QFont::Medium));
  label->setLevel(Level::secondary);
  if (h.red) label->setTint(Tint::red);
  l->addWidget(label, 1, Qt::AlignVCenter);
  w->setLayout(l);
  return w;
}

// Lays out one grid row per component: name in column 0, bar in column 1 if wanted, figure in
// column 2. The grid lines the figures up across rows, and the rows are also joined into one
// accessible name, as in "name value, name value".
QWidget* componentRows(const std::vector<ComponentTemp>& rows, bool bars) {
  auto* w = new QWidget;
  auto* grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  QFont figure = figureFont(13);
  std::string spoken;
  int r = 0;
  for (const ComponentTemp& t : rows) {
    const std::string name = Phrases::componentLabel(t.kind);
    const std::string value = Phrases::temperatureText(t.celsius, 0, L10n::locale());
    auto* label = new avrine::views::Text(qs(name));
    label->setFont(avrine::views::textFont(TextStyle::callout));
    label->setLevel(Level::secondary);
    grid->addWidget(label, r, 0);
    // A minimum fill of 0 lets a fraction of 0 show as an empty track.
    if (bars) grid->addWidget(new CapsuleBar(barFraction(t.celsius), 4, 0, std::nullopt, Level::secondary), r, 1);
    auto* v = new avrine::views::Text(qs(value));
    v->setFont(figure);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(v, r, 2);
    spoken += (spoken.empty() ? "" : ", ") + name + " " + value;
    ++r;
  }
  // One column takes the spare width and so pushes the figures to the right edge: the bars' if
  // there are any, else the names'.
  grid->setColumnStretch(bars ? 1 : 0, 1);
  if (!bars) grid->setColumnStretch(1, 0);
  w->setLayout(grid);
  speak(w, spoken);
  return w;
}

QWidget* componentBlockView(const Content& c, bool bars) {
  switch (componentBlock(c)) {
    case ComponentBlock::rows: return componentRows(c.components, bars);
    case ComponentBlock::hint:
      return text(L10n::tr("Open Avrine to update"), TextStyle::callout, Level::secondary, 1, 2);
    case ComponentBlock::dash: return text("—", TextStyle::callout, Level::secondary);
  }
  // Reached only by a value that no case names. Callers add the result without testing it, so a
  // new kind of block needs its own case.
  return nullptr;
}

// The cast is unchecked: base must be an entry of this widget's own type. A family other than
// medium or large gets the small layout.
std::unique_ptr<QWidget> Widget::view(const widgets::Entry& base, Family family) const {
  const Content c = content(static_cast<const Entry&>(base));
  if (family == Family::medium) {
    auto* l = row(16);
    // Equal stretch shares the width between the halves: 364 less two margins of 16 and the gap of
    // 16 leaves 316, about 158 each.
    l->addWidget(figures(c), 1);
    auto* right = column(6);
    right->addWidget(historyChart(c), 1);
    if (QWidget* u = updatedLine(c)) right->addWidget(u);
    auto* rw = new QWidget;
    rw->setLayout(right);
    l->addWidget(rw, 1);
    return surface(family, l, displayName());
  }
  if (family == Family::large) {
    auto* l = column(10);
    // The figures keep their own height, neither pressed nor stretched (stretched, their hint would sink
    // to the foot); the chart takes the rest, its placeholder at the top of that room.
    QWidget* f = figures(c);
    f->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    l->addWidget(f);
    l->addWidget(historyChart(c), 1, c.chart ? Qt::Alignment() : Qt::AlignTop);
    if (!c.stale) l->addWidget(componentRows(c.components, true));
    if (QWidget* u = updatedLine(c)) l->addWidget(u);
    return surface(family, l, displayName());
  }
  auto* l = column(4);
  l->addWidget(figures(c), 1);
  if (QWidget* u = updatedLine(c)) l->addWidget(u);
  return surface(Family::small, l, displayName());
}

// Has a medium layout and a small one; every other family falls through to the small. As above,
// base must be this widget's own entry type.
std::unique_ptr<QWidget> ComponentsWidget::view(const widgets::Entry& base, Family family) const {
  const Content c = content(static_cast<const Entry&>(base));
  auto* l = column(4);
  l->addWidget(headerView(c.header));
  if (family == Family::medium) {
    auto* body = row(16);
    auto* left = column(0);
    // The stretch above the rows, like the one in the right column, settles both columns on the
    // same bottom edge.
    left->addStretch(1);
    left->addWidget(componentBlockView(c, true));
    body->addLayout(left, 1);
    auto* right = column(4);
    right->addStretch(1);
    // Reading figures.fans relies on content() filling it whenever the load has a fanRPM; keep the
    // two in step.
    if (!c.stale && c.load && c.load->fanRPM)
      right->addWidget(text(*c.figures.fans, TextStyle::caption, Level::secondary, 0.8));
    if (QWidget* u = updatedLine(c)) right->addWidget(u);
    body->addLayout(right, 1);
    l->addLayout(body, 1);
    return surface(family, l, displayName());
  }
  addSpacer(l);
  l->addWidget(componentBlockView(c, false));
  return surface(Family::small, l, displayName());
}

}  // namespace avrine::ThermalsWidget
