/*
 * Shows recent sleeps on battery as a five-column grid, or a sentence in its place when there are
 * none. Each list of periods is first turned into plain text rows, which are compared with those
 * on screen; only a difference rebuilds the grid. The rows kept for that comparison must therefore
 * match the labels in the grid.
 */
#include "app/ui/window/overview/sleep_periods_card.h"

#include <QGridLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/texts/sleep_phrases.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;

namespace SleepPeriodsCard {

std::vector<Row> rows(const std::vector<SleepPeriod>& periods, std::size_t limit) {
  std::vector<Row> out;
  const SleepDrainConfig config;
  // The smaller of the limit and the list's size bounds the loop, so a short or empty list is
  // never read past its end.
  for (std::size_t i = 0; i < std::min(limit, periods.size()); ++i) {
    // The loss is a fraction of a full charge: 0.12 becomes 12 and reads "−12%". A sleep without a
    // wakes summary gets a dash, so every row fills all five columns.
    const SleepPeriod& p = periods[i];
    out.push_back({Phrases::sleepPeriodRange(p), StatusText::durationText(p.duration()),
                   L10n::tr("−%lld%", {static_cast<std::int64_t>(cal::roundToInteger(p.loss() * 100))}),
                   p.isHeavy(config), Phrases::sleepDrainRate(p), Phrases::wakesWhileAsleepSummary(p).value_or("—")});
  }
  return out;
}

}  // namespace SleepPeriodsCard

namespace {

// The layout is installed here because the card's base takes its content before the constructor
// body runs; that body casts the layout back to QVBoxLayout, so its type must stay the same.
QWidget* sleepContent() {
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  return content;
}

}  // namespace

SleepPeriodsCardView::SleepPeriodsCardView(QWidget* parent)
    : views::Card(qs(L10n::tr("While asleep")), qs(L10n::tr("Sleeps on battery, last 30 days")), sleepContent(),
                  parent) {
  auto* stack = static_cast<QVBoxLayout*>(content()->layout());
  empty_ = new Text(qs(L10n::tr("Each time your laptop sleeps on battery for 20 minutes or more, it appears here.")),
                    TextStyle::body, content());
  empty_->setLevel(Level::secondary);
  empty_->setWordWrap(true);
  stack->addWidget(empty_);
  table_ = new QWidget(content());
  grid_ = new QGridLayout(table_);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(16);
  grid_->setVerticalSpacing(8);
  stack->addWidget(table_);
}

void SleepPeriodsCardView::setPeriods(const std::vector<SleepPeriod>& periods, std::size_t limit) {
  auto rows = SleepPeriodsCard::rows(periods, limit);
  // Visibility is set before the comparison below: a first, empty list equals the initial empty
  // rows and would return with nothing switched.
  empty_->setVisible(periods.empty());
  table_->setVisible(!periods.empty());
  if (rows == rows_) return;
  rows_ = std::move(rows);
  // takeAt hands over the layout item but not its label, which belongs to the table widget, so
  // both are deleted.
  while (QLayoutItem* item = grid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  int r = 0;
  for (const auto& row : rows_) {
    // The system font's digits are of one width already.
    auto cell = [&](const std::string& text, int column, Level level) {
      auto* t = new Text(qs(text), TextStyle::callout, table_);
      t->setLevel(level);
      grid_->addWidget(t, r, column);
      return t;
    };
    cell(row.range, 0, Level::primary);
    cell(row.duration, 1, Level::primary);
    Text* loss = cell(row.loss, 2, Level::primary);
    if (row.heavy) loss->setTint(views::Tint::orange);
    cell(row.rate, 3, Level::secondary);
    // The wakes while asleep' line, the longest, wraps where the page is narrow. Wrapping is set after the size
    // policy: it adds the height-for-width a new policy would drop, so that the row grows with its lines.
    Text* wakes = cell(row.wakesWhileAsleep, 4, Level::secondary);
    wakes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    wakes->setWordWrap(true);
    // One element per row for a screen reader.
    const QString spoken =
        qs(row.range + ", " + row.duration + ", " + row.loss + ", " + row.rate + ", " + row.wakesWhileAsleep);
    // Every column was filled above, so itemAtPosition finds an item for each of the five.
    for (int c = 0; c < 5; ++c)
      if (auto* w = grid_->itemAtPosition(r, c)->widget()) w->setAccessibleName(spoken);
    ++r;
  }
  grid_->setColumnStretch(4, 1);
}

}  // namespace avrine
