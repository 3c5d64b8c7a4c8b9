#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "shared/core/date.h"

namespace avrine {

// One point of the charge and power chart.
struct HistoryPoint {
  Date date;                    // start of the bucket
  double fraction = 0;          // average charge fraction 0…1
  std::optional<double> watts;  // average power while discharging on battery; absent without such a sample
  bool onBattery = false;       // at least one sample of the bucket was without external power

  Date id() const { return date; }
  bool operator==(const HistoryPoint&) const = default;
};

// The energy one app used.
struct AppEnergy {
  std::string app;
  double joules = 0;

  const std::string& id() const { return app; }
  bool operator==(const AppEnergy&) const = default;
};

// One point of the widgets' temperature chart.
struct ThermalPoint {
  Date date;                  // start of the bucket
  std::optional<double> cpu;  // highest CPU temperature, °C
  std::optional<double> gpu;  // highest GPU temperature, °C
  bool throttling = false;    // thermal state reached 2 or more

  Date id() const { return date; }
  bool operator==(const ThermalPoint&) const = default;
};

void to_json(nlohmann::json& j, const HistoryPoint& p);
void from_json(const nlohmann::json& j, HistoryPoint& p);
void to_json(nlohmann::json& j, const AppEnergy& e);
void from_json(const nlohmann::json& j, AppEnergy& e);
void to_json(nlohmann::json& j, const ThermalPoint& p);
void from_json(const nlohmann::json& j, ThermalPoint& p);

}  // namespace avrine
