/*
 * Turns an estimate into a timeline and paints it as a bar. The free functions hold the
 * arithmetic, from dates to marks and from dates to x positions, and the widget keeps the
 * estimate, the `now` it was given and the marks made from both. Painting reads just that stored
 * state, not the clock, so the bar moves on only when setEstimate is called again.
 */
#include "shared/views/avrine_bar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"

namespace avrine::views {

namespace AvrineBar {

Marks marks(const Estimate& e, Date now) {
  Marks out;
  // The timeline ends where a full battery would run out at this rate, so the dot sits at the
  // charge level: with 2 h left at 0.5 the end is 4 h away and the dot is halfway. At 0.01 or less
  // the division is skipped, as it would push the end far out. A later range end wins, so that the
  // band fits.
  if (isDraining(e.state)) {
    if (!e.until) return out;
    const double left = *e.until - now;
    const Date h = e.fraction > 0.01 ? now + left / e.fraction : *e.until;
    const Date f = e.rangeEnd.value_or(*e.until);
    out.end = f >= h ? f : h;
    out.color = left < 1200 ? Tint::red : left < 3600 ? Tint::orange : Tint::green;
    out.marks.push_back({"until", *e.until, L10n::tr("empty"), false});
    return out;
  }
  // Order matters: the last mark ends the timeline and so sits at the trailing edge, and painting
  // takes the first and last marks by position.
  if (e.state == PowerState::charging) {
    if (e.to80) out.marks.push_back({"80", *e.to80, StatusText::percentText(e.targetPercent), false});
    if (e.full) out.marks.push_back({"full", *e.full, L10n::tr("full"), false});
    if (!out.marks.empty()) out.end = out.marks.back().date;
  }
  return out;
}

double position(Date date, Date now, Date end, double width) {
  const double span = end - now;
  // An empty or reversed span puts every date at the trailing edge instead of dividing by zero.
  if (!(span > 0)) return width;
  double ratio = (date - now) / span;
  if (std::isnan(ratio)) ratio = 0;
  return width * std::clamp(ratio, 0.0, 1.0);
}

std::vector<Date> hourTicks(Date now, Date end, const cal::Calendar& calendar) {
  std::vector<Date> out;
  auto c = calendar.components(now);
  c.minute = 0;
  c.second = 0;
  // From 14:20 this gives 14:00, and the loop moves on to 15:00. If the calendar yields no date,
  // the ticks count whole hours from `now`.
  auto first = calendar.date(c);
  // The next whole hour strictly after now.
  Date t = first ? *first : now;
  while (t <= now) t = t + 3600;
  for (; t < end && static_cast<int>(out.size()) < kMaxTicks; t = t + 3600) out.push_back(t);
  return out;
}

double labelOffset(double labelWidth, double x, double width) {
  // On a bar 240 wide, a label of 60 centred at 230 would start at 200 and is pulled back to 180.
  return std::min(width - labelWidth, std::max(x - labelWidth / 2, 0.0));
}

std::string labelText(const Mark& mark) { return mark.label + " " + StatusText::clockTime(mark.date); }

}  // namespace AvrineBar

AvrineBarView::AvrineBarView(bool compact, QWidget* parent) : QWidget(parent), compact_(compact) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setEstimate(Estimate::placeholder(), Date());
}

void AvrineBarView::setEstimate(const Estimate& estimate, Date now) {
  estimate_ = estimate;
  now_ = now;
  marks_ = AvrineBar::marks(estimate, now);
  // The label row comes and goes with the timeline's end, so the height can change: 26 with
  // labels, 8 without.
  updateGeometry();
  update();
}

QSize AvrineBarView::sizeHint() const {
  const int h = static_cast<int>(barHeight()) + (showsLabels() ? 4 + 14 : 0);
  return {240, h};
}

QSize AvrineBarView::minimumSizeHint() const { return {60, sizeHint().height()}; }

void AvrineBarView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const double w = width();
  const double h = barHeight();
  const double radius = h / 2;
  auto capsule = [&](double x, double width, const QBrush& brush) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, 0, width, h), radius, radius);
    p.fillPath(path, brush);
  };
  capsule(0, w, level(Level::quaternary, pal));
  if (!marks_.end) return;
  const Date end = *marks_.end;
  auto at = [&](Date d) { return AvrineBar::position(d, now_, end, w); };
  const QColor color = tint(marks_.color, pal);

  if (!compact_ && estimate_.rangeStart && estimate_.rangeEnd) {
    const double x0 = at(*estimate_.rangeStart), x1 = at(*estimate_.rangeEnd);
    QColor band = color;
    band.setAlphaF(0.25f);
    capsule(x0, std::max(x1 - x0, 4.0), band);
  }
  // At least 6 wide, so that a nearly empty battery still shows some colour.
  const double fill = std::max(marks_.marks.empty() ? 0.0 : at(marks_.marks.back().date), 6.0);
  QLinearGradient gradient(0, 0, fill, 0);
  gradient.setColorAt(0, color.lighter(125));
  gradient.setColorAt(1, color);
  capsule(0, fill, gradient);

  QColor tick = level(Level::primary, pal);
  tick.setAlphaF(0.35f);
  const auto calendar = cal::Calendar::current();
  for (Date t : AvrineBar::hourTicks(now_, end, calendar)) p.fillRect(QRectF(at(t), 0, 1, h), tick);

  const QColor dot = level(Level::primary, pal);
  for (const auto& m : marks_.marks) {
    const QRectF r(at(m.date) - 3.5, h / 2 - 3.5, 7, 7);
    p.setPen(QPen(dot, 1.5));
    p.setBrush(m.hollow ? QBrush(Qt::transparent) : QBrush(dot));
    // Inset by half the pen's width, which keeps the outline within the 7 by 7 box.
    p.drawEllipse(r.adjusted(0.75, 0.75, -0.75, -0.75));
  }

  if (!showsLabels() || !(end > now_)) return;
  QFont f = textFont(TextStyle::caption2);
  p.setFont(f);
  p.setPen(level(Level::secondary, pal));
  const QFontMetricsF metrics(f);
  const double top = h + 4;
  if (!marks_.marks.empty() && at(marks_.marks.front().date) > AvrineBar::kNowLabelMinimum)
    p.drawText(QRectF(0, top, w, 14), Qt::AlignLeft | Qt::AlignVCenter, qs(L10n::tr("now")));
  for (const auto& m : marks_.marks) {
    const QString text = qs(AvrineBar::labelText(m));
    const double tw = metrics.horizontalAdvance(text);
    p.drawText(QRectF(AvrineBar::labelOffset(tw, at(m.date), w), top, tw + 1, 14), Qt::AlignLeft | Qt::AlignVCenter,
               text);
  }
}

}  // namespace avrine::views
