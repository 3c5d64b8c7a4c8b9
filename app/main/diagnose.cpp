#include "app/main/diagnose.h"

#include "app/sensors/sensor_diagnosis.h"
#include "platform/power/power_backend.h"
#include "shared/core/logger.h"

namespace avrine {

nlohmann::json diagnose(const CommandLine& commandLine) {
  nlohmann::json out = nlohmann::json::object();
  out["version"] = AVRINE_VERSION;

  PowerOptions power;
  power.sysfsRoot = commandLine.sysfsRoot;
  power.simulate = commandLine.simulate.has_value();
  power.scenario = commandLine.simulate.value_or("");
  try {
    auto source = makePowerSource(power, SystemClock::shared());
    out.update(diagnosePower(*source, SystemClock::shared().now()));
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
