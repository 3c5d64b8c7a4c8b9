/*
 * Lets the user choose a preset range or a custom period, and keeps the segments, the period
 * button and the calendar in step with the two bound observables. A chosen segment goes from
 * choose() through the pure RangePicker::choose() to apply(), which writes both observables and
 * opens or closes the calendar. Changes made elsewhere, including those by the open calendar, come
 * back through the subscriptions to refresh(). The calendar exists just while it is shown, in a
 * popup or inline below the segments. setNow() should come before a choice of "Custom", as the new
 * period is counted from that time.
 */
#include "app/ui/window/common/range_picker.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "app/texts/phrases.h"
#include "app/ui/window/common/period_calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/segmented.h"
#include "shared/views/symbols.h"

namespace avrine {

namespace RangePicker {

std::optional<HistoryRange> selection(const Values& values) {
  if (values.period) return std::nullopt;
  return values.range;
}

Values choose(const Values& values, std::optional<HistoryRange> choice, Date now, const cal::Calendar& calendar) {
  Values out = values;
  if (choice) {
    out.range = *choice;
    out.period.reset();
    out.calendarShown = false;
  } else if (!values.period) {
    // The same moment passed for both days yields a single whole day.
    out.period = PeriodCalendar::interval(now, now, now, calendar);
    out.calendarShown = true;
  }
  return out;
}

bool acceptable(const DateInterval& period) { return period.end > period.start; }

std::string segmentTitle(std::optional<HistoryRange> segment, bool compact) {
  if (!segment) return L10n::tr("Custom");
  return compact ? shortTitle(*segment) : title(*segment);
}

std::string periodLabel(const DateInterval& period, const cal::Calendar& calendar) {
  return Phrases::periodLabel(period.start, period.end, calendar);
}

// Right and bottom limits are computed as left plus width and top plus height, because
// QRect::right() and bottom() lie one pixel short of them. With bounds 1000 wide from 0, a popup
// 332 wide and an anchor at 900, x becomes 668. With a popup 300 high, an anchor at 700 that is 24
// high and a gap of 4, y is 728 if it fits, else 396 above the button. Where neither fits, the
// popup is pushed up from the lower edge; one larger than the bounds keeps its left and top edges
// inside.
QPoint popupPosition(const QRect& anchor, QSize popup, const QRect& bounds, int gap) {
  const int x = std::max(bounds.left(), std::min(anchor.left(), bounds.left() + bounds.width() - popup.width()));
  const int below = anchor.top() + anchor.height() + gap;
  const int above = anchor.top() - gap - popup.height();
  int y = below;
  if (below + popup.height() > bounds.top() + bounds.height())
    y = above >= bounds.top() ? above : std::max(bounds.top(), bounds.top() + bounds.height() - popup.height());
  return {x, y};
}

}  // namespace RangePicker

using views::qs;

namespace {
constexpr int kFullWidth = 520;
}

RangePickerView::RangePickerView(Observable<HistoryRange>& range, Observable<std::optional<DateInterval>>& period,
                                 bool compact, QWidget* parent)
    : QWidget(parent), range_(range), period_(period), compact_(compact) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(10);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  stack->addLayout(row);

  std::vector<std::optional<HistoryRange>> choices(kAllHistoryRanges.begin(), kAllHistoryRanges.end());
  // "Custom" has to stay last: refresh() selects it as the final segment.
  choices.push_back(std::nullopt);
  segmented_ = new views::Segmented(qs(L10n::tr("Range")), this);
  // The panel's column holds the short titles whole only when they are padded no more than they need.
  segmented_->setTight(compact_);
  for (const auto& choice : choices) {
    // The compact form has no room for "Custom": the calendar symbol stands for it.
    if (!choice && compact_)
      segmented_->addSegment(qs(L10n::tr("Custom")), "calendar");
    else
      segmented_->addSegment(qs(RangePicker::segmentTitle(choice, compact_)));
  }
  // The segment's id serves as an index into the choices, so segments must be added in the same
  // order. The list is captured by value because the local one ends with the constructor.
  segmented_->onChosen = [this, choices](int id) { choose(choices[static_cast<std::size_t>(id)]); };
  if (!compact_) segmented_->setMaximumWidth(kFullWidth);
  row->addWidget(segmented_, compact_ ? 1 : 0);

  periodButton_ = new QPushButton(this);
  periodButton_->setIcon(views::symbols::icon("calendar", views::level(views::Level::primary, palette())));
  periodButton_->setAccessibleDescription(qs(L10n::tr("Choose a period")));
  QObject::connect(periodButton_, &QPushButton::clicked, this, [this] { togglePeriodButton(); });
  if (compact_) {
    stack->addWidget(periodButton_, 0, Qt::AlignLeft);
    inline_ = new QWidget(this);
    auto* holder = new QVBoxLayout(inline_);
    holder->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(inline_);
    inline_->hide();
  } else {
    row->addWidget(periodButton_);
    row->addStretch(1);
    popup_ = new QFrame(this, Qt::Popup);
    popup_->setFrameShape(QFrame::StyledPanel);
    auto* holder = new QVBoxLayout(popup_);
    holder->setContentsMargins(16, 16, 16, 16);
    // The 32 makes up for the two side margins of 16 set above.
    popup_->setFixedWidth(300 + 32);
    popup_->installEventFilter(this);
  }

  // Subscribed after the widgets are built, since refresh() uses them.
  subscriptions_.push_back(range_.subscribe([this](const auto&) { refresh(); }));
  subscriptions_.push_back(period_.subscribe([this](const std::optional<DateInterval>& p) {
    // A period that does not end after it starts is refused before anything loads it.
    if (p && !RangePicker::acceptable(*p)) {
      // The check sits on the observable itself, so it also covers periods written by the calendar
      // or by other code, not just those from choose().
      period_.set(std::nullopt);
      return;
    }
    refresh();
  }));
  refresh();
}

// The popup is a child and is destroyed in QWidget's destructor, after this class's members are
// gone. Without the filter, no late Hide event leads back here.
RangePickerView::~RangePickerView() {
  if (popup_) popup_->removeEventFilter(this);
}

const std::vector<QAbstractButton*>& RangePickerView::segments() const { return segmented_->segments(); }

RangePicker::Values RangePickerView::values() const { return {range_.value(), period_.value(), calendarShown_}; }

void RangePickerView::choose(std::optional<HistoryRange> segment) {
  apply(RangePicker::choose(values(), segment, now_, cal::Calendar::current()));
}

void RangePickerView::togglePeriodButton() { setCalendarShown(!calendarShown_); }

// The argument is a finished set of values, so notifications sent by the first set() can't alter
// what the second one writes. The period is written before the calendar opens, so that a new
// calendar finds it in place.
void RangePickerView::apply(const RangePicker::Values& v) {
  range_.set(v.range);
  period_.set(v.period);
  setCalendarShown(v.calendarShown);
  refresh();
}

void RangePickerView::setCalendarShown(bool shown) {
  if (shown == calendarShown_ && (calendar_ != nullptr) == shown) return;
  // Set before the popup is hidden below: the Hide event this causes reaches eventFilter(), which
  // then finds the flag false and doesn't close a second time.
  calendarShown_ = shown;
  QWidget* host = compact_ ? inline_ : static_cast<QWidget*>(popup_);
  if (calendar_) {
    // Deletion waits for the event loop, as this call may come while the calendar is still
    // handling an event. It is hidden and forgotten at once, so a new one can take its place.
    calendar_->deleteLater();
    calendar_->hide();
    calendar_ = nullptr;
  }
  if (shown) {
    // Made anew each time it opens: no anchor, no hovered day, the month of the period.
    calendar_ = new PeriodCalendarView(period_, now_, cal::Calendar::current(), host);
    host->layout()->addWidget(calendar_);
    if (compact_) {
      inline_->show();
    } else {
      popup_->adjustSize();
      // Placed once shown, at the size it takes then: within the window (and the screen's work area),
      // where the user looks, never over their edges.
      popup_->show();
      const QRect anchor(periodButton_->mapToGlobal(QPoint(0, 0)), periodButton_->size());
      const QWidget* owner = window();
      QRect bounds = owner->geometry();
      if (const QScreen* screen = owner->screen()) {
        const QRect work = screen->availableGeometry();
        // A window wholly outside the work area would leave an empty intersection, so the work
        // area alone is used then.
        bounds = bounds.intersects(work) ? bounds.intersected(work) : work;
      }
      popup_->move(RangePicker::popupPosition(anchor, popup_->size(), bounds, 4));
    }
  } else if (compact_) {
    inline_->hide();
  } else if (popup_->isVisible()) {
    popup_->hide();
  }
}

bool RangePickerView::eventFilter(QObject* watched, QEvent* event) {
  // The popup closed by a click elsewhere or by Escape.
  if (watched == popup_ && event->type() == QEvent::Hide && calendarShown_) setCalendarShown(false);
  return QWidget::eventFilter(watched, event);
}

void RangePickerView::refresh() {
  const auto v = values();
  const auto selected = RangePicker::selection(v);
  const auto& segments = segmented_->segments();
  // The range's enum value is used directly as the segment index, so the enum must number its
  // ranges from 0 in the order of kAllHistoryRanges.
  segmented_->setCurrent(static_cast<int>(selected ? static_cast<std::size_t>(*selected) : segments.size() - 1));
  periodButton_->setVisible(v.period.has_value());
  if (v.period) periodButton_->setText(qs(RangePicker::periodLabel(*v.period, cal::Calendar::current())));
}

}  // namespace avrine
