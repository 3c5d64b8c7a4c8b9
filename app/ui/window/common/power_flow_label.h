#pragma once

#include <optional>
#include <string>

#include "shared/records/reading.h"
#include "shared/views/layout_pieces.h"

namespace avrine {

// One line of where the power goes between charger, laptop and battery, from the latest reading; it shows
// nothing while nothing flows. The overview's header and the panel's status rows show it.
namespace PowerFlowLabel {

// The line, or none while the reading yields no flow.
std::optional<std::string> text(const Reading& reading);
// "Power flow: Charger 60 W, to Laptop 20 W, to Battery +40 W": the arrows read out as words.
std::string spokenLabel(const std::string& text);
// The line as drawn where it may wrap: only before an arrow, so that each part ("Laptop 20 W") stays
// whole and the next line starts with the arrow that leads to it.
std::string wrappingAtParts(const std::string& text);
// The line as drawn: wrapping at its parts, named as the moment's ("Right now: Battery 30 W → Laptop"),
// apart from "Using", which is the estimate's figure of the last minutes.
std::string visibleText(const std::string& text);

}  // namespace PowerFlowLabel

// The line with its symbol; too narrow for the whole line, it wraps between the parts.
class PowerFlowLabelView final : public views::SymbolLabel {
 public:
  // `namedAsMoment`: the line says it is the moment's (visibleText), where "Using" stands right beside it.
  explicit PowerFlowLabelView(QWidget* parent = nullptr, bool namedAsMoment = false);
  // Hidden without a reading or a flow.
  void setReading(const std::optional<Reading>& reading);

 private:
  bool namedAsMoment_;
};

}  // namespace avrine
