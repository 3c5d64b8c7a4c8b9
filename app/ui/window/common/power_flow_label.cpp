/*
 * Turns a reading into one line about where the power flows, in two renderings. The plain line
 * from text() is the source of both: wrappingAtParts() and visibleText() prepare it for the
 * screen, spokenLabel() for a screen reader. The view takes a new reading in setReading(), which
 * hides the label or fills in the drawn and the spoken form together.
 */
#include "app/ui/window/common/power_flow_label.h"

#include "app/texts/phrases.h"
#include "shared/l10n/l10n.h"
#include "shared/records/power_flow.h"

namespace avrine {

namespace PowerFlowLabel {

std::optional<std::string> text(const Reading& reading) { return Phrases::powerFlowLabel(PowerFlow::of(reading)); }

std::string spokenLabel(const std::string& text) {
  static const std::string kArrow = " → ";
  const std::string to = L10n::tr(", to ");
  std::string spoken;
  std::size_t from = 0;
  // The search looks for the arrow with a plain space on both sides, so it needs the line as
  // text() gives it: wrappingAtParts() makes the space after an arrow a no-break one, and no arrow
  // would match. A line without arrows passes through whole.
  for (std::size_t at; (at = text.find(kArrow, from)) != std::string::npos; from = at + kArrow.size())
    spoken += text.substr(from, at - from) + to;
  spoken += text.substr(from);
  return L10n::tr("Power flow: %@", {spoken});
}

std::string visibleText(const std::string& text) {
  // Beside "Using", the estimate's figure of the last minutes, this one reading's split says that it is
  // the moment's.
  return L10n::tr("Right now: %@", {wrappingAtParts(text)});
}

std::string wrappingAtParts(const std::string& text) {
  static const std::string kNoBreak = "\u00A0";
  static const std::string kArrow = "→";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A space is a place to break only where an arrow follows it.
    if (text[i] == ' ' && text.compare(i + 1, kArrow.size(), kArrow) != 0)
      out += kNoBreak;
    else
      out += text[i];
  }
  return out;
}

}  // namespace PowerFlowLabel

PowerFlowLabelView::PowerFlowLabelView(QWidget* parent, bool namedAsMoment)
    : views::SymbolLabel("arrow.right.circle", QString(), views::TextStyle::callout, parent),
      namedAsMoment_(namedAsMoment) {
  title()->setLevel(views::Level::secondary);
  title()->setWordWrap(true);
  setToolTip(views::qs(L10n::tr("Where the power goes right now. Parts your laptop doesn’t report are left out.")));
  hide();
}

void PowerFlowLabelView::setReading(const std::optional<Reading>& reading) {
  const auto line = reading ? PowerFlowLabel::text(*reading) : std::nullopt;
  setVisible(line.has_value());
  // The old text stays in the hidden label until the next flow replaces it.
  if (!line) return;
  title()->setText(
      views::qs(namedAsMoment_ ? PowerFlowLabel::visibleText(*line) : PowerFlowLabel::wrappingAtParts(*line)));
  setAccessibleName(views::qs(PowerFlowLabel::spokenLabel(*line)));
}

}  // namespace avrine
