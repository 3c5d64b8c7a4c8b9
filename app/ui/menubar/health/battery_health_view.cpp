/*
 * Reduces one BatteryHealth to texts, tints and bar geometry, then shows them in widgets that are
 * built once and refilled. BatteryHealthSummary holds the decisions as plain functions,
 * CapacityBar paints with its geometry functions, and BatteryHealthView makes as many columns as
 * figures() returns and lets setHealth fill them. Both the constructor and later updates go
 * through setHealth, so first and later readings look alike.
 */
#include "app/ui/menubar/health/battery_health_view.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"
#include "shared/views/layout_pieces.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Tint;

namespace BatteryHealthSummary {

// The tint is judged on the unrounded capacity with a strict comparison: 0.796 turns orange though
// the figure rounds to 80, while exactly 0.8 stays untinted. The temperature limit is inclusive,
// so 40 is already orange.
std::vector<Figure> figures(const BatteryHealth& h) {
  const std::string none = "—";
  std::vector<Figure> out;
  out.push_back({h.capacity ? StatusText::percentText(cal::roundToInteger(*h.capacity * 100)) : none,
                 L10n::tr("Capacity"),
                 h.capacity && *h.capacity < kCapacityFloor ? std::optional(Tint::orange) : std::nullopt});
  // Without a design count in the health the standard policy's count stands in, so this label is
  // complete even when the cycle figure is a dash.
  const std::int64_t design = h.designCycles.value_or(ServicePolicy::standard().designCycles);
  out.push_back({h.cycles ? cal::formatInteger(*h.cycles) : none,
                 L10n::tr("of %@ cycles", {cal::formatInteger(design)}), std::nullopt});
  const std::string locale = L10n::localeOverride().value_or(L10n::locale());
  out.push_back({h.temperature ? Phrases::temperatureText(*h.temperature, 0, locale) : none, L10n::tr("Temperature"),
                 h.temperature && *h.temperature >= kHotCelsius ? std::optional(Tint::orange) : std::nullopt});
  return out;
}

// Starts from the warning look and replaces it for the normal and unknown kinds, so a kind added
// later shows as a warning until it gets its own case here.
Verdict verdict(const BatteryHealth& health) {
  const ServiceVerdict v = BatteryHealth::assess(health, ServicePolicy::standard());
  Verdict out{Phrases::serviceVerdictText(v, kCapacityFloor), "exclamationmark.triangle.fill", Tint::orange};
  if (v.kind == ServiceVerdict::Kind::normal) out = {out.text, "checkmark.seal.fill", std::nullopt};
  if (v.kind == ServiceVerdict::Kind::unknown) out = {out.text, "questionmark.circle", std::nullopt};
  return out;
}

Tint barTint(double capacity) { return capacity < kCapacityFloor ? Tint::orange : Tint::green; }

// In a bar 200 wide, 0.85 gives 170, 1.04 is cut to 200, and 0 still gives 6 so that a stub stays
// visible.
double fillWidth(double capacity, double width) { return std::max(6.0, width * std::clamp(capacity, 0.0, 1.0)); }

double markCentre(double width) { return width * kCapacityFloor; }

}  // namespace BatteryHealthSummary

namespace {
constexpr int kTrack = 8;
constexpr int kMarkHeight = 12;
constexpr double kMarkWidth = 1.5;
constexpr int kFiguresHeight = 34;
}  // namespace

// CapacityBar

void CapacityBar::setCapacity(double capacity) {
  if (capacity_ == capacity) return;
  capacity_ = capacity;
  update();
}

CapacityBar::CapacityBar(double capacity, QWidget* parent) : QWidget(parent), capacity_(capacity) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
}

QSize CapacityBar::sizeHint() const {
  // The track, the mark's overhang with its label under it, and 12 below.
  const int label = QFontMetrics(views::textFont(views::TextStyle::caption2)).height();
  return {200, kTrack + (kMarkHeight - kTrack) / 2 + label + 12};
}

void CapacityBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const double w = width();
  // The track starts 2 down, since the mark is 12 high and the track 8, so the mark sticks out by
  // 2 above and below.
  const QRectF track(0, (kMarkHeight - kTrack) / 2.0, w, kTrack);
  QPainterPath trackPath;
  trackPath.addRoundedRect(track, kTrack / 2.0, kTrack / 2.0);
  p.fillPath(trackPath, views::level(Level::quaternary, pal));
  const QColor colour = views::tint(BatteryHealthSummary::barTint(capacity_), pal);
  QLinearGradient gradient(track.topLeft(), track.bottomLeft());
  gradient.setColorAt(0, colour.lighter(115));
  gradient.setColorAt(1, colour);
  QPainterPath fill;
  fill.addRoundedRect(QRectF(0, track.top(), BatteryHealthSummary::fillWidth(capacity_, w), kTrack), kTrack / 2.0,
                      kTrack / 2.0);
  p.fillPath(fill, gradient);
  // Painted after the fill, which would otherwise cover the mark once the capacity passes 80 %.
  const double mark = BatteryHealthSummary::markCentre(w);
  p.fillRect(QRectF(mark - kMarkWidth / 2, 0, kMarkWidth, kMarkHeight), views::level(Level::secondary, pal));
  p.setFont(views::textFont(views::TextStyle::caption2));
  p.setPen(views::level(Level::tertiary, pal));
  const QString label = qs(L10n::tr("80%"));
  const QFontMetricsF m(p.font());
  // Centred under the mark, kept inside the bar.
  const double x = std::clamp(mark - m.horizontalAdvance(label) / 2, 0.0, std::max(0.0, w - m.horizontalAdvance(label)));
  // drawText takes the baseline, hence the ascent: the label's top lies 2 below the mark.
  p.drawText(QPointF(x, kMarkHeight + 2 + m.ascent()), label);
}

// BatteryHealthView

BatteryHealthView::BatteryHealthView(const BatteryHealth& health, QWidget* parent) : QWidget(parent) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Asked for its size alone; the columns start empty and setHealth puts in the texts.
  const std::size_t count = BatteryHealthSummary::figures(health).size();
  QFont valueFont = views::textFont(views::TextStyle::title3);
  valueFont.setWeight(QFont::DemiBold);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      auto* divider = new views::Hairline(Qt::Vertical, this);
      divider->setFixedHeight(kFiguresHeight);
      row->addWidget(divider, 0, Qt::AlignVCenter);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* value = new views::Text({}, views::TextStyle::title3, this);
    value->setFont(valueFont);
    value->setAlignment(Qt::AlignHCenter);
    auto* label = new views::Text({}, views::TextStyle::caption, this);
    label->setLevel(Level::secondary);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    column->addWidget(value);
    column->addWidget(label);
    row->addLayout(column, 1);
    values_.push_back(value);
    labels_.push_back(label);
  }
  stack->addLayout(row);

  // The 0 is a placeholder for a missing capacity; setHealth below hides the bar in that case.
  bar_ = new CapacityBar(health.capacity.value_or(0), this);
  stack->addWidget(bar_);

  verdict_ = new views::SymbolLabel(BatteryHealthSummary::verdict(health).symbol, {}, views::TextStyle::callout, this);
  verdict_->title()->setWordWrap(true);
  stack->addWidget(verdict_);
  setHealth(health);
}

void BatteryHealthView::setHealth(const BatteryHealth& health) {
  QStringList spoken;
  const auto figures = BatteryHealthSummary::figures(health);
  // Stops at the shorter list, as the columns were counted from the first health and are not added
  // to later.
  for (std::size_t i = 0; i < figures.size() && i < values_.size(); ++i) {
    values_[i]->setText(qs(figures[i].value));
    values_[i]->setTint(figures[i].tint);
    labels_[i]->setText(qs(figures[i].label));
    spoken << qs(figures[i].value + " " + figures[i].label);
  }
  // A health without capacity leaves the old value in the bar but hides it, and bar() then returns
  // null.
  if (health.capacity) bar_->setCapacity(*health.capacity);
  bar_->setVisible(health.capacity.has_value());

  const auto verdict = BatteryHealthSummary::verdict(health);
  if (verdict_->symbol() != verdict.symbol) verdict_->setSymbol(verdict.symbol);
  verdict_->title()->setText(qs(verdict.text));
  if (verdict.tint) {
    verdict_->title()->setTint(verdict.tint);
  } else {
    // An earlier verdict may have left its tint on the title, so clear it before falling back to
    // the secondary level.
    verdict_->title()->setTint(std::nullopt);
    verdict_->title()->setLevel(Level::secondary);
  }
  verdict_->setSymbolTint(verdict.tint);
  spoken << qs(verdict.text);
  setAccessibleName(spoken.join(QStringLiteral(", ")));
}

}  // namespace avrine
