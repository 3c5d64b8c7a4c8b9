#pragma once

#include <vector>

#include "app/ui/menubar/panel/panel_pieces.h"
#include "shared/records/accessory_battery.h"

namespace avrine::views {
class AccessoryList;
}

namespace avrine {

// The panel's "Accessories" section: the batteries of connected devices, while there are any. Its list is
// made once and changes its rows in place.
class PanelAccessoriesSection final : public PanelSection {
 public:
  PanelAccessoriesSection(Defaults& defaults, std::string key, bool expandedByDefault, QWidget* parent = nullptr);
  void refresh(const std::vector<AccessoryBattery>& accessories);

 private:
  views::AccessoryList* list_ = nullptr;
};

}  // namespace avrine
