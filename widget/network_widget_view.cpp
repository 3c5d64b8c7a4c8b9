/*
 * Builds the Qt widgets that show a network entry in the small or the medium size. Widget::view
 * turns the entry into a Content value first, and the helpers read their figures from that value,
 * not from the snapshot. ratesBlock makes the part both sizes share; the medium size sets a column
 * with the apps, the chart and the footer beside it. The helpers return widgets without a parent,
 * which Qt gives an owner once the layout holding them is set on a widget.
 */
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/l10n/l10n.h"
#include "shared/views/symbols.h"
#include "widget/network_widget.h"
#include "widget/widget_views.h"

namespace avrine::NetworkWidget {

using namespace widgets::views;
using avrine::views::qs;
using widgets::Family;

namespace {

// One bar per bucket of recent traffic.
class ActivityChart final : public BareChart {
 public:
  // Needs at least one bar, because front() and back() are undefined on an empty vector; view()
  // creates the chart only when there are bars.
  explicit ActivityChart(std::vector<std::pair<Date, double>> bars) : bars_(std::move(bars)) {
    // Starting from 1 keeps the scale from collapsing to zero height when every bucket is 0.
    double top = 1;
    for (const auto& [d, v] : bars_) top = std::max(top, v);
    // The domain spans at least one second, so a single bar does not give it zero width.
    setDomain({bars_.front().first, std::max(bars_.back().first, bars_.front().first + 1)});
    setYScale(0, top, {});
    setMaximumHeight(24);
    setMinimumHeight(16);
    setAccessibleName(qs(L10n::tr("Network usage over time")));
  }

 protected:
  void paintMarks(QPainter& p) override {
    const QColor c = avrine::views::level(Level::secondary, palette());
    // Each bar is 2 wide and centred on its time. Widget y grows downwards, so the height is the
    // foot minus the top, and a bucket of 0 gets no height and leaves a gap.
    for (const auto& [d, v] : bars_) p.fillRect(QRectF(xFor(d) - 1, yFor(v), 2, yFor(0) - yFor(v)), c);
  }

 private:
  std::vector<std::pair<Date, double>> bars_;
};

// The label takes the spare width through its stretch of 1, which pushes the value to the right
// edge. Label and value are also joined into one phrase, such as "Name, 1.2 MB".
QWidget* listRow(const ListRow& r) {
  auto* w = new QWidget;
  auto* l = row(6);
  l->addWidget(text(r.label, TextStyle::caption), 1);
  QFont f = avrine::views::textFont(TextStyle::caption);
  auto* v = new avrine::views::Text(qs(r.value));
  v->setFont(f);
  v->setLevel(Level::secondary);
  l->addWidget(v);
  w->setLayout(l);
  speak(w, r.label + ", " + r.value);
  return w;
}

QWidget* header(const Content& c) {
  auto* w = new QWidget;
  auto* l = row(6);
  auto* symbol = new Symbol("network", TextStyle::title3);
  symbol->setAccessibleName(qs(L10n::tr("Network")));
  l->addWidget(symbol, 0, Qt::AlignVCenter);
  l->addStretch(1);
  // The stretch of 2 against the spacer's 1 gives the notice the larger share of the free width.
  if (c.metered)
    l->addWidget(
        text(L10n::tr("Metered connection"), weighted(TextStyle::caption, QFont::Medium), Level::secondary, 0.7), 2);
  if (c.refresh) {
    // The host reloads the widget's timeline on any click, so the button only has to be there.
    auto* refresh = new QToolButton;
    refresh->setAutoRaise(true);
    refresh->setIcon(
        avrine::views::symbols::icon("arrow.clockwise", avrine::views::level(Level::secondary, w->palette()), 14));
    refresh->setAccessibleName(qs(L10n::tr("Refresh")));
    // The object name lets other code find the button with findChild.
    refresh->setObjectName("refresh");
    l->addWidget(refresh, 0, Qt::AlignVCenter);
  }
  w->setLayout(l);
  return w;
}

QWidget* rateRow(const std::string& symbol, const std::string& spoken, const std::string& value) {
  auto* w = new QWidget;
  auto* l = row(4);
  auto* s = new Symbol(symbol, TextStyle::callout, Level::secondary);
  s->setAccessibleName(qs(spoken));
  l->addWidget(s, 0, Qt::AlignVCenter);
  l->addWidget(text(value, figureFont(20), Level::primary, 0.7), 1);
  w->setLayout(l);
  speak(w, spoken + " " + value);
  return w;
}

// Exactly one of three bodies follows the header. Staleness is tested before tracking, so an old
// snapshot asks for an update and makes no statement about whether tracking is on.
QWidget* ratesBlock(const Content& c) {
  auto* w = new QWidget;
  auto* l = column(4);
  l->addWidget(header(c));
  addSpacer(l);
  if (c.stale) {
    l->addWidget(text(L10n::tr("Open Avrine to update"), TextStyle::callout, Level::secondary, 1, 2));
  } else if (!c.tracking) {
    l->addWidget(text(L10n::tr("Network tracking is off"), TextStyle::callout, Level::secondary, 1, 2));
  } else {
    auto* rates = column(0);
    rates->addWidget(rateRow("arrow.down", L10n::tr("Download"), c.downloadText));
    rates->addWidget(rateRow("arrow.up", L10n::tr("Upload"), c.uploadText));
    l->addLayout(rates);
    // Rates and today's rows are independent: with no row for today the two rates still stand,
    // with a sentence below them.
    if (!c.today.empty()) {
      auto* today = column(1);
      today->addWidget(footnote(L10n::tr("Today"), Level::secondary));
      for (const ListRow& r : c.today) today->addWidget(listRow(r));
      l->addLayout(today);
    } else {
      l->addWidget(text(L10n::tr("No network activity yet"), TextStyle::caption, Level::secondary));
    }
  }
  w->setLayout(l);
  return w;
}

}  // namespace

// The cast is unchecked, so the entry must be a NetworkWidget::Entry, the type
// SnapshotWidget<Entry> creates. Any family other than medium is laid out and surfaced as small.
std::unique_ptr<QWidget> Widget::view(const widgets::Entry& base, Family family) const {
  const Content c = content(static_cast<const Entry&>(base));
  if (family == Family::medium) {
    auto* l = row(16);
    l->addWidget(ratesBlock(c), 1);
    auto* right = column(4);
    if (c.stale || !c.tracking) {
      // The stretch keeps the column's footer at the bottom when there are no apps or chart above
      // it.
      right->addStretch(1);
    } else {
      auto* apps = column(2);
      apps->addWidget(text(L10n::tr("Apps using the most data"), TextStyle::caption2, Level::secondary, 0.8));
      if (c.apps.empty()) {
        apps->addWidget(text(c.appsEmpty, TextStyle::caption, Level::secondary));
      } else {
        for (const ListRow& r : c.apps) apps->addWidget(listRow(r));
      }
      right->addLayout(apps);
      right->addStretch(1);
      if (!c.chart.empty()) right->addWidget(new ActivityChart(c.chart));
    }
    if (c.footer) right->addWidget(footnote(*c.footer));
    auto* rw = new QWidget;
    rw->setLayout(right);
    l->addWidget(rw, 1);
    return surface(family, l, displayName());
  }
  auto* l = column(4);
  l->addWidget(ratesBlock(c), 1);
  // The medium size shows a footer whenever there is one; here footerInSmall must agree as well.
  if (c.footer && c.footerInSmall) l->addWidget(footnote(*c.footer));
  return surface(Family::small, l, displayName());
}

}  // namespace avrine::NetworkWidget
