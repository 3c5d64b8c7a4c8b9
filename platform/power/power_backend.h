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

// For bug reports: {"backend", "power_supply", "adapter", "reading", "batteries"}: the battery's files
// of /sys/class/power_supply by their names and as they read (what `cat` there shows; none for the
// simulated battery), the adapter, the reading Avrine builds at `now`, and each battery's files where
// there are several.
nlohmann::json diagnosePower(PowerSource& source, Date now);

}  // namespace avrine
