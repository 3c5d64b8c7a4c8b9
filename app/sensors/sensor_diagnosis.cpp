#include "app/sensors/sensor_diagnosis.h"

#include <thread>

#include "platform/simstate/sim_state.h"
#include "platform/smc/linux_hwmon_smc.h"
#include "platform/smc/sim_smc.h"
#include "platform/system/linux_system_metrics.h"
#include "platform/system/sim_system_metrics.h"
#include "shared/core/logger.h"

namespace avrine {

SensorBackends makeSensorBackends(const SensorBackendChoice& choice) {
  SensorBackends b;
  std::error_code ec;
  if (!choice.simulate && std::filesystem::is_directory(choice.sysRoot / "class" / "hwmon", ec)) {
    b.smc = std::make_shared<LinuxHwmonSMC>(choice.sysRoot);
  } else {
    b.smc = std::make_shared<SimSMC>(choice.stateFile.empty() ? SimStateFile::defaultPath() : choice.stateFile);
    b.simulatedSMC = true;
    Logger::app().info(choice.simulate ? "sensors: simulated controller"
                                       : "sensors: no hardware-monitoring tree, simulated controller");
  }
  if (choice.simulate) {
    auto sim = std::make_shared<SimSystemMetrics>();
    sim->setSteadyLoad(SystemClock::shared(), 0.2);
    b.system = std::move(sim);
  } else {
    LinuxSystemMetrics::Options o;
    o.sysRoot = choice.sysRoot;
    b.system = std::make_shared<LinuxSystemMetrics>(std::move(o));
  }
  return b;
}

nlohmann::json diagnoseSensors(SystemLoadService& service, std::chrono::milliseconds interval) {
  service.cpuBusy();
  ThermalService& thermals = service.thermals();
  thermals.waitForDiscovery();
  if (interval.count() > 0) std::this_thread::sleep_for(interval);

  nlohmann::json keys = nlohmann::json::array();
  for (const auto& list : {thermals.cpuKeys(), thermals.gpuKeys(), thermals.ssdKeys()})
    for (const auto& key : list) keys.push_back(key);
  for (const auto& fan : thermals.fanKeys()) {
    keys.push_back(fan.actual);
    keys.push_back(fan.max);
  }
  return nlohmann::json{{"load", service.sample()}, {"smcKeys", std::move(keys)}};
}

}  // namespace avrine
