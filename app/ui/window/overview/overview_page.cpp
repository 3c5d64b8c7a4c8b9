/*
 * Builds the overview's widgets once and fills them again on each refresh() from the page data and
 * the time given. OverviewContent decides the figures, colours and visible parts, while the code
 * here measures, arranges and paints. ChargeRing keeps its arcs in a picture and draws that again
 * only when something it depends on changes. OverviewHeader moves the facts beside or below the
 * sentences; after a change of its texts or of the facts' visibility it has to be told to arrange
 * itself, as refresh() does.
 */
#include "app/ui/window/overview/overview_page.h"

#include <QConicalGradient>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/window/common/charger_banner.h"
#include "app/ui/window/common/power_flow_label.h"
#include "app/ui/window/overview/sleep_periods_card.h"
#include "app/ui/window/common/top_apps_view.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/avrine_bar.h"
#include "shared/views/history_chart.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;

// ChargeRing

ChargeRing::ChargeRing(QWidget* parent) : QWidget(parent) { setFixedSize(128, 128); }

// charging_ is worked out once here because the accessible name and the arc colour in arcs() both
// go by it. now_ is kept for the battery symbol, which is chosen at paint time.
void ChargeRing::setEstimate(const Estimate& estimate, Date now) {
  estimate_ = estimate;
  now_ = now;
  charging_ = OverviewContent::ringCharging(estimate.state);
  setAccessibleName(qs(OverviewContent::ringAccessibilityLabel(estimate, charging_)));
  update();
}

namespace {
// The stroke width of the ring. The inset of the circle and the room left for the percent are
// derived from it, so a change here moves both.
constexpr double kRingLine = 12;
}

// Collects what the ring picture depends on: colours, span, size and pixel ratio. A theme change
// or a move to another screen thus makes the comparison in paintEvent() fail and the picture is
// drawn again. Qt counts arc spans in sixteenths of a degree, negative for clockwise: a fraction
// of 0.5 gives -2880, and 0 gives -57 through the minimum.
ChargeRing::Arcs ChargeRing::arcs() const {
  const QPalette& pal = palette();
  const double fraction = std::clamp(estimate_.fraction, 0.0, 1.0);
  // From the top, clockwise; at least 1 % of the arc.
  return {views::level(Level::quaternary, pal),
          views::tint(OverviewContent::ringColor(estimate_.fraction, charging_), pal),
          static_cast<int>(-std::max(fraction, 0.01) * 360 * 16), size(), devicePixelRatioF()};
}

// Only the track and the arc are cached in the picture. Percent and symbol are painted on top each
// time, so they can change without new arcs.
void ChargeRing::paintEvent(QPaintEvent*) {
  const Arcs now = arcs();
  if (drawn_ != now) {
    // Sized in device pixels and then given the ratio, so the painter below still works in logical
    // units: at a ratio of 2 the ring of 128 gets 256 pixels.
    arcsPicture_ = QPixmap(now.size * now.dpr);
    arcsPicture_.setDevicePixelRatio(now.dpr);
    arcsPicture_.fill(Qt::transparent);
    QPainter a(&arcsPicture_);
    a.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half the stroke, 6, is taken off each side; otherwise the
    // outer half would be cut off at the picture's edge.
    const QRectF ring =
        QRectF(QPointF(0, 0), QSizeF(now.size)).adjusted(kRingLine / 2, kRingLine / 2, -kRingLine / 2, -kRingLine / 2);
    a.setPen(QPen(now.track, kRingLine, Qt::SolidLine, Qt::FlatCap));
    a.drawEllipse(ring);
    // Qt's conical gradients run counter-clockwise while the arc runs clockwise. The arc therefore
    // begins at the top with the lighter colour and nears the plain tint as it approaches a full
    // turn.
    QConicalGradient gradient(ring.center(), 90);
    gradient.setColorAt(0, now.arc);
    gradient.setColorAt(1, now.arc.lighter(130));
    a.setPen(QPen(QBrush(gradient), kRingLine, Qt::SolidLine, Qt::RoundCap));
    // Qt measures start angles from three o'clock, so 90 degrees is the top of the ring.
    a.drawArc(ring, 90 * 16, now.span);
    drawn_ = now;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  p.drawPixmap(0, 0, arcsPicture_);

  p.setPen(views::level(Level::primary, pal));
  const QString percent = qs(StatusText::percentText(estimate_.percent()));
  // The percent keeps inside the ring: a wide "100 %" gets a smaller size.
  QFont big = views::textFont(30, QFont::Bold);
  // For a width of 128 this leaves 128 - 24 - 12 = 92. A percent text 115 wide is then scaled from
  // 30 to 30 * 92 / 115 = 24 pixels.
  const double inner = width() - 2 * kRingLine - 12;
  const double natural = QFontMetricsF(big).horizontalAdvance(percent);
  if (natural > inner) big.setPixelSize(static_cast<int>(30 * inner / natural));
  p.setFont(big);
  const QFontMetricsF m(big);
  const double symbolSize = 16;
  // Percent and symbol are centred as one block, so the percent stands above the middle by half
  // the symbol's height.
  const double total = m.height() + symbolSize;
  const double top = (height() - total) / 2;
  p.drawText(QRectF(0, top, width(), m.height()), Qt::AlignCenter, percent);
  const QPixmap symbol =
      views::symbols::pixmap(StatusText::batterySymbol(estimate_, now_), static_cast<int>(symbolSize),
                             views::level(Level::secondary, pal), devicePixelRatioF());
  if (!symbol.isNull()) p.drawPixmap(QPointF((width() - symbolSize) / 2, top + m.height()), symbol);
}

// OverviewHeader

OverviewHeader::OverviewHeader(QWidget* ring, QWidget* sentences, views::Text* headline, QWidget* facts,
                               QWidget* parent)
    : QWidget(parent),
      ring_(ring),
      sentences_(sentences),
      headline_(headline),
      facts_(facts),
      divider_(new views::Hairline(Qt::Vertical, this)),
      grid_(new QGridLayout(this)) {
  grid_->setContentsMargins(0, 0, 0, 0);
  // The gaps are columns of their own: the one right of the divider is narrower than the others.
  grid_->setHorizontalSpacing(0);
  // Columns 0, 2, 4 and 6 are for the ring, the sentences, the divider and the facts; 1, 3 and 5
  // are the gaps between them.
  grid_->setColumnMinimumWidth(1, OverviewContent::kHeaderSpacing);
  grid_->setColumnMinimumWidth(3, OverviewContent::kHeaderSpacing);
  grid_->setColumnMinimumWidth(5, OverviewContent::kFactsPadding);
  grid_->setVerticalSpacing(16);
  for (QWidget* w : {ring_, sentences_, facts_}) w->setParent(this);
  arrange();
}

void OverviewHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

// The viewport is watched as well, because the scrolled content can keep its width while the
// viewport shrinks, and the header then gets no resize event of its own.
void OverviewHeader::followViewport(QScrollArea* area) {
  area_ = area;
  area->viewport()->installEventFilter(this);
  arrange();
}

// Only looks on: the event is passed to the base class and not consumed, so the viewport still
// handles its resize.
bool OverviewHeader::eventFilter(QObject* watched, QEvent* event) {
  if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize) arrange();
  return QWidget::eventFilter(watched, event);
}

// Gives the width that can be seen, taking off what the content sticks out beyond the viewport: a
// header of 700 in content of 800 with a viewport of 720 has 620. Before the header has a width,
// its size hint stands in.
int OverviewHeader::room() const {
  const int own = width() > 0 ? width() : sizeHint().width();
  if (!area_ || !area_->widget()) return own;
  return own - std::max(0, area_->widget()->width() - area_->viewport()->width());
}

void OverviewHeader::arrange() {
  // The headline on one line, and no less than the widest piece of the sentences that does not wrap.
  const int headlineWidth = std::max(QFontMetrics(headline_->font()).horizontalAdvance(headline_->text()) + 1,
                                     sentences_->minimumSizeHint().width());
  // isHidden() tells whether the facts were hidden on purpose. isVisible() would also be false
  // while the window is not yet shown, and the facts would then be left out of the first
  // measurement.
  const int factsWidth = facts_->isHidden() ? 0 : std::max(facts_->minimumWidth(), facts_->sizeHint().width());
  const bool beside = facts_->isHidden() || OverviewContent::factsBeside(room(), headlineWidth, factsWidth);
  // Set before the early return, since the facts can appear or vanish while the arrangement itself
  // stays "beside".
  divider_->setVisible(beside && !facts_->isHidden());
  if (beside_ == beside) return;
  // Stored before the grid is touched, so an arrange() set off by the changes below stops at the
  // check above when it reaches the same answer.
  beside_ = beside;
  // All four leave their cells first. The divider is not put back when the facts go below, so its
  // old cell has to be emptied here.
  for (QWidget* w : {ring_, sentences_, static_cast<QWidget*>(divider_), facts_}) grid_->removeWidget(w);
  for (int c = 0; c < 7; ++c) grid_->setColumnStretch(c, 0);
  // With the facts below, the ring spans both rows, so the facts can start right under the
  // sentences and need not wait for the ring to end.
  grid_->addWidget(ring_, 0, 0, beside ? 1 : 2, 1, Qt::AlignTop);
  grid_->addWidget(sentences_, 0, 2, Qt::AlignVCenter);
  grid_->setColumnStretch(2, 1);
  // Below the sentences the facts need no gaps right of them.
  grid_->setColumnMinimumWidth(3, beside ? OverviewContent::kHeaderSpacing : 0);
  grid_->setColumnMinimumWidth(5, beside ? OverviewContent::kFactsPadding : 0);
  if (beside) {
    // The separator between the sentences and the facts, as tall as the header.
    grid_->addWidget(divider_, 0, 4);
    grid_->addWidget(facts_, 0, 6, Qt::AlignVCenter);
    // Replaces the top alignment given when the ring was added, so ring, sentences and facts share
    // one middle line.
    grid_->setAlignment(ring_, Qt::AlignVCenter);
  } else {
    grid_->addWidget(facts_, 1, 2, Qt::AlignTop);
  }
}

// OverviewPage

namespace {
// The facts column is at least this wide, however short its texts.
constexpr int kFactsMinimum = 220;
}  // namespace

// Creates the parts in the order in which they stand on the page. refresh() later changes only
// texts, data and visibility, apart from the rows of the facts, whose number can vary.
OverviewPage::OverviewPage(AppQuitter* quitter, QWidget* parent) : Page(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new views::SectionScroll(this);
  layout->addWidget(scroll);

  // Header: ring, the sentences with the bar, the facts.
  ring_ = new ChargeRing;
  auto* sentencesWidget = new QWidget;
  auto* sentences = new QVBoxLayout(sentencesWidget);
  sentences->setContentsMargins(0, 0, 0, 0);
  sentences->setSpacing(6);
  // The page's main figure, at its full size in every language: a long headline wraps.
  headline_ = new Text(QString(), TextStyle::body, sentencesWidget);
  headline_->setFont(views::textFont(34, QFont::Bold));
  headline_->setWordWrap(true);
  subline_ = new Text(QString(), TextStyle::title3, sentencesWidget);
  subline_->setLevel(Level::secondary);
  subline_->setWordWrap(true);
  range_ = new Text(QString(), TextStyle::callout, sentencesWidget);
  range_->setLevel(Level::tertiary);
  range_->setWordWrap(true);
  bar_ = new views::AvrineBarView(false, sentencesWidget);
  flow_ = new PowerFlowLabelView(sentencesWidget);
  sentences->addWidget(headline_);
  sentences->addWidget(subline_);
  sentences->addWidget(range_);
  sentences->addWidget(flow_);
  sentences->addSpacing(8);
  sentences->addWidget(bar_);
  facts_ = new QWidget;
  facts_->setMinimumWidth(kFactsMinimum);
  factsGrid_ = new QGridLayout(facts_);
  factsGrid_->setContentsMargins(0, 0, 0, 0);
  factsGrid_->setHorizontalSpacing(12);
  factsGrid_->setVerticalSpacing(6);
  // The labels take their width; the values the rest.
  factsGrid_->setColumnStretch(1, 1);
  header_ = new OverviewHeader(ring_, sentencesWidget, headline_, facts_);
  scroll->addWidget(new views::Card(std::nullopt, std::nullopt, header_));
  header_->followViewport(scroll);

  banner_ = new ChargerBanner;
  scroll->addWidget(banner_);

  auto* grid = new views::AdaptiveGrid(190, 12);
  // Rows of equal length (eight, four or two tiles): a wider page never makes a ragged row of narrower
  // tiles.
  grid->setEvenRows(true);
  // The tiles start empty and are matched by index to the list from OverviewContent::tiles().
  for (int i = 0; i < 8; ++i) {
    auto* tile = new views::StatTile({});
    tiles_.push_back(tile);
    grid->addWidget(tile);
  }
  scroll->addWidget(grid);

  auto* todayContent = new QWidget;
  auto* todayStack = new QVBoxLayout(todayContent);
  todayStack->setContentsMargins(0, 0, 0, 0);
  todayEmpty_ = new Text(qs(L10n::tr("History appears after a few minutes.")), TextStyle::body, todayContent);
  todayEmpty_->setLevel(Level::secondary);
  // The window is 28800 seconds, the eight hours that the card's title names.
  chart_ = new views::HistoryChartView({.window = OverviewContent::kTodayWindow}, todayContent);
  todayStack->addWidget(todayEmpty_);
  todayStack->addWidget(chart_);
  today_ = new views::Card(qs(L10n::tr("Last 8 hours")), QString(), todayContent);
  scroll->addWidget(today_);

  topApps_ = new TopAppsView(quitter);
  topAppsCard_ = new views::Card(qs(L10n::tr("Using the most energy")), qs(L10n::tr("Last 24 hours")), topApps_);
  scroll->addWidget(topAppsCard_);

  sleep_ = new SleepPeriodsCardView;
  scroll->addWidget(sleep_);
}

void OverviewPage::refresh(const PageData& data, Date now) {
  const Estimate& e = data.estimate;
  ring_->setEstimate(e, now);
  headline_->setText(qs(StatusText::headline(e, now)));
  headline_->setAccessibleName(headline_->text());
  const auto subline = StatusText::subline(e, now);
  subline_->setVisible(subline.has_value());
  // Without a subline the text is emptied as well as hidden, so no old sentence stays in the
  // label; the range below is handled alike.
  subline_->setText(qs(subline.value_or(std::string())));
  const auto range = StatusText::likelyRange(e);
  range_->setVisible(range.has_value());
  range_->setText(qs(range.value_or(std::string())));
  flow_->setReading(data.reading);
  bar_->setVisible(OverviewContent::showsBar(e));
  bar_->setEstimate(e, now);
  bar_->setAccessibleName(qs(StatusText::accessibilitySummary(e, now)));

  facts_->setVisible(data.reading.has_value());
  // Without a reading the list is empty, which also removes the old rows.
  refreshFacts(data.reading ? OverviewContent::facts(*data.reading) : std::vector<OverviewContent::Fact>{});
  // Comes after the headline, the facts' visibility and their minimum width are set, since
  // arrange() measures all three. New texts need not resize the header, so its resize handler
  // cannot be relied on here.
  header_->arrange();

  banner_->refresh(data.reading, e);

  const auto tiles = OverviewContent::tiles(e, data.reading, data.load, data.model.stats);
  // Bounded by both lists, so a difference in length leaves tiles out instead of reading past an
  // end.
  for (std::size_t i = 0; i < tiles.size() && i < tiles_.size(); ++i) tiles_[i]->setData(tiles[i]);

  today_->setSubtitle(qs(OverviewContent::todaySubtitle(data.model.stats, data.reading)));
  const bool chart = OverviewContent::showsChart(data.model.todayPoints);
  todayEmpty_->setVisible(!chart);
  chart_->setVisible(chart);
  chart_->setPoints(data.model.todayPoints, now);
  // Beside the header's live percent the legend shows the live reading too.
  chart_->setLive(views::HistoryChart::livePoint(e, data.reading, now));

  const bool topApps = OverviewContent::showsTopApps(data.trackApps, data.model.overviewApps);
  topAppsCard_->setVisible(topApps);
  // A hidden card keeps its last values; they are replaced in the same refresh that shows it
  // again.
  if (topApps) topApps_->setValues(data.model.overviewApps, L10n::tr("the last 24 hours"), data.model.overviewBattery);

  sleep_->setVisible(data.sleepPeriods.has_value());
  if (data.sleepPeriods) sleep_->setPeriods(*data.sleepPeriods, SleepPeriodsCard::kOverviewLimit);
}

void OverviewPage::refreshFacts(const std::vector<OverviewContent::Fact>& facts) {
  // The rows stay while there are as many facts: a new reading only sets their texts.
  if (facts.size() != factRows_.size()) {
    // Deleting a layout item does not delete its widget, so both are deleted. The remaining items
    // move up, so index 0 is taken until nothing is left.
    while (QLayoutItem* item = factsGrid_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    // These pairs point at the labels just deleted, so they go before new rows are added.
    factRows_.clear();
    for (int row = 0; row < static_cast<int>(facts.size()); ++row) {
      auto* label = new Text(QString(), TextStyle::callout, facts_);
      label->setLevel(Level::secondary);
      auto* value = new Text(QString(), TextStyle::callout, facts_);
      value->setTextInteractionFlags(Qt::TextSelectableByMouse);
      factsGrid_->addWidget(label, row, 0);
      factsGrid_->addWidget(value, row, 1);
      factRows_.emplace_back(label, value);
    }
  }
  // Both lists have the same length by now, either because it had not changed or because the rows
  // were just made to match, so factRows_[i] exists for each fact.
  for (std::size_t i = 0; i < facts.size(); ++i) {
    factRows_[i].first->setText(qs(facts[i].label));
    factRows_[i].second->setText(qs(facts[i].value));
  }
  // No narrower than its texts: the facts are never cut to make room for the sentences.
  facts_->setMinimumWidth(std::max(kFactsMinimum, factsGrid_->minimumSize().width()));
}

}  // namespace avrine
