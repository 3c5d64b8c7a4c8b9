/*
 * Builds the seven cards of the battery page once and refills them from each set of page data. The
 * constructor makes the cards without titles, and refresh then addresses them by their index in
 * sections_, so the order of creation fixes both the order on screen and the meaning of each
 * index. The first card keeps its widgets: the health chart, a text that takes the chart's place
 * while there is too little to draw, and the projection. The other cards are emptied and rebuilt
 * on each refresh. What the rows say is decided in BatteryDetails; the code here only lays it out.
 */
#include "app/ui/window/battery/battery_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/chart_core.h"
#include "shared/views/history_chart.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;

// The health of each day as a pink monotone line with its points, over the page's domain.
class HealthChart final : public views::ChartCanvas {
 public:
  explicit HealthChart(QWidget* parent) : ChartCanvas(parent) {
    setFixedHeight(140);
    setTimeLabels(true);
    setAccessibleName(qs(L10n::tr("Battery health by day")));
  }
  // Takes the points over and derives both axes from them. The projection sentence becomes the
  // accessible value, since the drawn line itself offers no text to a screen reader.
  void setPoints(std::vector<BatteryDetails::HealthPoint> points, const std::string& projection) {
    points_ = std::move(points);
    const auto domain = BatteryDetails::healthDomain(points_);
    std::vector<AxisMark> marks;
    // The label drops the fraction instead of rounding it, so a mark at 92.5 would read 92%.
    for (double v : views::chart::niceValues(domain.lower, domain.upper, 4))
      marks.push_back({v, L10n::tr("%lld%", {static_cast<std::int64_t>(std::trunc(v))})});
    setYScale(domain.lower, domain.upper, marks);
    // A time axis needs two ends. With fewer points the earlier domain stays, which doesn't show
    // because refresh hides the chart in that case.
    if (points_.size() >= 2) setDomain({points_.front().day, points_.back().day});
    setProperty("accessibleValue", qs(projection));
    update();
  }

 protected:
  void paintMarks(QPainter& p) override {
    const QColor pink = views::tint(views::Tint::pink, palette());
    std::vector<views::chart::Point> pts;
    // Health is a fraction while the scale set in setPoints is in percent, so 0.87 has to be
    // plotted at 87.
    for (const auto& h : points_) pts.push_back({xFor(h.day), yFor(h.health * 100)});
    QPainterPath path;
    // front() on an empty vector is undefined, and painting can come before there are any points.
    if (!pts.empty()) path.moveTo(pts.front().x, pts.front().y);
    for (const auto& c : views::chart::monotoneCurve(pts)) path.cubicTo(c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.to.x, c.to.y);
    p.strokePath(path, QPen(pink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The dots are filled only; with a pen they would get an outline and grow past their radius of
    // 2.
    p.setPen(Qt::NoPen);
    p.setBrush(pink);
    for (const auto& pt : pts) p.drawEllipse(QPointF(pt.x, pt.y), 2, 2);
  }

 private:
  std::vector<BatteryDetails::HealthPoint> points_;
};

namespace {

// Puts a title at the left and the given widget at the right edge, with the stretch between them
// taking up the spare width. The value widget may come without a parent, as the row adopts it
// here. The caller still has to add the returned row to a layout.
QWidget* labelledRow(const QString& title, QWidget* value, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 2, 0, 2);
  h->setSpacing(12);
  auto* t = new Text(title, TextStyle::body, row);
  h->addWidget(t, 0, Qt::AlignTop);
  h->addStretch(1);
  value->setParent(row);
  h->addWidget(value, 0, Qt::AlignTop);
  return row;
}

}  // namespace

BatteryPage::BatteryPage(QWidget* parent) : Page(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new views::SectionScroll(this);
  layout->addWidget(scroll);
  // The count must match refresh, which uses the indexes 0 to 6 without checking them.
  for (int i = 0; i < 7; ++i) {
    const Section s = addSection(QString());
    scroll->addWidget(s.card);
  }
  // Created without a parent: adding them to the first card's layout below hands them to the
  // widget that carries that layout, which then owns them.
  chart_ = new HealthChart(nullptr);
  chartEmpty_ =
      new Text(qs(L10n::tr("Avrine records your battery’s capacity once a day. The trend appears after a few days.")),
               TextStyle::body);
  chartEmpty_->setLevel(Level::secondary);
  chartEmpty_->setWordWrap(true);
  projection_ = new Text(QString(), TextStyle::callout);
  projection_->setLevel(Level::secondary);
  projection_->setWordWrap(true);
  QVBoxLayout* first = sections_[0].rows;
  first->addWidget(chart_);
  first->addWidget(chartEmpty_);
  first->addWidget(projection_);
}

// Returns a copy of the two pointers, so the result stays usable when sections_ grows and moves
// its elements.
BatteryPage::Section BatteryPage::addSection(const QString& title) {
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(6);
  auto* card = new views::Card(title, std::nullopt, body);
  sections_.push_back({card, rows});
  return sections_.back();
}

// Empties a layout until takeAt gives null. Deleting a layout item doesn't delete its widget, so
// the widget is released separately, and through deleteLater because one of its own events may
// still be in progress. Only for cards whose rows are rebuilt: on the first card it would destroy
// the chart that chart_ points to.
void BatteryPage::clear(QVBoxLayout* rows) {
  while (QLayoutItem* item = rows->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
}

void BatteryPage::addRows(QVBoxLayout* rows, const std::vector<BatteryDetails::Row>& list) {
  QWidget* parent = rows->parentWidget();
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The divider goes before each row except the first, so there is none above the list or below
    // it.
    if (i > 0) rows->addWidget(new views::Hairline(Qt::Horizontal, parent));
    const auto& r = list[i];
    auto* value = new Text(qs(r.value.value_or("—")), TextStyle::body);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QWidget* row = labelledRow(qs(r.title), value, parent);
    row->setToolTip(qs(r.help));
    // Title and value are read out as one phrase, such as "Cycles, 312".
    row->setAccessibleName(qs(r.title) + ", " + value->text());
    rows->addWidget(row);
  }
}

void BatteryPage::refresh(const PageData& data, Date now) {
  const auto& daily = data.model.daily;
  // 1. Health over time.
  auto points = BatteryDetails::healthPoints(daily);
  const std::string projection = BatteryDetails::projectionText(daily);
  // Decided before points is moved into the chart further down; after the move its size says
  // nothing reliable.
  const bool chart = points.size() >= 2;
  sections_[0].card->titleText()->setText(qs(L10n::tr("Health over time")));
  chart_->setVisible(chart);
  chartEmpty_->setVisible(!chart);
  chart_->setPoints(std::move(points), projection);
  projection_->setText(qs(projection));

  // 2. Charging habits.
  const auto habits = BatteryDetails::habits(daily, now);
  // The reference holds because sections_ stops growing once the constructor is done.
  Section& habitSection = sections_[1];
  habitSection.card->setVisible(habits.has_value());
  // Cleared even when there are no habits, so a hidden card doesn't keep the rows of an earlier
  // refresh.
  clear(habitSection.rows);
  if (habits) {
    habitSection.card->titleText()->setText(qs(habits->header));
    QWidget* parent = habitSection.rows->parentWidget();
    for (std::size_t i = 0; i < habits->rows.size(); ++i) {
      if (i > 0) habitSection.rows->addWidget(new views::Hairline(Qt::Horizontal, parent));
      const auto& h = habits->rows[i];
      auto* block = new QWidget(parent);
      auto* stack = new QVBoxLayout(block);
      stack->setContentsMargins(0, 0, 0, 0);
      stack->setSpacing(2);
      stack->addWidget(labelledRow(qs(h.title), new Text(qs(h.value), TextStyle::body), block));
      auto* note = new Text(qs(h.note), TextStyle::caption, block);
      note->setLevel(Level::secondary);
      note->setWordWrap(true);
      stack->addWidget(note);
      habitSection.rows->addWidget(block);
    }
  }

  // 3. Health, with the service verdict.
  Section& health = sections_[2];
  health.card->titleText()->setText(qs(L10n::tr("Health")));
  clear(health.rows);
  addRows(health.rows, BatteryDetails::healthRows(data.reading));
  if (const auto service = BatteryDetails::serviceRow(data.reading)) {
    QWidget* parent = health.rows->parentWidget();
    health.rows->addWidget(new views::Hairline(Qt::Horizontal, parent));
    auto* verdict = new views::SymbolLabel(service->symbol, qs(service->text), TextStyle::body);
    verdict->setSymbolTint(service->tint);
    // A verdict with a tint colors its text like its symbol; without one the text falls back to
    // the secondary level.
    if (service->tint)
      verdict->title()->setTint(service->tint);
    else
      verdict->title()->setLevel(Level::secondary);
    verdict->title()->setWordWrap(true);
    health.rows->addWidget(labelledRow(qs(L10n::tr("Service")), verdict, parent));
  }

  // 4. Right now.
  sections_[3].card->titleText()->setText(qs(L10n::tr("Right now")));
  clear(sections_[3].rows);
  addRows(sections_[3].rows, BatteryDetails::rightNowRows(data.reading, data.estimate));

  // 5. Estimates.
  sections_[4].card->titleText()->setText(qs(L10n::tr("Estimates")));
  clear(sections_[4].rows);
  addRows(sections_[4].rows, BatteryDetails::estimateRows(data.estimate, data.reading, now));

  // 6. System, while a load is known.
  const auto system = BatteryDetails::systemRows(data.load);
  sections_[5].card->setVisible(system.has_value());
  sections_[5].card->titleText()->setText(qs(L10n::tr("System")));
  clear(sections_[5].rows);
  if (system) addRows(sections_[5].rows, *system);

  // 7. Each battery, where the laptop has several.
  const auto batteries = BatteryDetails::batteryRows(data.batteries);
  sections_[6].card->setVisible(!batteries.empty());
  sections_[6].card->titleText()->setText(qs(L10n::tr("Batteries")));
  clear(sections_[6].rows);
  addRows(sections_[6].rows, batteries);
}

QWidget* BatteryPage::healthChart() const { return chart_; }

// Visibility is asked relative to this page, so the result is right even while the page itself
// isn't on screen; isVisible would then be false for each card.
std::vector<QString> BatteryPage::sectionTitles() const {
  std::vector<QString> out;
  for (const auto& s : sections_)
    if (s.card->isVisibleTo(this)) out.push_back(s.card->titleText()->text());
  return out;
}

}  // namespace avrine
