#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/sensors/accessory_service.h"
#include "app/sensors/network_service.h"
#include "app/sensors/system_load_service.h"
#include "app/sensors/top_apps_service.h"
#include "platform/net/network_path.h"
#include "platform/power/accessory_source.h"
#include "platform/process/process_table.h"
#include "shared/smc/smc_transport.h"
#include "platform/system/system_metrics.h"
#include "platform/tools/process_traffic.h"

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
  bool simulatedMachine = false;           // the app runs on the simulated battery (asked, or for lack of one)
};

// The hardware-monitoring tree when this machine has one, else (or when simulating) the simulated
// controller on the simulated machine's state file, but only for the simulated machine: a real battery
// never gets made-up temperatures or fans, so without a tree its controller does not open and there are
// no sensors. The system metrics are this machine's own unless simulating.
SensorBackends makeSensorBackends(const SensorBackendChoice& choice);

// The backends of usage tracking: the simulated machine's process table, traffic, connection and
// accessories on the simulated machine (asked for, or for lack of a battery), else this machine's (/proc, the socket diagnostics, NetworkManager or
// /sys/class/net, sysfs and BlueZ).
struct UsageBackends {
  std::unique_ptr<ProcessTable> processes;
  std::shared_ptr<PathMonitor> networkPath;
  std::shared_ptr<WifiFigures> wifi;
  std::shared_ptr<ProcessTrafficTool> traffic;
  std::unique_ptr<InterfaceReader> interfaces;  // none: this machine's
  std::unique_ptr<AccessorySource> accessories;
};
UsageBackends makeUsageBackends(const SensorBackendChoice& choice, const Clock& clock);

// For `avrine --diagnose`: {"apps": [<AppEnergy>], "connection": {...}, "accessories": [<AccessoryBattery>]}.
// The apps are the energy per app over `interval`, between two scans.
nlohmann::json diagnoseUsage(TopAppsService& apps, PathMonitor& path, WifiFigures* wifi, AccessorySource& accessories,
                             std::chrono::milliseconds interval = std::chrono::milliseconds(250));

// For `avrine --diagnose`: {"load": <SystemLoad>, "sensors": {"cpu", "gpu", "drive", "fan": [names]}}, the
// sensors kept, each named as the hardware-monitoring tree of `transport` names it ("coretemp/Core 0";
// "simulated cpu 1" on the simulated controller). Sets the CPU baseline, waits for the discovery (the
// service must own a running background), lets `interval` pass so that the CPU figure covers it, then
// samples.
nlohmann::json diagnoseSensors(SystemLoadService& service, const SMCTransport* transport,
                               std::chrono::milliseconds interval = std::chrono::milliseconds(250));

}  // namespace avrine
