#pragma once

#include <QWidget>
#include <vector>

#include "shared/records/accessory_battery.h"

// The accessories that report a battery, one row each in the order given: symbol, name, in the full
// form a level bar, and the percent, red at 20 % or less. The panel and the accessories widget draw it.
namespace avrine::views {

class AccessoryList : public QWidget {
 public:
  AccessoryList(const std::vector<AccessoryBattery>& accessories, bool compact, QWidget* parent = nullptr);
};

}  // namespace avrine::views
