#pragma once

#include <optional>

#include "app/ui/menubar/panel/panel_pieces.h"
#include "shared/records/reading.h"

namespace avrine {

class BatteryHealthView;

// The panel's "Battery health" section: the battery's capacity and condition, while the reading has them.
class PanelHealthSection final : public PanelSection {
 public:
  PanelHealthSection(Defaults& defaults, std::string key, bool expandedByDefault, QWidget* parent = nullptr);
  void refresh(const std::optional<Reading>& reading);

 private:
  BatteryHealthView* summary_ = nullptr;  // made with the first health, then given each new one
};

}  // namespace avrine
