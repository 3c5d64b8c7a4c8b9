#pragma once

#include <optional>
#include <vector>

#include "app/ui/menubar/panel/panel_pieces.h"
#include "shared/records/accessory_battery.h"

namespace avrine {

// The panel's "Accessories" section: the batteries of connected devices, while there are any.
class PanelAccessoriesSection final : public PanelSection {
 public:
  PanelAccessoriesSection(Defaults& defaults, std::string key, bool expandedByDefault, QWidget* parent = nullptr);
  void refresh(const std::vector<AccessoryBattery>& accessories);

 private:
  std::optional<std::vector<AccessoryBattery>> shown_;
};

}  // namespace avrine
