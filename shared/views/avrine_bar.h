#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "shared/calendar/calendar.h"
#include "shared/records/estimate.h"
#include "shared/views/view_style.h"

// The time-left bar: the estimate on a timeline that starts now. On battery a dot marks when the
// battery runs empty, with the likely range as a band around it; while charging, dots mark when the
// charge target and full are reached. Thin ticks mark the whole hours and a row of labels names the
// dots with their clock times. The overview, the panel and the widgets draw the same bar.
namespace avrine::views {

namespace AvrineBar {

struct Mark {
  std::string id;     // "until", "80" or "full"
  Date date;          // where the dot sits
  std::string label;  // the word before the clock time
  bool hollow = false;
  bool operator==(const Mark&) const = default;
};

struct Marks {
  std::vector<Mark> marks;
  std::optional<Date> end;  // the timeline's end; none draws only the empty track
  Tint color = Tint::green;
  bool operator==(const Marks&) const = default;
};

Marks marks(const Estimate& estimate, Date now);
// Where `date` lies on a bar `width` wide whose timeline runs from `now` to `end`.
double position(Date date, Date now, Date end, double width);
// The whole hours after `now` and before `end`, at most 24.
std::vector<Date> hourTicks(Date now, Date end, const cal::Calendar& calendar);
// The leading edge of a label `labelWidth` wide centred under x, kept inside the bar where it fits.
double labelOffset(double labelWidth, double x, double width);
// The label row's texts: the mark's word and its clock time.
std::string labelText(const Mark& mark);

inline constexpr int kMaxTicks = 24;
inline constexpr double kNowLabelMinimum = 70;  // "now" shows only when the first dot is farther away

}  // namespace AvrineBar

class AvrineBarView : public QWidget {
 public:
  explicit AvrineBarView(bool compact = false, QWidget* parent = nullptr);
  void setEstimate(const Estimate& estimate, Date now);
  bool compact() const { return compact_; }
  const AvrineBar::Marks& currentMarks() const { return marks_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double barHeight() const { return compact_ ? 6 : 8; }
  bool showsLabels() const { return !compact_ && marks_.end.has_value(); }

  bool compact_;
  Estimate estimate_;
  Date now_;
  AvrineBar::Marks marks_;
};

}  // namespace avrine::views
