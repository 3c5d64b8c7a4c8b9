#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/sensors/system_load_service.h"
#include "platform/smc/smc_transport.h"
#include "platform/system/system_metrics.h"

namespace avrine {

// The backends of the sensors, as the composition root picks them.
struct SensorBackends {
  std::shared_ptr<SMCTransport> smc;
  std::shared_ptr<SystemMetrics> system;
  bool simulatedSMC = false;
};

struct SensorBackendChoice {
  bool simulate = false;                   // the simulated machine's controller and metrics
  std::filesystem::path sysRoot = "/sys";  // where the hardware-monitoring tree is read
  std::filesystem::path stateFile;         // the simulated machine's state file (default path when empty)
};

// The hardware-monitoring tree when this machine has one, else (or when simulating) the simulated
// controller on the simulated machine's state file. The system metrics are this machine's own unless
// simulating.
SensorBackends makeSensorBackends(const SensorBackendChoice& choice);

// For `avrine --diagnose`: {"load": <SystemLoad>, "smcKeys": [<discovered sensor keys>]}. Sets the CPU
// baseline, waits for the key discovery (the service must own a running background), lets `interval`
// pass so that the CPU figure covers it, then samples. The keys are the CPU, GPU and SSD keys kept, then
// each fan's speed and maximum keys.
nlohmann::json diagnoseSensors(SystemLoadService& service,
                               std::chrono::milliseconds interval = std::chrono::milliseconds(250));

}  // namespace avrine
