#include "app/main/diagnose.h"

#include <ctime>

#include "app/core/estimator_records.h"
#include "app/history/history_store.h"
#include "app/sensors/sensor_diagnosis.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/power/linux_power_source.h"
#include "platform/power/power_backend.h"
#include "platform/smc/linux_charge_keys.h"
#include "platform/tray/status_item.h"
#include "shared/core/json_coding.h"
#include "shared/core/logger.h"
#include "shared/core/manual_run_loop.h"

namespace avrine {

namespace {

constexpr double kStoredStateMaxAge = 21600;  // as the sampling engine adopts it

std::string isoDate(Date d) {
  const auto t = static_cast<std::time_t>(d.unix());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// A record's JSON as the diagnosis shows it: its dates (seconds since 2001 in the records) in ISO 8601,
// and the figures the power supply itself reports named "system…" rather than "os…".
nlohmann::json inLinuxTerms(nlohmann::json record, std::initializer_list<const char*> dates) {
  for (const char* key : dates)
    if (record.contains(key) && record[key].is_number()) record[key] = isoDate(Date(record[key].get<double>()));
  for (const auto& [from, to] :
       {std::pair{"osPercent", "systemPercent"}, std::pair{"osMinutesToEmpty", "systemMinutesToEmpty"},
        std::pair{"osMinutesToFull", "systemMinutesToFull"}})
    if (record.contains(from)) {
      record[to] = record[from];
      record.erase(from);
    }
  return record;
}

// What a sample would publish now: one estimator step with this reading, from the running app's
// stored estimator state when that is recent enough to be adopted, else from an empty state.
nlohmann::json diagnoseEstimate(PowerSource& source, Date now, bool simulated) {
  const auto read = source.read();
  const Reading reading = Reading::fromRegistry(read.registry, read.powerSource, now, false);
  EstimatorState state;
  auto defaults = simulated ? makeStandardDefaults(HistoryStore::simulatedMachineFolder()) : makeStandardDefaults();
  if (auto text = defaults->string(EstimatorState::kDefaultsKey)) {
    auto stored = json::decode<EstimatorState>(*text);
    if (stored && stored->lastSample && now - *stored->lastSample >= 0 &&
        now - *stored->lastSample < kStoredStateMaxAge)
      state = *stored;
  }
  return EstimatorState::step(state, reading, EstimatorConfig::defaults()).estimate;
}

}  // namespace

nlohmann::json diagnoseHistory(const std::filesystem::path& url) {
  nlohmann::json out = {{"path", url.string()}};
  std::error_code ec;
  if (!std::filesystem::exists(url, ec)) {
    out["exists"] = false;
    return out;
  }
  out["exists"] = true;
  // The store hands its answer to a run loop; this one only ever runs what was posted to it.
  FakeClock unusedTimers;
  ManualRunLoop loop(unusedTimers);
  std::optional<HistoryContents> contents;
  {
    HistoryStore store(url, loop, SystemClock::shared());
    store.openReadOnly();  // a look only: nothing is created, migrated, moved or written
    store.contents([&](std::optional<HistoryContents> c) { contents = std::move(c); });
  }  // finishes the query
  loop.runPending();
  if (!contents) {
    out["error"] = "the database could not be opened";
    return out;
  }
  out["rows"] = {{"sample", contents->samples},
                 {"daily", contents->daily},
                 {"app_usage", contents->appUsage},
                 {"app_net", contents->appNet}};
  if (contents->firstSample) out["firstSample"] = isoDate(*contents->firstSample);
  if (contents->lastSample) out["lastSample"] = isoDate(*contents->lastSample);
  return out;
}

nlohmann::json diagnose(const CommandLine& commandLine) {
  nlohmann::json out = nlohmann::json::object();
  out["version"] = AVRINE_VERSION;

  PowerOptions power;
  power.sysfsRoot = commandLine.sysfsRoot;
  power.simulate = commandLine.simulate.has_value();
  power.scenario = commandLine.simulate.value_or("");
  std::string simulationReason;
  try {
    auto source = makePowerSource(power, SystemClock::shared(), &simulationReason);
    const Date now = SystemClock::shared().now();
    out.update(diagnosePower(*source, now));
    out["reading"] = inLinuxTerms(out["reading"], {"date"});
    // Said here as well as in the log: a battery that could not be read looks like a working one otherwise.
    if (!simulationReason.empty()) out["simulation"] = simulationReason;
    out["estimate"] = inLinuxTerms(diagnoseEstimate(*source, now, !simulationReason.empty()),
                                   {"until", "rangeStart", "rangeEnd", "to80", "full"});
  } catch (const std::exception& e) {
    Logger::app().error(e.what());
    out["powerError"] = e.what();
  }

  // How Linux lets the helper control charging here, read from sysfs (the simulated machine has its own).
  if (!commandLine.simulate) {
    // The helper's record of what it found applies to the machine's own batteries, not to a tree given.
    const auto support = chargeControlSupport(
        commandLine.sysfsRoot.value_or(LinuxPowerSource::defaultRoot()),
        commandLine.sysfsRoot ? std::nullopt : std::optional(BatteryThresholds::defaultStateFile()));
    out["chargeControl"] = {{"via", support.via}, {"thresholds", support.thresholds}};
    // A limit the desktop or the distribution's tools set: the helper gives it back whenever it lets go.
    if (!support.found.empty()) out["chargeControl"]["foundBeforeTheHelper"] = support.found;
    if (support.setElsewhere) out["chargeControl"]["thresholdsSetElsewhere"] = true;
  }

  SensorBackendChoice sensors;
  sensors.simulate = commandLine.simulate.has_value();
  sensors.simulatedMachine = sensors.simulate || !simulationReason.empty();
  if (commandLine.sysfsRoot) sensors.sysRoot = *commandLine.sysfsRoot;
  // Nothing of the simulated machine may pass for this one's.
  if (sensors.simulatedMachine) out["simulated"] = true;
  auto backends = makeSensorBackends(sensors);
  SystemLoadService load(backends.system, std::make_shared<ThermalService>(backends.smc));
  out.update(diagnoseSensors(load, backends.smc.get()));
  if (backends.simulatedSMC) out["sensors"]["simulated"] = true;
  out["history"] = diagnoseHistory(simulationReason.empty() ? HistoryStore::defaultURL()
                                                            : HistoryStore::simulatedMachineFolder() /
                                                                  HistoryStore::defaultURL().filename());

  // The simulated machine's apps, connection and accessories, as the app's views have them.
  UsageBackends usage = makeUsageBackends(sensors, SystemClock::shared());
  TopAppsService apps(std::move(usage.processes));
  out.update(diagnoseUsage(apps, *usage.networkPath, usage.wifi.get(), *usage.accessories));

  // Which item the menu-bar extra becomes on this desktop, which program shows it, and whether its text
  // stands beside the icon there (only hosts known to show labels do).
  const bool host = statusNotifierHostPresent();
  const auto tray = host ? StatusItem::Kind::statusNotifierItem : StatusItem::Kind::systemTray;
  const std::string program = host ? statusNotifierHostProgram() : std::string();
  out["tray"] = {{"item", kindName(tray)}, {"label", host && hostShowsLabels(program)}};
  if (!program.empty()) out["tray"]["host"] = program;
  return out;
}

}  // namespace avrine
