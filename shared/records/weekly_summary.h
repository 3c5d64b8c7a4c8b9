#pragma once

#include <optional>
#include <string>

namespace avrine {

// The content of the weekly summary notification: last week on battery.
struct WeeklySummary {
  std::optional<double> perCharge;    // seconds on battery per full charge
  std::optional<double> change;       // relative change of perCharge against the week before (0.1 = 10 % longer)
  std::optional<std::string> topApp;  // the app that used the most battery energy
  std::optional<double> topAppShare;  // its share of the week's battery energy, 0…1
  std::optional<double> health;       // full-charge over design capacity

  bool operator==(const WeeklySummary&) const = default;
};

}  // namespace avrine
