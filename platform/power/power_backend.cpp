#include "platform/power/power_backend.h"

#include <cmath>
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
  auto battery = std::make_unique<SimBattery>(std::move(*scenario), clock, std::move(state));
  // Standing in for a battery the machine lacks, it is on external power when the machine is: a simulated
  // battery saying "On battery" on mains or an online USB-C supply would contradict the machine itself.
  if (!options.simulate) battery->followChargers([root] { return LinuxPowerSource::readChargers(root); });
  return battery;
}

namespace {

const PropertyValue* at(const PropertyMap& registry, const PropertyMap& powerSource, std::string_view key) {
  if (const PropertyValue* v = find(registry, key)) return v;
  return find(powerSource, key);
}

std::optional<std::int64_t> integerAt(const PropertyMap& registry, const PropertyMap& powerSource,
                                      std::string_view key) {
  const PropertyValue* v = at(registry, powerSource, key);
  if (!v) return std::nullopt;
  if (const auto* i = v->get<std::int64_t>()) return *i;
  if (const auto* d = v->get<double>()) return static_cast<std::int64_t>(*d);
  return std::nullopt;
}

std::optional<bool> boolAt(const PropertyMap& registry, const PropertyMap& powerSource, std::string_view key) {
  const PropertyValue* v = at(registry, powerSource, key);
  if (const auto* b = v ? v->get<bool>() : nullptr) return *b;
  return std::nullopt;
}

// How the dictionaries' keys and units read as the attributes of /sys/class/power_supply: each key the
// battery's attribute name, and the factor from the dictionary's unit to the kernel's (µAh, µV, µA,
// tenths of a degree, seconds).
struct SysfsAttribute {
  const char* key;
  const char* attribute;
  double factor;
};
constexpr SysfsAttribute kSysfsAttributes[] = {
    {"Current Capacity", "capacity", 1},
    {"RawCurrentCapacity", "charge_now", 1000},
    {"RawMaxCapacity", "charge_full", 1000},
    {"DesignCapacity", "charge_full_design", 1000},
    {"Voltage", "voltage_now", 1000},
    {"InstantAmperage", "current_now", 1000},
    {"Amperage", "current_avg", 1000},
    {"CycleCount", "cycle_count", 1},
    {"Temperature", "temp", 0.1},
    {"Time to Empty", "time_to_empty_now", 60},
    {"Time to Full Charge", "time_to_full_now", 60},
};

}  // namespace

nlohmann::json sysfsView(const PropertyMap& registry, const PropertyMap& powerSource) {
  nlohmann::json out = nlohmann::json::object();
  if (const auto* name = find(powerSource, "Name") ? find(powerSource, "Name")->get<std::string>() : nullptr)
    out["name"] = *name;
  else if (const auto* own = find(registry, "Name") ? find(registry, "Name")->get<std::string>() : nullptr)
    out["name"] = *own;
  const auto charging = boolAt(registry, powerSource, "IsCharging");
  const auto full = boolAt(registry, powerSource, "FullyCharged");
  const auto external = boolAt(registry, powerSource, "ExternalConnected");
  if (charging.value_or(false)) {
    out["status"] = "Charging";
  } else if (full.value_or(false)) {
    out["status"] = "Full";
  } else if (external.value_or(false)) {
    out["status"] = "Not charging";
  } else if (charging || external) {
    out["status"] = "Discharging";
  }
  for (const auto& a : kSysfsAttributes) {
    const auto value = integerAt(registry, powerSource, a.key);
    // The kernel leaves a time it does not know out; 0 is how the dictionaries say so.
    if (!value || (a.factor == 60 && *value <= 0)) continue;
    out[a.attribute] = std::llround(static_cast<double>(*value) * a.factor);
  }
  if (const PropertyValue* health = at(registry, powerSource, "BatteryHealth"))
    if (const auto* text = health->get<std::string>()) out["health"] = *text;
  return out;
}

nlohmann::json diagnosePower(PowerSource& source, Date now) {
  const auto read = source.read();
  nlohmann::json out{{"backend", source.backendName()}, {"power_supply", sysfsView(read.registry, read.powerSource)}};
  // The adapter, as the kernel's mains supply: online, and its rating where the machine tells it.
  nlohmann::json adapter = nlohmann::json::object();
  if (const auto online = boolAt(read.registry, read.powerSource, "ExternalConnected")) adapter["online"] = *online;
  if (const PropertyValue* details = find(read.registry, "AdapterDetails"))
    if (const auto* map = details->get<PropertyMap>())
      if (const PropertyValue* watts = find(*map, "Watts"); watts && watts->isNumber()) adapter["watts"] = *watts;
  if (!adapter.empty()) out["adapter"] = std::move(adapter);
  out["reading"] = Reading::fromRegistry(read.registry, read.powerSource, now, false);
  // Several batteries: the reading above is all of them as one, and these are each one's own.
  if (const auto batteries = source.readBatteries(); !batteries.empty()) {
    out["batteries"] = nlohmann::json::array();
    for (const auto& b : batteries) out["batteries"].push_back(sysfsView(b, {}));
  }
  return out;
}

}  // namespace avrine
