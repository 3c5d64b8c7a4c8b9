#include "app/main/diagnose.h"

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
  return out;
}

}  // namespace avrine
