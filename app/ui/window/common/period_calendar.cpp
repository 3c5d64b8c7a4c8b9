/*
 * Lets the user choose a period of whole days within about the last month, by quick pick or by
 * clicking a first and a last day. The free functions work out months, cells and clicks from a
 * state, the period, a moment and a calendar, and change nothing themselves. The view keeps the
 * state and the observed period: days report presses and hovers to it, it computes the next state,
 * and rebuild() writes the result to all widgets. A period set from elsewhere reaches rebuild()
 * through the subscription. Periods are half-open: they end at the start of the day after their
 * last day.
 */
#include "app/ui/window/common/period_calendar.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"

namespace avrine {

namespace PeriodCalendar {

namespace {
// In seconds: 30 * 86400.
constexpr double kReach = 2592000;  // 30 days
}

// Rounded down to the start of its day, so the earliest day can be chosen whole; with today that
// ordinarily makes 31 days.
Date earliestDay(Date now, const cal::Calendar& calendar) { return calendar.startOfDay(now - kReach); }

Date today(Date now, const cal::Calendar& calendar) { return calendar.startOfDay(now); }

// Takes the two days in either order and any time within them, and limits both to the days on
// offer. The result holds at least one day. With today the 20th, the 25th and the 18th give the
// start of the 18th to the start of the 21st.
DateInterval interval(Date a, Date b, Date now, const cal::Calendar& calendar) {
  const Date earliest = earliestDay(now, calendar), last = today(now, calendar);
  auto clamp = [&](Date d) { return std::min(std::max(calendar.startOfDay(d), earliest), last); };
  const Date lower = clamp(std::min(a, b)), upper = clamp(std::max(a, b));
  return {lower, calendar.addingDays(upper, 1)};
}

Date daysAgo(int n, Date now, const cal::Calendar& calendar) { return calendar.addingDays(today(now, calendar), -n); }

// A month the user has browsed to wins over the period's month, and that over the current one.
Date shownMonth(const State& state, const std::optional<DateInterval>& period, Date now,
                const cal::Calendar& calendar) {
  if (state.month) return calendar.startOfMonth(*state.month);
  // The end is exclusive, so one second is taken off to land in the last day: a period ending at
  // midnight on 1 July shows June.
  if (period) return calendar.startOfMonth(period->end - 1);
  return calendar.startOfMonth(now);
}

// With a first day chosen, the preview runs from it to the hovered day, or covers that day alone
// while none is hovered. Without one, the period in force is shown and hovering changes nothing.
std::optional<DateInterval> previewInterval(const State& state, const std::optional<DateInterval>& period, Date now,
                                            const cal::Calendar& calendar) {
  if (!state.anchor) return period;
  return interval(*state.anchor, state.hovered.value_or(*state.anchor), now, calendar);
}

std::vector<QuickPick> quickPicks(Date now, const cal::Calendar& calendar) {
  // The days passed since the week began: with weeks from Monday, a Thursday gives 3 and the pick
  // runs from Monday to Thursday. On the week's first day it is 0 and the pick is today alone.
  const int weekDays = std::max(0, calendar.daysBetween(calendar.startOfWeek(now), today(now, calendar)));
  auto pick = [&](const char* title, int first, int second) {
    return QuickPick{L10n::tr(title),
                     interval(daysAgo(first, now, calendar), daysAgo(second, now, calendar), now, calendar)};
  };
  // Both ends count, so seven days reach back 6. The order matters: the view finds a pick again by
  // its index.
  return {pick("Today", 0, 0), pick("Yesterday", 1, 1), pick("This week", weekDays, 0), pick("Last 7 days", 6, 0)};
}

// Compares periods instead of remembering what was pressed, so several picks can be selected at
// once: on the first day of a week both "Today" and "This week" are. None is while a last day is
// awaited.
bool quickPickSelected(const QuickPick& pick, const State& state, const std::optional<DateInterval>& period) {
  return !state.anchor && period == pick.period;
}

// Strictly later than the month of the earliest day: if that day is in May, June can go back and
// May cannot.
bool canGoBack(Date shownMonth, Date now, const cal::Calendar& calendar) {
  return shownMonth > calendar.startOfMonth(earliestDay(now, calendar));
}

bool canGoForward(Date shownMonth, Date now, const cal::Calendar& calendar) {
  return shownMonth < calendar.startOfMonth(now);
}

std::vector<std::string> weekdaySymbols(const cal::Calendar& calendar) {
  // Names come in the language of the interface, while the order of the days stays that of the
  // given calendar.
  const cal::Calendar named(L10n::locale(), calendar.timeZoneId());
  std::vector<std::string> out;
  // Weekdays count from 1 to 7. With a first weekday of 2 the loop asks for 2, 3, 4, 5, 6, 7 and,
  // by the modulo, 1.
  for (int i = 0; i < 7; ++i) out.push_back(named.standaloneWeekdayName((calendar.firstWeekday() - 1 + i) % 7 + 1));
  return out;
}

std::vector<std::vector<Cell>> weeks(Date month, const std::optional<DateInterval>& preview, Date now,
                                     const cal::Calendar& calendar) {
  const Date earliest = earliestDay(now, calendar), last = today(now, calendar);
  // Blank cells before the first of the month, so `month` must be the start of one. A month
  // starting on weekday 1 in weeks that start on 2 gets (1 - 2 + 7) % 7 = 6 blanks; adding 7 keeps
  // the remainder from going negative.
  std::vector<Cell> cells((calendar.weekday(month) - calendar.firstWeekday() + 7) % 7);
  const int days = calendar.daysInMonth(month);
  for (int i = 0; i < days; ++i) {
    Cell c;
    // Steps by calendar days and not by 86400 seconds, as a day with a clock change is shorter or
    // longer.
    const Date d = calendar.addingDays(month, i);
    const int column = static_cast<int>(cells.size() % 7);
    c.day = d;
    c.number = i + 1;
    c.selectable = earliest <= d && d <= last;
    c.today = d == last;
    if (preview) {
      c.inRange = preview->start <= d && d < preview->end;
      c.start = preview->start == d;
      // The last day is the one whose next day is the exclusive end. In a one-day period the same
      // cell is both start and end.
      c.end = calendar.addingDays(d, 1) == preview->end;
    }
    // The band is rounded at the edges of each week too, so a period over several weeks shows as
    // one closed band per row.
    c.roundLeading = column == 0 || c.start;
    c.roundTrailing = column == 6 || c.end;
    cells.push_back(c);
  }
  // Fills the last week up: 6 blanks and 30 days make 36 cells, so 6 more are added for 42. The
  // outer modulo adds none when the week is already full, and the slicing below relies on whole
  // weeks.
  cells.resize(cells.size() + (7 - cells.size() % 7) % 7);
  std::vector<std::vector<Cell>> rows;
  for (std::size_t i = 0; i < cells.size(); i += 7) rows.emplace_back(cells.begin() + i, cells.begin() + i + 7);
  return rows;
}

// The first press sets the anchor and yields no period; the second yields the period and clears
// the anchor, so the next press starts over.
Click click(const State& state, Date day, const std::optional<DateInterval>& period, Date now,
            const cal::Calendar& calendar) {
  Click out{state, std::nullopt};
  // Pins the month on screen. Otherwise a new period could move the calendar to another month, and
  // the grid would delete the pressed button while its click is still being handled.
  out.state.month = shownMonth(state, period, now, calendar);
  if (!state.anchor) {
    out.state.anchor = day;
    // The preview starts as this one day until the pointer or the focus moves on.
    out.state.hovered = day;
  } else {
    // The second day may lie before the first; interval() puts them in order.
    out.period = interval(*state.anchor, day, now, calendar);
    out.state.anchor.reset();
  }
  return out;
}

QColor dayColour(const Cell& cell, const QPalette& palette) {
  // The ends lie on a filled circle in the selection colour, so they need the text colour meant
  // for it.
  if (cell.start || cell.end) return palette.color(QPalette::HighlightedText);
  return views::level(cell.selectable ? views::Level::primary : views::Level::tertiary, palette);
}

}  // namespace PeriodCalendar

using views::Level;
using views::qs;

namespace {
// Shared by days and blanks so that all weeks are equally high; it is also the diameter of a day's
// circle.
constexpr int kCellHeight = 28;
}

// One quick pick: its title on a rounded plate, tinted while its period is in force.
class PeriodCalendarView::QuickButton final : public QAbstractButton {
 public:
  explicit QuickButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setFont(views::textFont(views::TextStyle::callout));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
  }
  // The width is only a token: the buttons expand to share the columns, so a long title does not
  // widen the calendar.
  QSize sizeHint() const override { return {10, fontMetrics().height() + 8}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = isChecked() ? palette().color(QPalette::Highlight) : views::level(Level::quaternary, palette());
    // A selected plate gets a fixed alpha; the plain one scales the alpha its level already has.
    fill.setAlphaF(isChecked() ? 0.25f : fill.alphaF() * 0.6f);
    p.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight), 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(views::level(Level::primary, palette()));
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

// One day of the grid: the band of the period behind it, a filled circle at the period's ends or a ring
// on today, and the day's number.
class PeriodCalendarView::DayButton final : public QAbstractButton {
 public:
  DayButton(PeriodCalendarView& owner, QWidget* parent) : QAbstractButton(parent), owner_(owner) {
    setCheckable(true);
    setFixedHeight(kCellHeight);
    setMinimumWidth(kCellHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
  }
  // Gives an existing button a new cell, so the grid can show a changed preview without making
  // buttons anew.
  void setCell(const PeriodCalendar::Cell& cell, const cal::Calendar& names) {
    cell_ = cell;
    setText(QString::number(cell.number));
    setEnabled(cell.selectable);
    // Painting reads the cell and not this flag. Setting it keeps the button's reported state
    // right, also after a click has toggled it.
    setChecked(cell.inRange);
    if (cell.day) setAccessibleName(qs(names.fullDate(*cell.day)));
    update();
  }
  const PeriodCalendar::Cell& cell() const { return cell_; }

 protected:
  void enterEvent(QEnterEvent* event) override {
    QAbstractButton::enterEvent(event);
    // Reported even without a first day; the view then only remembers the day.
    if (cell_.selectable && cell_.day) owner_.hoverDay(*cell_.day);
  }
  void focusInEvent(QFocusEvent* event) override {
    QAbstractButton::focusInEvent(event);
    // Moving through the days by keyboard previews the period like the pointer does.
    if (cell_.selectable && cell_.day && owner_.state().anchor) owner_.hoverDay(*cell_.day);
  }
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: click(); return;
      // The calendar moves between the days.
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      // Ignored so that the key travels up through the grid to the view. The base class would move
      // the focus between buttons by its own rules.
      case Qt::Key_Down: event->ignore(); return;
      default: QAbstractButton::keyPressEvent(event);
    }
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor accent = pal.color(QPalette::Highlight);
    const QRectF r = rect();
    if (cell_.inRange) {
      QColor band = accent;
      band.setAlphaF(0.22f);
      // 14 is half the cell height of 28, so a rounded end is a half circle.
      const double lead = cell_.roundLeading ? 14 : 0, trail = cell_.roundTrailing ? 14 : 0;
      QPainterPath path;
      // Drawn clockwise from the top left: the right arc sweeps from top to bottom, the left one
      // from bottom to top. A side that is not rounded runs straight to the cell's edge, where it
      // meets the neighbour's band.
      path.moveTo(r.left() + lead, r.top());
      path.lineTo(r.right() - trail, r.top());
      if (trail > 0)
        path.arcTo(QRectF(r.right() - 2 * trail, r.top(), 2 * trail, r.height()), 90, -180);
      else
        path.lineTo(r.right(), r.bottom());
      path.lineTo(r.left() + lead, r.bottom());
      if (lead > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * lead, r.height()), 270, -180);
      else
        path.lineTo(r.left(), r.top());
      p.fillPath(path, band);
    }
    // Centred on the cell and as wide as the row is high, however far the column stretches.
    const QRectF circle(r.center().x() - r.height() / 2, r.top(), r.height(), r.height());
    if (cell_.start || cell_.end) {
      p.setPen(Qt::NoPen);
      // Deepened where the palette's highlight is too pale for the highlighted text on it.
      p.setBrush(views::selectionFill(pal));
      p.drawEllipse(circle);
    } else if (cell_.today) {
      p.setPen(QPen(accent, 1));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (hasFocus()) {
      p.setPen(QPen(accent, 1, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(circle.adjusted(2, 2, -2, -2));
    }
    QFont f = views::textFont(views::TextStyle::callout);
    f.setWeight(cell_.start || cell_.end || cell_.today ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(PeriodCalendar::dayColour(cell_, pal));
    p.drawText(r, Qt::AlignCenter, text());
  }

 private:
  PeriodCalendarView& owner_;
  PeriodCalendar::Cell cell_;
};

// The weekday header and the weeks of the shown month; leaving it clears the hovered day.
class PeriodCalendarView::DayGrid final : public QWidget {
 public:
  DayGrid(PeriodCalendarView& owner, QWidget* parent) : QWidget(parent), owner_(owner), layout_(new QGridLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setHorizontalSpacing(0);
    layout_->setVerticalSpacing(3);
  }

  // Widgets are made anew only for another month or number of weeks, the first call included.
  // Every other change, such as a hover, goes to the existing buttons, which keep their focus and
  // are not deleted during their own events.
  void show(Date month, const std::vector<std::vector<PeriodCalendar::Cell>>& weeks,
            const std::vector<std::string>& symbols, const cal::Calendar& names) {
    if (month_ != month || static_cast<int>(weeks.size()) != rows_) {
      while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        // The layout item does not own its widget, so the two are deleted separately.
        delete item;
      }
      // The buttons are gone by now, so the pointers to them must go too.
      days_.clear();
      for (int c = 0; c < 7; ++c) {
        auto* head = new views::Text(qs(symbols[static_cast<std::size_t>(c)]), views::TextStyle::caption2, this);
        head->setLevel(Level::secondary);
        head->setAlignment(Qt::AlignCenter);
        head->setAccessibleName(QString());
        layout_->addWidget(head, 0, c);
        layout_->setColumnStretch(c, 1);
      }
      for (std::size_t r = 0; r < weeks.size(); ++r)
        for (std::size_t c = 0; c < 7; ++c) {
          if (!weeks[r][c].day) {
            // An empty widget keeps the cell's height. Blanks stay out of days_, so day n of the
            // month is at index n - 1.
            auto* blank = new QWidget(this);
            blank->setFixedHeight(kCellHeight);
            layout_->addWidget(blank, static_cast<int>(r) + 1, static_cast<int>(c));
            continue;
          }
          auto* day = new DayButton(owner_, this);
          QObject::connect(day, &QAbstractButton::clicked, this, [this, day] {
            // The cell is read when the click comes, since the button may have been given a newer
            // one since it was connected.
            if (day->cell().day) owner_.pressDay(*day->cell().day);
          });
          layout_->addWidget(day, static_cast<int>(r) + 1, static_cast<int>(c));
          days_.push_back(day);
        }
      month_ = month;
      rows_ = static_cast<int>(weeks.size());
    }
    // Counts only cells that hold a day, the same order in which the buttons were added.
    std::size_t i = 0;
    for (const auto& week : weeks)
      for (const auto& cell : week)
        if (cell.day && i < days_.size()) days_[i++]->setCell(cell, names);
  }

  const std::vector<DayButton*>& days() const { return days_; }

 protected:
  void leaveEvent(QEvent* event) override {
    QWidget::leaveEvent(event);
    // With a first day chosen, the preview shrinks back to that day.
    owner_.hoverDay(std::nullopt);
  }

 private:
  PeriodCalendarView& owner_;
  QGridLayout* layout_;
  std::optional<Date> month_;
  int rows_ = 0;
  std::vector<DayButton*> days_;
};

PeriodCalendarView::PeriodCalendarView(Observable<std::optional<DateInterval>>& period, Date now,
                                       cal::Calendar calendar, QWidget* parent)
    : QWidget(parent), period_(period), now_(now), calendar_(std::move(calendar)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);

  auto* picks = new QGridLayout;
  picks->setHorizontalSpacing(6);
  picks->setVerticalSpacing(6);
  const auto all = PeriodCalendar::quickPicks(now_, calendar_);
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto* button = new QuickButton(qs(all[i].title), this);
    // Captures the index only; pickQuick() works the period out again.
    QObject::connect(button, &QAbstractButton::clicked, this, [this, i] { pickQuick(i); });
    // Two to a row: index 2 goes to row 1, column 0.
    picks->addWidget(button, static_cast<int>(i / 2), static_cast<int>(i % 2));
    quick_.push_back(button);
  }
  stack->addLayout(picks);

  auto* header = new QHBoxLayout;
  title_ = new views::Text(QString(), views::TextStyle::headline, this);
  header->addWidget(title_, 1);
  auto arrow = [this](const char* symbol, const char* name, int step) {
    auto* b = new QToolButton(this);
    b->setAutoRaise(true);
    b->setFixedSize(24, 24);
    b->setIcon(views::symbols::icon(symbol, views::level(Level::primary, palette())));
    b->setAccessibleName(qs(L10n::tr(name)));
    b->setToolTip(b->accessibleName());
    QObject::connect(b, &QToolButton::clicked, this, [this, step] { goMonth(step); });
    return b;
  };
  back_ = arrow("chevron.left", "Previous month", -1);
  forward_ = arrow("chevron.right", "Next month", 1);
  header->addWidget(back_);
  header->addWidget(forward_);
  stack->addLayout(header);

  grid_ = new DayGrid(*this, this);
  stack->addWidget(grid_);

  auto* hint = new views::Text(QString(), views::TextStyle::caption, this);
  hint->setLevel(Level::secondary);
  hint_ = hint;
  hint_->setWordWrap(true);
  stack->addWidget(hint_);

  // Subscribed once all widgets exist, because rebuild() writes to every one of them. The call
  // after it fills them for the first time.
  periodSub_ = period_.subscribe([this](const auto&) { rebuild(); });
  rebuild();
}

PeriodCalendarView::~PeriodCalendarView() = default;

// The pointers hold only until the grid is rebuilt for another month.
std::vector<QAbstractButton*> PeriodCalendarView::dayButtons() const {
  return {grid_->days().begin(), grid_->days().end()};
}

void PeriodCalendarView::pickQuick(std::size_t index) {
  const auto all = PeriodCalendar::quickPicks(now_, calendar_);
  if (index >= all.size()) return;
  // State is cleared before the period is set, so a rebuild started by the subscription already
  // sees it. Without a browsed month the calendar moves to the month of the picked period.
  state_.anchor.reset();
  state_.month.reset();
  period_.set(all[index].period);
  // Needed even if the period stays the same: the click has toggled the button's check mark, and
  // this sets it back.
  rebuild();
}

void PeriodCalendarView::pressDay(Date day) {
  const auto click = PeriodCalendar::click(state_, day, period_.value(), now_, calendar_);
  // Stored before the period is set, so that any rebuild this triggers finds the pinned month and
  // leaves the pressed button in place.
  state_ = click.state;
  if (click.period) period_.set(*click.period);
  rebuild();
}

void PeriodCalendarView::hoverDay(std::optional<Date> day) {
  // Repeated reports of the same day end here, before a state is copied.
  if (state_.hovered == day) return;
  PeriodCalendar::State next = state_;
  next.hovered = day;
  setState(next);
}

void PeriodCalendarView::goMonth(int step) {
  const Date shown = PeriodCalendar::shownMonth(state_, period_.value(), now_, calendar_);
  const bool allowed = step < 0 ? PeriodCalendar::canGoBack(shown, now_, calendar_)
                                : PeriodCalendar::canGoForward(shown, now_, calendar_);
  if (!allowed) return;
  // The copy keeps the anchor, so a period can begin in one month and end in another.
  PeriodCalendar::State next = state_;
  next.month = calendar_.addingMonths(shown, step);
  setState(next);
}

// The path for changes that leave the period alone; an equal state costs no rebuild.
void PeriodCalendarView::setState(PeriodCalendar::State state) {
  if (state == state_) return;
  state_ = std::move(state);
  rebuild();
}

// Reads state and period and sets neither, so it may run at any time, also twice in a row for one
// press.
void PeriodCalendarView::rebuild() {
  const auto period = period_.value();
  const Date shown = PeriodCalendar::shownMonth(state_, period, now_, calendar_);
  const cal::Calendar names(L10n::locale(), calendar_.timeZoneId());
  title_->setText(qs(names.monthYear(shown)));
  back_->setEnabled(PeriodCalendar::canGoBack(shown, now_, calendar_));
  forward_->setEnabled(PeriodCalendar::canGoForward(shown, now_, calendar_));
  const auto picks = PeriodCalendar::quickPicks(now_, calendar_);
  for (std::size_t i = 0; i < picks.size() && i < quick_.size(); ++i)
    quick_[i]->setChecked(PeriodCalendar::quickPickSelected(picks[i], state_, period));
  // The grid gets the preview, not the period in force, so an unfinished choice is visible before
  // it is set.
  grid_->show(
      shown,
      PeriodCalendar::weeks(shown, PeriodCalendar::previewInterval(state_, period, now_, calendar_), now_, calendar_),
      PeriodCalendar::weekdaySymbols(calendar_), names);
  hint_->setText(
      qs(state_.anchor ? L10n::tr("Now click the last day.") : L10n::tr("Click the first day, then the last.")));
}

void PeriodCalendarView::keyPressEvent(QKeyEvent* event) {
  // Arrows move between the days: a day sideways, a week up or down.
  const auto& days = grid_->days();
  // The end iterator means that the focus is not on a day, for instance on an arrow button; the
  // key then goes to the base class.
  const auto focused = std::find(days.begin(), days.end(), focusWidget());
  int step = 0;
  switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    // The list has no blanks, so 7 places are exactly a week: from the 10th at index 9, up leads
    // to index 2, the 3rd. Past either end of the month the search below stops and the focus stays
    // where it is.
    case Qt::Key_Up: step = -7; break;
    case Qt::Key_Down: step = 7; break;
    default: break;
  }
  if (step == 0 || focused == days.end()) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Days that cannot be chosen are passed over.
  for (long index = static_cast<long>(focused - days.begin()) + step;
       index >= 0 && index < static_cast<long>(days.size()); index += step)
    if (DayButton* day = days[static_cast<std::size_t>(index)]; day->isEnabled()) {
      day->setFocus();
      // Taking the focus usually reports the day already, and this call then changes nothing. It
      // matters when no focus event arrives, as in a window that is not active.
      if (state_.anchor && day->cell().day) hoverDay(*day->cell().day);
      return;
    }
}

}  // namespace avrine
