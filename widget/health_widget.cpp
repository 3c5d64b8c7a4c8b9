/*
 * Turns a snapshot's battery health into the small health widget in two steps. content() reduces
 * an entry to plain strings, flags and a bar fraction, and Widget::view() lays these out and
 * builds one spoken sentence from the same words. Because the choices sit in content(), they can
 * be compared without a display. sampleSnapshot() gives made-up health values that pass through
 * the same path.
 */
#include "widget/health_widget.h"

#include <QVBoxLayout>

#include "shared/calendar/calendar.h"
#include "shared/core/clock.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"
#include "widget/snapshot_reader.h"
#include "widget/widget_views.h"

namespace avrine::HealthWidget {

using L10n::tr;

SharedSnapshot sampleSnapshot(Date now) {
  SharedSnapshot s = widgets::sampleOnBattery(now);
  BatteryHealth h;
  h.capacity = 0.91;
  h.cycles = 312;
  h.designCycles = 1000;
  h.temperature = 31;
  h.condition = "Normal";
  s.health = h;
  return s;
}

// With hint set, the other fields keep their defaults, so a caller must look at hint before it
// uses the figure or the verdict.
Content content(const Entry& entry) {
  const SharedSnapshot& s = entry.snapshot;
  Content c;
  if (s.estimate.state == PowerState::noBattery || !s.health) {
    c.hint = true;
    return c;
  }
  const BatteryHealth& h = *s.health;
  const ServicePolicy& policy = ServicePolicy::standard();
  // A capacity of 0.914 gives 91 and the figure "91%". The bar and its colour use the unrounded
  // value, so with a floor of 0.80 a capacity of 0.796 reads "80%" and is still orange.
  c.figure = h.capacity ? StatusText::percentText(cal::roundToInteger(*h.capacity * 100)) : "—";
  if (h.capacity) {
    c.bar = *h.capacity;
    c.barOrange = *h.capacity < policy.capacityFloor;
  }
  // An unknown cycle count or temperature is left out rather than shown as a dash. With neither
  // known, details stays unset and view() adds no row for it.
  std::vector<std::optional<std::string>> parts;
  if (h.cycles) parts.push_back(Phrases::cyclesText(*h.cycles));
  if (h.temperature) parts.push_back(Phrases::temperatureText(*h.temperature, 0, L10n::locale()));
  const std::string details = StatusText::joined(parts, StatusText::lineSeparator);
  if (!details.empty()) c.details = details;
  const ServiceVerdict v = BatteryHealth::assess(h, policy);
  c.verdict = Phrases::serviceVerdictText(v, policy.capacityFloor);
  switch (v.kind) {
    case ServiceVerdict::Kind::normal: c.verdictSymbol = "checkmark.seal.fill"; break;
    case ServiceVerdict::Kind::unknown: c.verdictSymbol = "questionmark.circle"; break;
    // Every kind besides normal and unknown lands here, so a kind added later shows as a warning
    // until it gets its own case.
    default: c.verdictSymbol = "exclamationmark.triangle.fill"; c.verdictPrimary = true;
  }
  return c;
}

std::string Widget::displayName() const { return tr("Battery Health"); }
std::string Widget::description() const {
  return tr("See your battery’s maximum capacity, cycle count and condition.");
}

std::unique_ptr<QWidget> Widget::view(const widgets::Entry& base, widgets::Family) const {
  using namespace widgets::views;
  // The cast is unchecked: the entry has to be this widget's own Entry type.
  const Content c = content(static_cast<const Entry&>(base));
  auto* l = column(4);
  l->addLayout(headerRow(
      "heart.text.square",
      trailingText(tr("Maximum capacity"), weighted(TextStyle::caption, QFont::Medium), Level::secondary, 0.7)));
  addSpacer(l);
  std::string spoken = tr("Maximum capacity");
  if (c.hint) {
    const std::string hint = tr("Open Avrine to update");
    l->addWidget(text(hint, TextStyle::callout, Level::secondary, 1, 2));
    spoken += ", " + hint;
  } else {
    l->addWidget(text(c.figure, figureFont(28), Level::primary, 0.7));
    if (c.bar) l->addWidget(new CapsuleBar(*c.bar, 5, 4, c.barOrange ? Tint::orange : Tint::green));
    if (c.details) l->addWidget(text(*c.details, TextStyle::caption, Level::secondary, 0.8));
    constexpr int kVerdictGap = 4;
    auto* verdict = row(kVerdictGap);
    const Level lvl = c.verdictPrimary ? Level::primary : Level::secondary;
    auto* symbol = new Symbol(c.verdictSymbol, TextStyle::caption2, lvl);
    // Aligned to the top so the symbol stays beside the first line when the verdict wraps.
    verdict->addWidget(symbol, 0, Qt::AlignTop);
    // The verdict takes the lines it needs, up to four (the room above the figure gives way), rather than
    // being cut to the space left: measured at the width it is given beside its symbol.
    constexpr int kVerdictLines = 4;
    QWidget* words = text(c.verdict, TextStyle::caption2, lvl, 1, kVerdictLines);
    const int width = widgets::views::familySize(widgets::Family::small).width() - 2 * kMargin -
                      symbol->sizeHint().width() - kVerdictGap;
    const QFontMetrics metrics(avrine::views::textFont(TextStyle::caption2));
    const int needed =
        metrics.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, QString::fromStdString(c.verdict)).height();
    // With a line spacing of 15, a verdict needing 30 pixels gets 31, and one needing 75 is held
    // to four lines, 60, and gets 61.
    words->setFixedHeight(std::min(needed, metrics.lineSpacing() * kVerdictLines) + 1);
    verdict->addWidget(words, 1);
    l->addLayout(verdict);
    spoken += ", " + c.figure + (c.details ? ", " + *c.details : "") + ", " + c.verdict;
  }
  return surface(widgets::Family::small, l, spoken);
}

}  // namespace avrine::HealthWidget
