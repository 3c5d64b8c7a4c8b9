#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/calendar/calendar.h"
#include "shared/core/observable.h"
#include "shared/records/history_range.h"

class QAbstractButton;
class QGridLayout;
class QLabel;
class QToolButton;

namespace avrine {

// Choosing a period of whole days for the history views: a quick pick, or two clicks on a month grid
// with the period previewed while the pointer moves between them. A period reaches back at most to the
// start of the day 30 days before now and never beyond today.
namespace PeriodCalendar {

// What the calendar keeps while it is open: the first day clicked, the day under the pointer and a
// month the user went to (none: the month of the period).
struct State {
  std::optional<Date> anchor;
  std::optional<Date> hovered;
  std::optional<Date> month;
  bool operator==(const State&) const = default;
};

Date earliestDay(Date now, const cal::Calendar& calendar);
Date today(Date now, const cal::Calendar& calendar);
// Whole days from the earlier day of the two through the later, each clamped into the limits.
DateInterval interval(Date a, Date b, Date now, const cal::Calendar& calendar);
Date daysAgo(int n, Date now, const cal::Calendar& calendar);
// The month on screen: the month the user went to, else the month of the period's last day, else now's.
Date shownMonth(const State& state, const std::optional<DateInterval>& period, Date now, const cal::Calendar& calendar);
// The period the grid highlights: the one in force, or while choosing the anchor to the hovered day.
std::optional<DateInterval> previewInterval(const State& state, const std::optional<DateInterval>& period, Date now,
                                            const cal::Calendar& calendar);

struct QuickPick {
  std::string title;
  DateInterval period;
  bool operator==(const QuickPick&) const = default;
};
// "Today", "Yesterday", "This week", "Last 7 days".
std::vector<QuickPick> quickPicks(Date now, const cal::Calendar& calendar);
bool quickPickSelected(const QuickPick& pick, const State& state, const std::optional<DateInterval>& period);

bool canGoBack(Date shownMonth, Date now, const cal::Calendar& calendar);
bool canGoForward(Date shownMonth, Date now, const cal::Calendar& calendar);

// The short weekday names from the calendar's first weekday on.
std::vector<std::string> weekdaySymbols(const cal::Calendar& calendar);

// One cell of the month grid; a blank has no day.
struct Cell {
  std::optional<Date> day;
  int number = 0;  // day of the month
  bool selectable = false;
  bool inRange = false;
  bool start = false;
  bool end = false;
  bool today = false;
  // The band's ends: rounded at the period's first and last day and where a row begins or ends.
  bool roundLeading = false;
  bool roundTrailing = false;
  bool operator==(const Cell&) const = default;
};
// The weeks of the month starting at `month`, rows of seven, blanks before the first day and after the last.
std::vector<std::vector<Cell>> weeks(Date month, const std::optional<DateInterval>& preview, Date now,
                                     const cal::Calendar& calendar);

// The colour of a day's number: the highlighted text on the period's ends, the primary level on a day
// that can be chosen, and a dimmer one that still reads (4.5:1) on a day beyond reach.
QColor dayColour(const Cell& cell, const QPalette& palette);

// A click on a selectable day: the first marks the anchor, the second sets the period. Both keep the
// month that was shown.
struct Click {
  State state;
  std::optional<DateInterval> period;  // set by the second click only
};
Click click(const State& state, Date day, const std::optional<DateInterval>& period, Date now,
            const cal::Calendar& calendar);

}  // namespace PeriodCalendar

// The calendar itself, bound to the period it writes. It never closes itself.
class PeriodCalendarView final : public QWidget {
 public:
  PeriodCalendarView(Observable<std::optional<DateInterval>>& period, Date now, cal::Calendar calendar,
                     QWidget* parent = nullptr);
  ~PeriodCalendarView() override;

  const PeriodCalendar::State& state() const { return state_; }
  // What a person does, for tests and the pictures.
  void pickQuick(std::size_t index);
  void pressDay(Date day);
  void hoverDay(std::optional<Date> day);
  void goMonth(int step);

  QLabel* monthTitle() const { return title_; }
  QToolButton* backButton() const { return back_; }
  QToolButton* forwardButton() const { return forward_; }
  const std::vector<QAbstractButton*>& quickButtons() const { return quick_; }
  // The day buttons of the shown month, in grid order (blanks left out).
  std::vector<QAbstractButton*> dayButtons() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class DayButton;
  class QuickButton;
  class DayGrid;
  void rebuild();
  void setState(PeriodCalendar::State state);

  Observable<std::optional<DateInterval>>& period_;
  Date now_;
  cal::Calendar calendar_;
  PeriodCalendar::State state_;
  std::vector<QAbstractButton*> quick_;
  QLabel* title_;
  QToolButton* back_;
  QToolButton* forward_;
  DayGrid* grid_;
  QLabel* hint_;
  Subscription periodSub_;
};

}  // namespace avrine
