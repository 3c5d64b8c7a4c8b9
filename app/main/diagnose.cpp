#include "app/main/diagnose.h"

#include "app/core/estimator_records.h"
#include "app/sensors/sensor_diagnosis.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/power/power_backend.h"
#include "shared/core/json_coding.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

constexpr double kStoredStateMaxAge = 21600;  // as the sampling engine adopts it

// What a sample would publish now: one estimator step with this reading, from the running app's
// stored estimator state when that is recent enough to be adopted, else from an empty state.
nlohmann::json diagnoseEstimate(PowerSource& source, Date now) {
  const Reading reading = Reading::fromRegistry(source.readRegistry(), source.readPowerSource(), now, false);
  EstimatorState state;
  auto defaults = makeStandardDefaults();
  if (auto text = defaults->string(EstimatorState::kDefaultsKey)) {
    auto stored = json::decode<EstimatorState>(*text);
    if (stored && stored->lastSample && now - *stored->lastSample >= 0 &&
        now - *stored->lastSample < kStoredStateMaxAge)
      state = *stored;
  }
  return EstimatorState::step(state, reading, EstimatorConfig::defaults()).estimate;
}

}  // namespace

nlohmann::json diagnose(const CommandLine& commandLine) {
  nlohmann::json out = nlohmann::json::object();
  out["version"] = AVRINE_VERSION;

  PowerOptions power;
  power.sysfsRoot = commandLine.sysfsRoot;
  power.simulate = commandLine.simulate.has_value();
  power.scenario = commandLine.simulate.value_or("");
  try {
    auto source = makePowerSource(power, SystemClock::shared());
    const Date now = SystemClock::shared().now();
    out.update(diagnosePower(*source, now));
    out["estimate"] = diagnoseEstimate(*source, now);
  } catch (const std::exception& e) {
    Logger::app().error(e.what());
    out["powerError"] = e.what();
  }

  SensorBackendChoice sensors;
  sensors.simulate = commandLine.simulate.has_value();
  if (commandLine.sysfsRoot) sensors.sysRoot = *commandLine.sysfsRoot;
  auto backends = makeSensorBackends(sensors);
  SystemLoadService load(backends.system, std::make_shared<ThermalService>(backends.smc));
  out.update(diagnoseSensors(load));
  return out;
}

}  // namespace avrine
