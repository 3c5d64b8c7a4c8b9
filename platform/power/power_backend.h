#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/power/power_source.h"
#include "shared/core/clock.h"

namespace avrine {

struct PowerOptions {
  std::optional<std::filesystem::path> sysfsRoot;  // none: $AVRINE_SYSFS_ROOT, else /sys
  bool simulate = false;                           // simulate even where there is a battery
  std::string scenario;                            // a name under resources/scenarios or a path; empty: "workday"
  std::optional<std::filesystem::path> simState;   // none: SimStateFile::defaultPath()
  std::optional<std::filesystem::path> resources;  // none: the app's resource folder
};

constexpr const char* kDefaultScenario = "workday";

// The Linux backend when the sysfs root holds a system battery and simulation is not asked for, else the
// simulated battery; the log says which, and so does `simulationReason` when given (left empty for the
// Linux backend). Throws std::runtime_error when the scenario cannot be loaded.
std::unique_ptr<PowerSource> makePowerSource(const PowerOptions& options, const Clock& clock,
                                             std::string* simulationReason = nullptr);

// For bug reports: {"backend", "power_supply", "adapter", "reading", "batteries"}: the battery in the
// attribute names and units of /sys/class/power_supply (what `cat` there shows), the adapter, the
// reading built from them at `now`, and each battery where there are several.
nlohmann::json diagnosePower(PowerSource& source, Date now);

// One battery's dictionaries as /sys/class/power_supply names them: "name", "status" ("Charging",
// "Discharging", "Full", "Not charging"), "capacity" (%), "charge_now", "charge_full" and
// "charge_full_design" (µAh), "voltage_now" (µV), "current_now" and "current_avg" (µA), "cycle_count",
// "temp" (tenths of °C), "time_to_empty_now" and "time_to_full_now" (s), "health"; what is not known
// is left out.
nlohmann::json sysfsView(const PropertyMap& registry, const PropertyMap& powerSource);

}  // namespace avrine
