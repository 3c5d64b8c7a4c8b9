#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/history/history_store.h"
#include "shared/records/history_points.h"

namespace avrine {

// One row of the apps page's table.
struct AppsRow {
  std::string app;
  std::string label;
  std::string tooltip;
  std::string energy;
  std::string averagePower;
  double share = 0;
  std::string percent;
  bool operator==(const AppsRow&) const = default;
};

// What the apps page shows: an empty state, or the table.
struct AppsPageContent {
  struct Empty {
    std::string title, symbol, description;
    bool operator==(const Empty&) const = default;
  };
  std::optional<Empty> empty;
  std::string shareTitle;
  std::vector<AppsRow> rows;
  bool operator==(const AppsPageContent&) const = default;
};

namespace AppsContent {
AppsPageContent content(bool tracking, const std::vector<AppEnergy>& apps, const std::optional<BatteryEnergy>& battery);
// "1.0 Wh" from one watt-hour up (one fraction digit, the user's locale), else whole milliwatt-hours,
// "500 mWh" (plain digits).
std::string energyText(double joules);
}  // namespace AppsContent

}  // namespace avrine
