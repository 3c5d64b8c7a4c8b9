/*
 * Draws the battery widget in its three sizes. Widget::view() has content() decide once what is
 * shown, then the function for the size arranges the parts, and surface() wraps the result. The
 * helpers create widgets without a parent, and Qt reparents them when their layout is set on a
 * widget, so a part that is created must also be added to a layout. Bars and charts take their
 * time from the entry, not from a clock.
 */
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/l10n/l10n.h"
#include "shared/views/avrine_bar.h"
#include "shared/views/history_chart.h"
#include "widget/battery_widget.h"
#include "widget/widget_views.h"

namespace avrine::BatteryWidget {

using namespace widgets::views;
using avrine::views::qs;
using widgets::Family;

namespace {

// The return after the switch serves a value outside the enum. With no default case the compiler
// can still warn when a colour is added.
Tint tintOf(LevelColor c) {
  switch (c) {
    case LevelColor::green: return Tint::green;
    case LevelColor::orange: return Tint::orange;
    case LevelColor::red: return Tint::red;
  }
  return Tint::green;
}

// The charge of the last hours as a green area under its curve.
class RecentChart final : public BareChart {
 public:
  // Needs at least one point, as front() and back() are undefined on an empty vector; content()
  // sets `chart` from two points on. The points must be in date order. The end is at least one
  // second after the start, so points sharing one date still give the domain a width.
  explicit RecentChart(const std::vector<HistoryPoint>& points) : points_(points) {
    setDomain({points.front().date, std::max(points.back().date, points.front().date + 1)});
    setYScale(0, 100, {});
    setAccessibleName(qs(L10n::tr("Battery charge over the last 8 hours")));
  }

 protected:
  // Positions are worked out anew on each call, so they follow the current size and palette.
  // Fractions are multiplied by 100 to match the 0 to 100 scale: 0.64 is drawn at 64.
  void paintMarks(QPainter& p) override {
    std::vector<avrine::views::chart::Point> pts;
    for (const HistoryPoint& hp : points_) pts.push_back({xFor(hp.date), yFor(hp.fraction * 100)});
    avrine::views::paintSeries(p, pts, yFor(0), yFor(100), avrine::views::tint(Tint::green, palette()), 0.35, 0.03,
                               1.5);
  }

 private:
  std::vector<HistoryPoint> points_;
};

// Without a battery there is no percent, and the row gets a null trailing item.
QWidget* header(const Content& c) {
  auto* w = new QWidget;
  w->setLayout(headerRow(
      c.symbol,
      c.percent ? trailingText(*c.percent, weighted(TextStyle::callout, QFont::Medium), Level::primary) : nullptr));
  return w;
}

// The headline and its phrase are spoken as one text, set on the widget that holds both.
QWidget* headlineBlock(const Content& c) {
  auto* w = new QWidget;
  auto* l = column(1);
  // Small enough at its smallest for the longest headline ("Gehalten bei 80 %") to fit the small
  // widget's width whole: cut, it would lose its figure, and a second line has no room under it.
  l->addWidget(text(c.headline, figureFont(26), Level::primary, 0.5));
  if (c.phrase) l->addWidget(text(*c.phrase, TextStyle::callout, Level::secondary, 1, 2));
  w->setLayout(l);
  speak(w, c.accessibilityLabel);
  return w;
}

// The accessible name is emptied on purpose: the header already gives the level as text.
QWidget* levelBar(const Content& c) {
  auto* bar = new CapsuleBar(c.levelFraction, 5, 4, tintOf(c.levelColor));
  bar->setAccessibleName({});
  return bar;
}

QWidget* noHistory() {
  return text(L10n::tr("History appears after a while"), TextStyle::caption, Level::secondary, 1, 2);
}

QWidget* topAppLine(const AppRow& app) {
  auto* w = new QWidget;
  auto* l = row(4);
  l->addWidget(label("app.badge", app.label, TextStyle::caption), 1);
  QFont f = avrine::views::textFont(TextStyle::caption);
  auto* percent = text(app.percent, f, Level::secondary);
  percent->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  // The percent is fixed at its natural width plus one pixel and the label takes the rest, so a
  // long app name gives way and the figure stays whole.
  percent->setFixedWidth(percent->sizeHint().width() + 1);
  l->addWidget(percent);
  w->setLayout(l);
  return w;
}

// The name and percent columns have fixed widths, 110 and 34, and the bar takes what is between.
// That way the bars of all rows start and end at the same place and their lengths can be compared.
QWidget* appRowView(const AppRow& app) {
  auto* w = new QWidget;
  auto* l = row(8);
  auto* name = text(app.label, TextStyle::caption);
  name->setFixedWidth(110);
  name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  l->addWidget(name);
  l->addWidget(new CapsuleBar(app.share, 4, 3, Tint::orange), 1, Qt::AlignVCenter);
  QFont f = avrine::views::textFont(TextStyle::caption);
  auto* percent = new avrine::views::Text(qs(app.percent));
  percent->setFont(f);
  percent->setLevel(Level::secondary);
  percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  percent->setFixedWidth(34);
  l->addWidget(percent);
  w->setLayout(l);
  speak(w, app.accessibilityLabel);
  return w;
}

QWidget* timeLeftBar(const Entry& e, bool compact) {
  auto* bar = new avrine::views::AvrineBarView(compact);
  // The entry's date is passed along with the estimate because the estimate was aged to that date;
  // the current time would not match it.
  bar->setEstimate(e.estimate, e.date);
  return bar;
}

// The entry is not needed here. The parameter keeps the signature in line with medium() and
// large().
QLayout* small(const Entry& e, const Content& c) {
  auto* l = column(4);
  l->addWidget(header(c));
  addSpacer(l);
  l->addWidget(headlineBlock(c));
  if (c.levelBar) l->addWidget(levelBar(c));
  if (c.powerDraw) l->addWidget(text(*c.powerDraw, TextStyle::caption, Level::secondary));
  (void)e;
  return l;
}

// Two columns of equal stretch: the level on the left, and on the right the time, the history and
// up to two lines of text.
QLayout* medium(const Entry& e, const Content& c) {
  auto* left = column(4);
  left->addWidget(header(c));
  addSpacer(left);
  left->addWidget(headlineBlock(c));
  if (c.levelBar) left->addWidget(levelBar(c));

  auto* right = column(8);
  if (c.timeLeftBar) right->addWidget(timeLeftBar(e, true));
  if (c.chart) {
    right->addWidget(new RecentChart(e.snapshot.recent), 1);
  } else {
    right->addWidget(noHistory());
    // The chart would have taken the spare height. Without it this stretch does, so the note stays
    // directly below the bar.
    right->addStretch(1);
  }
  auto* lines = column(2);
  if (c.powerDraw) lines->addWidget(label("bolt", *c.powerDraw, TextStyle::caption));
  // One line has to serve both, so the app comes first. The system line appears when content()
  // left topApp empty, for instance because the user turned the apps off.
  if (c.topApp) {
    lines->addWidget(topAppLine(*c.topApp));
  } else if (c.systemLine) {
    lines->addWidget(label("cpu", *c.systemLine, TextStyle::caption));
  }
  right->addLayout(lines);

  auto* l = row(16);
  auto* leftWidget = new QWidget;
  leftWidget->setLayout(left);
  auto* rightWidget = new QWidget;
  rightWidget->setLayout(right);
  l->addWidget(leftWidget, 1);
  l->addWidget(rightWidget, 1);
  return l;
}

QLayout* large(const Entry& e, const Content& c) {
  auto* l = column(8);
  l->addWidget(header(c));
  auto* head = column(2);
  head->addWidget(headlineBlock(c));
  if (c.likelyRange) head->addWidget(text(*c.likelyRange, TextStyle::caption, Level::secondary));
  l->addLayout(head);
  if (c.timeLeftBar) l->addWidget(timeLeftBar(e, false));
  // With the chart turned off the note about missing history is left out as well.
  if (e.showChart) {
    if (c.chart) {
      avrine::views::HistoryChartView::Config config;
      config.compact = true;
      // 28800 s is eight hours, the span of the sample's history.
      config.window = 28800;
      auto* chart = new avrine::views::HistoryChartView(config);
      // The chart gets the time the history was updated, or the entry's date when the snapshot has
      // none.
      chart->setPoints(e.snapshot.recent, e.snapshot.historyUpdated.value_or(e.date));
      l->addWidget(chart);
    } else {
      l->addWidget(noHistory());
    }
  }
  addSpacer(l);
  if (!c.appRows.empty()) {
    auto* apps = column(5);
    auto* heading = row(6);
    heading->addWidget(
        text(L10n::tr("Using the most energy"), weighted(TextStyle::caption, QFont::DemiBold), Level::secondary), 1);
    if (c.updated) heading->addWidget(footnote(*c.updated));
    apps->addLayout(heading);
    for (const AppRow& app : c.appRows) apps->addWidget(appRowView(app));
    l->addLayout(apps);
  }
  // The footer joins what is drawing power with the system's load and temperature: a long line, most
  // of all in German, that shrinks a little rather than lose its end.
  constexpr double kFooterScale = 0.75;
  auto* footer = column(2);
  // A line that is set but empty is skipped too, or the bolt would stand there without a text.
  if (c.footerPower && !c.footerPower->empty())
    footer->addWidget(label("bolt", *c.footerPower, TextStyle::caption, Level::secondary, kFooterScale));
  if (c.footerHealth)
    footer->addWidget(label("heart.text.square", *c.footerHealth, TextStyle::caption, Level::secondary, kFooterScale));
  l->addLayout(footer);
  return l;
}

}  // namespace

// The entry must be one made by this widget, since the static_cast does not check its type. Any
// family other than medium or large ends at the last return and is drawn as small, with
// Family::small also passed to surface().
std::unique_ptr<QWidget> Widget::view(const widgets::Entry& base, Family family) const {
  const auto& e = static_cast<const Entry&>(base);
  const Content c = content(e);
  switch (family) {
    case Family::medium: return surface(family, medium(e, c), displayName());
    case Family::large: return surface(family, large(e, c), displayName());
    case Family::small: break;
  }
  return surface(Family::small, small(e, c), displayName());
}

}  // namespace avrine::BatteryWidget
