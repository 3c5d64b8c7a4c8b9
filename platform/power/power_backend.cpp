#include "platform/power/power_backend.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/power/linux_power_source.h"
#include "platform/power/sim_battery.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "shared/records/reading.h"

namespace avrine {

std::unique_ptr<PowerSource> makePowerSource(const PowerOptions& options, const Clock& clock,
                                             std::string* simulationReason) {
  const auto root = options.sysfsRoot.value_or(LinuxPowerSource::defaultRoot());
  std::string why = "simulation asked for";
  if (!options.simulate) {
    if (auto battery = LinuxPowerSource::findSystemBattery(root)) {
      Logger::app().notice("power: linux backend, battery " + *battery + " under " + root.string());
      return std::make_unique<LinuxPowerSource>(root);
    }
    why = "no system battery under " + root.string();
  }
  const std::string name = options.scenario.empty() ? kDefaultScenario : options.scenario;
  std::string error;
  auto scenario = SimScenario::loadFile(name, options.resources.value_or(L10n::resourceDirectory()), &error);
  if (!scenario) throw std::runtime_error("power: " + error);
  if (simulationReason) *simulationReason = why;
  SimStateFile state(options.simState.value_or(SimStateFile::defaultPath()));
  Logger::app().notice("power: simulated battery, scenario " + scenario->name + " (" + why + "), state in " +
                       state.path().string());
  return std::make_unique<SimBattery>(std::move(*scenario), clock, std::move(state));
}

nlohmann::json diagnosePower(PowerSource& source, Date now) {
  const auto read = source.read();
  nlohmann::json out{{"backend", source.backendName()},
                     {"registry", toJson(read.registry)},
                     {"powerSource", toJson(read.powerSource)},
                     {"reading", Reading::fromRegistry(read.registry, read.powerSource, now, false)}};
  // Several batteries: the reading above is all of them as one, and these are each one's own.
  if (const auto batteries = source.readBatteries(); !batteries.empty()) {
    out["batteries"] = nlohmann::json::array();
    for (const auto& b : batteries) out["batteries"].push_back(toJson(b));
  }
  return out;
}

}  // namespace avrine
