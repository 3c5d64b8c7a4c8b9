#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/calendar/calendar.h"
#include "shared/core/observable.h"
#include "shared/records/history_range.h"

class QAbstractButton;
class QFrame;
class QPushButton;

namespace avrine {

class PeriodCalendarView;
namespace views {
class Segmented;
}

// How much history a page shows: one of the preset ranges reaching back from now, or a custom period of
// whole days chosen on the period calendar. A period in force excludes the range, which keeps its last
// value meanwhile.
namespace RangePicker {

struct Values {
  HistoryRange range = HistoryRange::hours24;
  std::optional<DateInterval> period;
  bool calendarShown = false;
  bool operator==(const Values&) const = default;
};

// The segment shown selected: the range, or none ("Custom") while a period is in force.
std::optional<HistoryRange> selection(const Values& values);
// A segment chosen: a range ends the period and closes the calendar; "Custom" without a period starts
// with today as one whole day and opens the calendar, with one it changes nothing.
Values choose(const Values& values, std::optional<HistoryRange> choice, Date now, const cal::Calendar& calendar);
// A period is taken only when it ends after it starts.
bool acceptable(const DateInterval& period);
// "4 Hours" … "Custom"; "4h" … in the compact form.
std::string segmentTitle(std::optional<HistoryRange> segment, bool compact);
// The period button's label.
std::string periodLabel(const DateInterval& period, const cal::Calendar& calendar);
// Where the calendar's popup opens, in screen coordinates: `gap` below the period button (`anchor`),
// else above it, moved within `bounds` (the window's area on its screen) as far as it fits there.
QPoint popupPosition(const QRect& anchor, QSize popup, const QRect& bounds, int gap);

}  // namespace RangePicker

// The picker, writing the range and period it is bound to (the window model's fields). The full form
// shows the period button beside the segments and the calendar in a popup; the compact form (the
// panel's) puts both below the segments. Main thread only.
class RangePickerView final : public QWidget {
 public:
  RangePickerView(Observable<HistoryRange>& range, Observable<std::optional<DateInterval>>& period, bool compact,
                  QWidget* parent = nullptr);
  ~RangePickerView() override;

  // The time "Custom" and the calendar count from; the page hands it on at every evaluation.
  void setNow(Date now) { now_ = now; }
  void choose(std::optional<HistoryRange> segment);
  void togglePeriodButton();
  bool calendarShown() const { return calendarShown_; }

  // Segments in order: the five ranges, then "Custom".
  const std::vector<QAbstractButton*>& segments() const;
  QPushButton* periodButton() const { return periodButton_; }
  // The open calendar; none while it is closed.
  PeriodCalendarView* calendar() const { return calendar_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  RangePicker::Values values() const;
  void apply(const RangePicker::Values& values);
  void setCalendarShown(bool shown);
  void refresh();

  Observable<HistoryRange>& range_;
  Observable<std::optional<DateInterval>>& period_;
  bool compact_;
  Date now_;
  bool calendarShown_ = false;
  views::Segmented* segmented_;
  QPushButton* periodButton_;
  QFrame* popup_ = nullptr;    // the full form's
  QWidget* inline_ = nullptr;  // the compact form's
  PeriodCalendarView* calendar_ = nullptr;
  std::vector<Subscription> subscriptions_;
};

}  // namespace avrine
