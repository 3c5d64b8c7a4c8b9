#include "platform/power/power_backend.h"

#include <charconv>
#include <cmath>
#include <map>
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

std::optional<bool> boolAt(const PropertyMap& registry, const PropertyMap& powerSource, std::string_view key) {
  const PropertyValue* v = at(registry, powerSource, key);
  if (const auto* b = v ? v->get<bool>() : nullptr) return *b;
  return std::nullopt;
}

// A file's text as JSON: a whole number as a number, anything else as the text itself.
nlohmann::json fileValue(const std::string& text) {
  std::int64_t value = 0;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), last, value);
  if (!text.empty() && ec == std::errc() && ptr == last) return value;
  return text;
}

nlohmann::json filesView(const std::map<std::string, std::string>& files) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, text] : files) out[name] = fileValue(text);
  return out;
}

}  // namespace

nlohmann::json diagnosePower(PowerSource& source, Date now) {
  const auto read = source.read();
  nlohmann::json out{{"backend", source.backendName()}};
  // The battery's files under their own names, as they read; what Avrine makes of them (a status where
  // the file says "Unknown", charges from energies, signed currents) is the reading's. The simulated
  // battery has no files.
  if (const auto* kernel = dynamic_cast<const LinuxPowerSource*>(&source)) {
    const auto batteries = LinuxPowerSource::readBatteryFiles(kernel->root());
    if (!batteries.empty()) out["power_supply"] = filesView(batteries.front());
    // Several batteries: the reading below is all of them as one, and these are each one's files.
    if (batteries.size() > 1) {
      out["batteries"] = nlohmann::json::array();
      for (const auto& files : batteries) out["batteries"].push_back(filesView(files));
    }
  }
  // The adapter, as the kernel's mains supply: online, and its rating where the machine tells it.
  nlohmann::json adapter = nlohmann::json::object();
  if (const auto online = boolAt(read.registry, read.powerSource, "ExternalConnected")) adapter["online"] = *online;
  if (const PropertyValue* details = find(read.registry, "AdapterDetails"))
    if (const auto* map = details->get<PropertyMap>())
      if (const PropertyValue* watts = find(*map, "Watts"); watts && watts->isNumber()) adapter["watts"] = *watts;
  if (!adapter.empty()) out["adapter"] = std::move(adapter);
  out["reading"] = Reading::fromRegistry(read.registry, read.powerSource, now, false);
  return out;
}

}  // namespace avrine
