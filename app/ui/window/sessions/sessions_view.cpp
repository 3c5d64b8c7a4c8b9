#include "app/ui/window/sessions/sessions_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/segmented.h"
#include "shared/views/symbols.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Tint;

namespace SessionsView {

namespace {
const std::string kDash = "—";

std::int64_t wholePercent(double fraction) { return cal::roundToInteger(fraction * 100); }

// A charging session and its filter are "Laden" in German, not the battery state "Lädt".
std::string chargingTitle() { return L10n::trIn("sessions", "Charging"); }
}  // namespace

std::string filterTitle(Filter filter) {
  if (!filter) return L10n::tr("All");
  return *filter == BatterySession::Kind::battery ? L10n::tr("On battery") : chargingTitle();
}

std::vector<BatterySession> filtered(const std::vector<BatterySession>& sessions, Filter filter) {
  if (!filter) return sessions;
  std::vector<BatterySession> out;
  for (const auto& s : sessions)
    if (s.kind == *filter) out.push_back(s);
  return out;
}

std::string countText(std::size_t count) {
  if (count == 1) return L10n::tr("Last 30 days · 1 session");
  return L10n::tr("Last 30 days · %lld sessions", {static_cast<std::int64_t>(count)});
}

std::string rateText(const BatterySession& session) {
  const double seconds = session.end - session.start;
  if (seconds < 600) return kDash;
  const double rate = std::fabs(session.endFraction - session.startFraction) / (seconds / 3600) * 100;
  return L10n::tr("%@% per hour", {cal::formatFixed(rate, 0)});
}

Row row(const BatterySession& s, const cal::Calendar& calendar) {
  const bool charging = s.kind == BatterySession::Kind::charging;
  Row r;
  r.symbol = charging ? "bolt.fill" : "battery.50percent";
  r.tint = charging ? Tint::green : Tint::orange;
  r.kind = charging ? chargingTitle() : L10n::tr("On battery");
  r.started = calendar.weekdayDayMonth(s.start) + ", " + calendar.shortTime(s.start);
  r.duration = StatusText::durationText(s.end - s.start);
  r.charge = L10n::tr("%lld% → %lld%", {wholePercent(s.startFraction), wholePercent(s.endFraction)});
  // From the unrounded fractions: 80.4 % → 60.5 % is a change of 20, not of 80 − 61.
  const std::int64_t change = wholePercent(std::fabs(s.endFraction - s.startFraction));
  r.change = charging ? L10n::tr("+%lld%", {change}) : L10n::tr("−%lld%", {change});
  r.averagePower = s.averageWatts ? L10n::tr("%@ W", {cal::formatFixed(*s.averageWatts, 1)}) : kDash;
  r.rate = rateText(s);
  return r;
}

std::vector<std::string> columnTitles() {
  return {"",
          L10n::tr("Started"),
          L10n::tr("Duration"),
          L10n::tr("Charge"),
          L10n::tr("Change"),
          L10n::tr("Average power"),
          L10n::tr("Rate")};
}

namespace {
// `text` with the space nearest its middle made a line break; none without a space.
std::string breakNearestMiddle(const std::string& text) {
  std::size_t best = std::string::npos;
  const double middle = static_cast<double>(text.size()) / 2;
  for (std::size_t i = text.find(' '); i != std::string::npos; i = text.find(' ', i + 1))
    if (best == std::string::npos ||
        std::fabs(static_cast<double>(i) - middle) < std::fabs(static_cast<double>(best) - middle))
      best = i;
  if (best == std::string::npos) return text;
  std::string out = text;
  out[best] = '\n';
  return out;
}
}  // namespace

std::string twoLineTitle(const std::string& title) { return breakNearestMiddle(title); }

std::string twoLineDuration(const std::string& duration) {
  // Two figures with their units ("2 h 50 min", its spaces no-break ones or plain) break after the first
  // unit, at the second of their three spaces; one figure ("45 min") stays whole.
  static constexpr std::string_view kNoBreak = "\u00a0";
  std::vector<std::pair<std::size_t, std::size_t>> spaces;  // where each space starts, and its length
  for (std::size_t i = 0; i < duration.size(); ++i) {
    if (duration[i] == ' ')
      spaces.emplace_back(i, 1);
    else if (duration.compare(i, kNoBreak.size(), kNoBreak) == 0)
      spaces.emplace_back(i, kNoBreak.size());
  }
  if (spaces.size() < 3) return duration;
  std::string out = duration;
  out.replace(spaces[1].first, spaces[1].second, "\n");
  return out;
}

}  // namespace SessionsView

namespace {
constexpr int kPageMargin = 20;
constexpr int kSymbolColumn = 24;
constexpr int kLeastColumnGap = 6;
constexpr int kLastNarrowing = 3;
enum class Column { symbol, started, duration, charge, change, averagePower, rate, count };
int at(Column c) { return static_cast<int>(c); }
// A row of `lines` lines of body text.
int rowHeight(int lines) { return QFontMetrics(views::textFont(views::TextStyle::body)).height() * lines + 10; }
}  // namespace

SessionsPage::SessionsPage(QWidget* parent) : Page(parent) {
  // The table keeps the page margin the filter above it has, and the content width of the other pages'
  // columns, centred in a wider window.
  auto* stack = new QVBoxLayout(views::centredColumn(this));
  stack->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
  stack->setSpacing(12);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  picker_ = new views::Segmented(qs(L10n::tr("Show")), this);
  for (const auto& f : SessionsView::kFilters) picker_->addSegment(qs(SessionsView::filterTitle(f)));
  picker_->setMaximumWidth(320);
  picker_->setCurrent(0);
  picker_->onChosen = [this](int index) { setFilter(SessionsView::kFilters[index]); };
  header->addWidget(picker_, 1);
  header->addStretch(1);
  count_ = new views::Text(QString(), views::TextStyle::callout, this);
  count_->setLevel(Level::secondary);
  header->addWidget(count_);
  stack->addLayout(header);

  table_ = new QTableWidget(0, at(Column::count), this);
  table_->setAccessibleName(qs(L10n::tr("Sessions")));
  setNarrowing(0);
  table_->verticalHeader()->hide();
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setFrameShape(QFrame::NoFrame);
  table_->setIconSize(QSize(16, 16));
  table_->setWordWrap(false);
  // Only a start is ever cut short (the narrowest page): its weekday goes, its date and time stay.
  table_->setTextElideMode(Qt::ElideLeft);
  QHeaderView* columns = table_->horizontalHeader();
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setHighlightSections(false);
  columns->setMinimumSectionSize(kSymbolColumn);
  columns->setSectionResizeMode(at(Column::symbol), QHeaderView::Fixed);
  columns->resizeSection(at(Column::symbol), kSymbolColumn);
  // The table stands in a card as the other pages' lists do; the card grows with the page.
  tableCard_ = new views::Card(std::nullopt, std::nullopt, table_, this);
  tableCard_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Its rows run from edge to edge of the card, as a list's do: the columns keep the card's padding.
  tableCard_->layout()->setContentsMargins(0, views::Card::kPadding / 2, 0, views::Card::kPadding / 2);
  stack->addWidget(tableCard_, 1);
  // A table grown or narrowed, or a scroll bar come or gone, gives the columns another width to fit.
  table_->viewport()->installEventFilter(this);

  empty_ = new views::EmptyState("list.bullet.rectangle", qs(L10n::tr("No sessions yet")),
                                 qs(L10n::tr("Each time you unplug or charge, a session appears here.")), this);
  stack->addWidget(empty_, 1);
  rebuild();
}

void SessionsPage::refresh(const PageData& data, Date) {
  if (data.model.sessions == sessions_) return;
  sessions_ = data.model.sessions;
  rebuild();
}

void SessionsPage::setFilter(SessionsView::Filter filter) {
  filter_ = filter;
  for (std::size_t i = 0; i < std::size(SessionsView::kFilters); ++i)
    if (SessionsView::kFilters[i] == filter) picker_->setCurrent(static_cast<int>(i));
  rebuild();
}

void SessionsPage::changeEvent(QEvent* event) {
  Page::changeEvent(event);
  // The tints are taken from the palette: a switch between light and dark paints the rows anew.
  if (event->type() == QEvent::PaletteChange) fillTable();
}

void SessionsPage::rebuild() {
  const auto shown = SessionsView::filtered(sessions_, filter_);
  count_->setText(qs(SessionsView::countText(shown.size())));
  const cal::Calendar calendar(L10n::currentLocale(L10n::Category::time));
  rows_.clear();
  for (const auto& s : shown) rows_.push_back(SessionsView::row(s, calendar));
  tableCard_->setVisible(!rows_.empty());
  empty_->setVisible(rows_.empty());
  fillTable();
}

void SessionsPage::fillTable() {
  const QPalette& pal = table_->palette();
  table_->setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const SessionsView::Row& row = rows_[static_cast<std::size_t>(r)];
    auto cell = [&](Column column, const std::string& text, std::optional<QColor> color = std::nullopt) {
      auto* item = new QTableWidgetItem(qs(text));
      if (color) item->setForeground(*color);
      table_->setItem(r, at(column), item);
      return item;
    };
    auto* kind = cell(Column::symbol, "");
    kind->setIcon(views::symbols::icon(row.symbol, views::tint(row.tint, pal)));
    kind->setData(Qt::AccessibleTextRole, qs(row.kind));
    kind->setToolTip(qs(row.kind));
    cell(Column::started, row.started)->setData(Qt::AccessibleTextRole, qs(row.started));
    // Figures stand right-aligned so that their digits line up down a column.
    constexpr auto kFigure = Qt::AlignRight | Qt::AlignVCenter;
    auto* duration = cell(Column::duration, durationCell(row));
    duration->setData(Qt::AccessibleTextRole, qs(row.duration));
    duration->setTextAlignment(kFigure);
    cell(Column::charge, row.charge)->setTextAlignment(kFigure);
    cell(Column::change, row.change, views::textTint(row.tint, pal))->setTextAlignment(kFigure);
    cell(Column::averagePower, row.averagePower)->setTextAlignment(kFigure);
    cell(Column::rate, row.rate, views::level(Level::secondary, pal))->setTextAlignment(kFigure);
  }
  fitColumns();
}

bool SessionsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_->viewport() && event->type() == QEvent::Resize && !fitting_) fitColumns();
  return Page::eventFilter(watched, event);
}

void SessionsPage::setNarrowing(int step) {
  if (narrowing_ == step) return;
  const bool titlesChange = !narrowing_ || (*narrowing_ >= 1) != (step >= 1);
  narrowing_ = step;
  if (titlesChange) {
    const auto titles = SessionsView::columnTitles();
    for (int c = 0; c < static_cast<int>(titles.size()); ++c) {
      const std::string& title = titles[static_cast<std::size_t>(c)];
      auto* item = new QTableWidgetItem(qs(step >= 1 ? SessionsView::twoLineTitle(title) : title));
      item->setData(Qt::AccessibleTextRole, qs(title));
      if (c >= at(Column::duration)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table_->setHorizontalHeaderItem(c, item);
    }
  }
  for (int r = 0; r < table_->rowCount() && r < static_cast<int>(rows_.size()); ++r) {
    const SessionsView::Row& row = rows_[static_cast<std::size_t>(r)];
    if (QTableWidgetItem* item = table_->item(r, at(Column::duration)))
      item->setText(qs(durationCell(row)));
    // A start cut short shows the whole of itself under the pointer.
    if (QTableWidgetItem* item = table_->item(r, at(Column::started)))
      item->setToolTip(step >= kLastNarrowing ? qs(row.started) : QString());
  }
  table_->verticalHeader()->setDefaultSectionSize(rowHeight(step >= 2 ? 2 : 1));
}

std::string SessionsPage::durationCell(const SessionsView::Row& row) const {
  return narrowing_.value_or(0) >= 2 ? SessionsView::twoLineDuration(row.duration) : row.duration;
}

void SessionsPage::fitColumns() {
  fitting_ = true;
  QHeaderView* columns = table_->horizontalHeader();
  const int first = at(Column::started), last = at(Column::rate);
  // The widest text of each column, its title's or a row's.
  const QAbstractItemView* view = table_;  // where measuring a column is public
  const auto widths = [&] {
    std::vector<int> out;
    for (int c = first; c <= last; ++c)
      out.push_back(std::max(view->sizeHintForColumn(c), columns->sectionSizeHint(c)));
    return out;
  };
  const int gaps = last - first;
  const auto total = [&](const std::vector<int>& w, int gap) {
    int sum = kSymbolColumn + gaps * gap;
    for (int x : w) sum += x;
    return sum;
  };
  const int room = table_->viewport()->width();
  // One line everywhere while the room between the columns can narrow enough; then the titles of two
  // words on two lines; then also the durations' minutes under their hours; then the start gives up
  // what is still missing, cut short at its leading end (the weekday goes first, the time stays) with
  // the whole start in its tooltip: a date and its time never part over two lines.
  std::vector<int> w;
  for (int step = 0; step <= kLastNarrowing; ++step) {
    setNarrowing(step);
    w = widths();
    if (total(w, kLeastColumnGap) <= room) break;
  }
  if (const int missing = total(w, kLeastColumnGap) - room; missing > 0) w.front() = std::max(0, w.front() - missing);
  // Each column as wide as its texts; the room left is shared out evenly between the columns, so that
  // no column stands apart from the next on a wide page. It lies before each figure, where a figure set
  // at its trailing edge leaves it; the start, at its leading edge, takes only what does not share out.
  const int gap = std::max(kLeastColumnGap, (room - total(w, 0)) / gaps);
  const int odd = std::max(0, room - total(w, gap));
  for (int c = first; c <= last; ++c)
    columns->resizeSection(c, w[static_cast<std::size_t>(c - first)] + (c == first ? odd : gap));
  fitting_ = false;
}

}  // namespace avrine
