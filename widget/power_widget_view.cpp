/*
 * Draws the power widget from the Content that content() prepares. Both sizes show nowBlock and,
 * when there is one, the line with the update time. The medium size adds a right-hand column that
 * holds nothing, a note or the chart with its legend, depending on the hint and chart flags. The
 * legend's swatches repeat the colours PowerChart paints with, so a change to one belongs in the
 * other too.
 */
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/l10n/l10n.h"
#include "widget/power_widget.h"
#include "widget/widget_views.h"

namespace avrine::PowerWidget {

using namespace widgets::views;
using avrine::views::qs;
using widgets::Family;

namespace {

// Power on battery per stretch, never joined across a gap, with the plugged points along the foot.
class PowerChart final : public BareChart {
 public:
  // Keeps its own copy of the content, because the one in view() is gone by the time the chart
  // paints. At least one point or plugged date is needed, or the domain would stay at the distant
  // start values; view() asks for two points.
  explicit PowerChart(const Content& c) : c_(c) {
    Date lo = Date::distantFuture(), hi = Date::distantPast();
    for (const StretchPoint& sp : c_.points) {
      lo = std::min(lo, sp.point.date);
      hi = std::max(hi, sp.point.date);
    }
    // Plugged dates widen the domain too, so marks before the first or after the last battery
    // point still fall inside it.
    for (Date d : c_.plugged) {
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    setDomain({lo, std::max(hi, lo + 1)});
    setYScale(0, c_.top, {});
    setAccessibleName(qs(L10n::tr("Power over the last 8 hours")));
    setAccessibleDescription(qs(c_.accessibilityValue));
    setProperty("accessibleValue", qs(c_.accessibilityValue));
  }

 protected:
  void paintMarks(QPainter& p) override {
    const QColor plugged = avrine::views::level(Level::secondary, palette());
    // The marks are painted first, so the power series lies over them. Each reaches 8 % of the
    // scale: with a top of 20 W, as high as 1.6 W.
    for (Date d : c_.plugged)
      p.fillRect(QRectF(xFor(d) - 1.5, yFor(c_.top * 0.08), 3, yFor(0) - yFor(c_.top * 0.08)), plugged);
    const QColor orange = avrine::views::tint(Tint::orange, palette());
    std::vector<avrine::views::chart::Point> pts;
    int segment = -1;
    auto flush = [&] {
      avrine::views::paintSeries(p, pts, yFor(0), yFor(c_.top), orange, 0.32, 0.04, 1.5);
      pts.clear();
    };
    // Points collect until the segment number changes, and then the finished stretch is painted by
    // itself. Segments count from 1, so the initial -1 matches none and the first flush has an
    // empty list.
    for (const StretchPoint& sp : c_.points) {
      if (sp.segment != segment) flush();
      segment = sp.segment;
      pts.push_back({xFor(sp.point.date), yFor(*sp.point.watts)});
    }
    // No later point follows the last stretch to trigger its painting, so it is flushed here.
    flush();
  }

 private:
  Content c_;
};

// A legend sample: orange with round ends for the battery series, or a square-cornered block in
// the secondary colour for the plugged marks.
class Swatch final : public QWidget {
 public:
  Swatch(QSize size, bool capsule) : capsule_(capsule) { setFixedSize(size); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(capsule_ ? avrine::views::tint(Tint::orange, palette())
                        : avrine::views::level(Level::secondary, palette()));
    const double r = capsule_ ? height() / 2.0 : 0;
    p.drawRoundedRect(rect(), r, r);
  }

 private:
  bool capsule_;
};

QWidget* legendRow(QWidget* swatch, const std::string& label) {
  auto* w = new QWidget;
  auto* l = row(4);
  l->addWidget(swatch, 0, Qt::AlignVCenter);
  l->addWidget(text(label, TextStyle::caption2, Level::secondary, 0.7), 1);
  w->setLayout(l);
  return w;
}

// The spoken text grows beside the visible one and follows the same order, so a line added to the
// block has to be added to both. With the hint, neither contains a figure.
QWidget* nowBlock(const Content& c) {
  auto* w = new QWidget;
  auto* l = column(4);
  l->addLayout(headerRow(
      "bolt", trailingText(L10n::tr("Power now"), weighted(TextStyle::caption, QFont::Medium), Level::secondary, 0.7)));
  addSpacer(l);
  std::string spoken = L10n::tr("Power now");
  if (c.hint) {
    const std::string hint = L10n::tr("Open Avrine to update");
    l->addWidget(text(hint, TextStyle::callout, Level::secondary, 1, 2));
    spoken += ", " + hint;
  } else {
    l->addWidget(text(c.figure, figureFont(28), Level::primary, 0.7));
    l->addWidget(text(c.state, TextStyle::callout, Level::secondary, 0.8));
    if (c.adapter) l->addWidget(text(*c.adapter, TextStyle::caption, Level::secondary, 0.8));
    spoken += ", " + c.figure + ", " + c.state + (c.adapter ? ", " + *c.adapter : "");
  }
  w->setLayout(l);
  speak(w, spoken);
  return w;
}

// Returns null without an update time, so callers test the result before adding it to a layout.
QWidget* updatedLine(const Content& c) { return c.updated ? footnote(*c.updated) : nullptr; }

}  // namespace

std::unique_ptr<QWidget> Widget::view(const widgets::Entry& base, Family family) const {
  const Content c = content(static_cast<const Entry&>(base));
  if (family == Family::medium) {
    auto* l = row(16);
    l->addWidget(nowBlock(c), 1);
    auto* right = column(6);
    if (c.hint) {
      right->addStretch(1);
    } else if (!c.chart) {
      // The snapshot is current here, but fewer than two battery points have a power value.
      right->addWidget(text(L10n::tr("History appears after a while"), TextStyle::caption, Level::secondary, 1, 2));
      right->addStretch(1);
    } else {
      right->addWidget(new PowerChart(c), 1);
      auto* legend = column(1);
      legend->addWidget(legendRow(new Swatch({16, 2}, true), L10n::tr("Power on battery")));
      // The entry appears only if the chart has such marks to explain.
      if (!c.plugged.empty()) legend->addWidget(legendRow(new Swatch({10, 5}, false), L10n::tr("Plugged in")));
      right->addLayout(legend);
    }
    if (QWidget* u = updatedLine(c)) right->addWidget(u);
    auto* rw = new QWidget;
    rw->setLayout(right);
    l->addWidget(rw, 1);
    return surface(family, l, displayName());
  }
  auto* l = column(4);
  l->addWidget(nowBlock(c), 1);
  if (QWidget* u = updatedLine(c)) l->addWidget(u);
  return surface(Family::small, l, displayName());
}

}  // namespace avrine::PowerWidget
